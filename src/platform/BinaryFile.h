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

// The sentence an input that is not a regular file is refused with, followed by its name.
inline constexpr const char* kInputNotRegular = "输入文件不是普通文件：";

// A file read and written by byte position. Each operation of the program opens its file,
// reads or writes at fixed offsets and closes it again.
class BinaryFile {
  public:
    enum class Mode {
        Read,          // existing file, read only
        ReadWrite,     // existing file, read and write
        Create,        // created or truncated to empty, read and write
        OpenOrCreate,  // created when missing, existing content kept, read and write
        CreateNew,     // created, read and write; fails when anything is there already
    };

    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // Read and ReadWrite follow symbolic links: a user's data file may be reached through one.
    // Create and OpenOrCreate make or empty a file of the program's own, so a symbolic link in
    // the last place of the path is refused rather than followed: a link another user left
    // there must never make the program empty or write the file it names.
    static Result<BinaryFile> Open(const std::filesystem::path& path, Mode mode);
    // A file of the program's own (Pile.ini, the working copy), in any mode: a symbolic link in
    // its place is refused, never followed; only a regular file opens (a pipe put there would
    // stall the program); a new file is readable and writable by its user alone.
    static Result<BinaryFile> OpenOwn(const std::filesystem::path& path, Mode mode);
    // A file the user names for the program to read (a data file, a template, a parameter
    // file, a key): read only, symbolic links followed. It never waits: a FIFO with no writer,
    // a device or a folder is refused at once with kInputNotRegular and the name.
    static Result<BinaryFile> OpenInput(const std::filesystem::path& path);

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
    // Cuts the file to size bytes, or extends it with zeros; false on failure.
    bool SetSize(int64_t size);
    // Flushes to the disk; false when the data may not have reached it.
    bool Sync();
    // Gives the file the permission bits `mode` (rwx for user, group, others); where files
    // carry no such bits there is nothing to do. False when they could not be set.
    bool SetPermissions(unsigned mode);
    // The file's permission bits; nothing where files carry none or they cannot be read.
    std::optional<unsigned> Permissions() const;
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

// The name of an existing file or folder as a library that opens files by a narrow name
// (fopen) takes it: the bytes of the path on POSIX systems; on Windows, where such a name is
// read in the system's ANSI code page, the path in that code page, or, when the path holds a
// character the code page lacks, its short (8.3) form. Nothing when no narrow name reaches it
// (a volume without short names).
std::optional<std::string> NarrowPathForLibraries(const std::filesystem::path& path);

// Removes a file (never a folder); false when it is still there or was never there.
bool RemoveFile(const std::filesystem::path& path);

// Makes the names made, renamed or removed in a folder reach the disk, so that after a power cut
// the folder holds what the program last saw there; false when they may not have.
bool SyncFolder(const std::filesystem::path& folder);

// The file a path finally names: symbolic links followed, each relative to its own folder,
// even when the last one is dangling (the file it names is then to be created). A path that
// is no link comes back as it is.
std::filesystem::path FinalTarget(const std::filesystem::path& path);

// Whether an error of OpenInput or ReadInputFile is the refusal of a file that is not regular
// (the other errors are the system's: a missing file, no permission).
inline bool RefusedAsNotRegular(const Error& error) {
    return error.message.starts_with(kInputNotRegular);
}

// The content of an input opened by OpenInput, at most limit + 1 bytes: a result longer than
// limit tells the caller that the file is larger, to be refused in the caller's own words.
Result<std::string> ReadInputFile(const std::filesystem::path& path, size_t limit);

// The system's sentence for the last file operation of this thread that failed.
std::string LastFileError();

// How WriteWholeFile writes.
struct WholeFileWrite {
    // Flushed to the disk before it takes the old content's place (a user's file).
    bool durable = true;
    // A file of the program's own (the working copy): written under its own name; a symbolic
    // link in its place is refused, never followed, and a hard link is never written through.
    bool ownFile = false;
    // Where the old content is kept while a file is rewritten in place; empty: the user's
    // own data folder (BackupDirectory() in ProgramDirectory.h).
    std::filesystem::path backupDir;
};

// Writes bytes as the whole new content of target, so that target is, at every moment, either
// its old content or the complete new one: the bytes go to a temporary file in the folder of
// target's final file (a symbolic link is kept and its file replaced), are flushed when durable,
// get the old file's owner, group and permission bits, and are renamed over it.
//
// A file that cannot be replaced so is rewritten in place instead: when its folder takes no new
// file (a shared folder), when its owner or group cannot be given to a new file (another user's
// file in a shared folder), or when it has more than one name (hard links). Its old content is
// first copied to the backup folder, and no byte is written when that copy cannot be made. When
// the rewrite fails (a full disk, a quota), the copy is put back and removed; when that fails
// too, the error says where the copy is, and it stays there. A file of another user that may not
// be written in place, in a folder that takes new files, is replaced as before and becomes the
// saving user's file.
Status WriteWholeFile(const std::filesystem::path& target, std::span<const unsigned char> bytes,
                      const WholeFileWrite& how);
inline Status WriteWholeFile(const std::filesystem::path& target,
                             std::span<const unsigned char> bytes, bool durable = true) {
    WholeFileWrite how;
    how.durable = durable;
    return WriteWholeFile(target, bytes, how);
}

// Copies source over target by WriteWholeFile (durable); backupDir as in WholeFileWrite.
Status ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target,
                   const std::filesystem::path& backupDir = {});

}  // namespace plakon
