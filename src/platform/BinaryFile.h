#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace plakon {

struct TempFile;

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

    bool IsOpen() const { return handle_ != kNoHandle; }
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
    // Gives the file the permission bits `mode` (rwx for user, group, others); where files
    // carry no such bits there is nothing to do. False when they could not be set.
    bool SetPermissions(unsigned mode);
    // False when the last writes may not have reached the file (an error the system only
    // reports on closing).
    bool Close();

  private:
#ifdef _WIN32
    using Handle = void*;  // a Win32 HANDLE
    static constexpr Handle kNoHandle = nullptr;
#else
    using Handle = int;  // a file descriptor
    static constexpr Handle kNoHandle = -1;
#endif
    explicit BinaryFile(Handle handle) : handle_(handle) {}
    Handle handle_ = kNoHandle;

    friend Result<TempFile> CreateTempBeside(const std::filesystem::path& target,
                                             std::string_view tag);
};

// A new, empty file open for writing, and its name.
struct TempFile {
    BinaryFile file;
    std::filesystem::path path;
};

// Creates a file that no other exists under, in the folder of target: "." + target's file
// name + tag + six letters or digits.
Result<TempFile> CreateTempBeside(const std::filesystem::path& target, std::string_view tag);

// The permission bits of an existing file; nothing when it cannot be read or the system keeps
// no such bits.
std::optional<unsigned> PermissionBits(const std::filesystem::path& path);

// The bits the process's file creation mask takes away from a new file's permissions.
unsigned FileCreationMask();

// Renames source to target in one step, replacing a file target names; false when source is
// still where it was.
bool MoveReplacing(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes a file (never a folder); false when it is still there or was never there.
bool RemoveFile(const std::filesystem::path& path);

// The file a path finally names: symbolic links followed, each relative to its own folder,
// even when the last one is dangling (the file it names is then to be created). A path that
// is no link comes back as it is.
std::filesystem::path FinalTarget(const std::filesystem::path& path);

// Writes bytes as the whole new content of target, so that target is, at every moment, either
// its old content or the complete new one: the bytes go to a temporary file in the folder of
// target's final file (a symbolic link is kept and its file replaced), are flushed when durable
// and renamed over it. An existing file keeps its permission bits. When that folder takes no
// new file but the file itself may be written (a shared folder), the file is written in place
// instead; any failure is reported.
Status WriteWholeFile(const std::filesystem::path& target, std::span<const unsigned char> bytes,
                      bool durable = true);

// Copies source over target by WriteWholeFile.
Status ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace plakon
