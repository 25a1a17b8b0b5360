#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Result.h"

namespace plakon {

// A file read and written by byte position. Each operation of the program opens its file,
// reads or writes at fixed offsets and closes it again.
class BinaryFile {
  public:
    enum class Mode {
        Read,          // existing file, read only
        ReadWrite,     // existing file, read and write
        Create,        // created or truncated to empty, read and write
        OpenOrCreate,  // created when missing, existing content kept, read and write
    };

    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    static Result<BinaryFile> Open(const std::filesystem::path& path, Mode mode);

    bool IsOpen() const { return fd_ >= 0; }
    // Reads up to n bytes at offset; returns how many were read (fewer at the end of the
    // file, 0 past it or on an error).
    size_t ReadAt(int64_t offset, void* buffer, size_t n) const;
    // True only when all n bytes were read.
    bool ReadExact(int64_t offset, void* buffer, size_t n) const {
        return ReadAt(offset, buffer, n) == n;
    }
    // Writes all n bytes at offset; false on any failure (disk full, read-only file).
    bool WriteAt(int64_t offset, const void* data, size_t n);
    int64_t Size() const;
    // Flushes to the disk; false when the data may not have reached it.
    bool Sync();
    void Close();

  private:
    explicit BinaryFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Copies source over target so that target is, at every moment, either its old content or
// the complete new one: the copy is written to a temporary file in target's folder, flushed
// and renamed over target. An existing target keeps its permission bits.
Status ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace plakon
