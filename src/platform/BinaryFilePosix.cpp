/*
 * Implements BinaryFile and the file helpers on POSIX systems over plain file descriptors, with -1
 * in handle_ marking a closed file. Open, OpenOwn and OpenInput all end in a descriptor whose type
 * is checked with fstat after opening, so a file swapped in after an earlier check is still
 * caught. Reads and writes work at fixed offsets and loop until every byte has moved or an error
 * stops them. ReplaceByRename writes a hidden temporary file beside the target, gives it the old
 * owner, group and mode, flushes it, and renames it over the target.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/BinaryFile.h"
#include "platform/BinaryFileSystem.h"
#include "platform/ErrorReason.h"
#include "platform/Utf8.h"

namespace plakon {

// The result of Close is dropped here, so a caller that must learn of a late write error calls
// Close itself first.
BinaryFile::~BinaryFile() {
    Close();
}

// The source is left at -1, so its destructor closes nothing and the descriptor is closed once.
BinaryFile::BinaryFile(BinaryFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak; the self check keeps a
        // self-move from closing the descriptor it would then keep.
        Close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

namespace {

Error ErrnoError(const std::filesystem::path& path, int err) {
    return Error{ErrorAt(path, err)};
}

Error LinkRefused(const std::filesystem::path& path) {
    return Error{path.string() + "：它是一个符号链接，程序自己的文件不经由链接打开。"};
}

// Maps Mode to open flags; O_CLOEXEC keeps the descriptor out of any program this process starts
// with exec.
Result<int> OpenDescriptor(const std::filesystem::path& path, BinaryFile::Mode mode, bool own) {
    using Mode = BinaryFile::Mode;
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY;
            break;
        case Mode::ReadWrite:
            flags |= O_RDWR;
            break;
        case Mode::Create:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        case Mode::OpenOrCreate:
            flags |= O_RDWR | O_CREAT;
            break;
        case Mode::CreateNew:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            break;
    }
    // With O_NOFOLLOW, a symbolic link in the last place of the path makes open fail with ELOOP
    // instead of being followed.
    if (own || (flags & O_CREAT) != 0) {
        flags |= O_NOFOLLOW;
    }
    if (own) {
        flags |= O_NONBLOCK;  // a pipe in the file's place fails below instead of stalling
    }
    // New own files start as 0600 and others as 0666; the process's creation mask is taken off
    // both.
    const int fd = ::open(path.c_str(), flags, own ? 0600 : 0666);
    if (fd < 0) {
        const int err = errno;
        struct stat link {};
        // ELOOP also comes from too many links along the path, so lstat confirms that the last
        // place itself is a link before the refusal names it.
        if (err == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return LinkRefused(path);
        }
        return ErrnoError(path, err);
    }
    struct stat st {};
    // Opening a folder for reading succeeds on POSIX, so it is caught here and reported as EISDIR.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return ErrnoError(path, EISDIR);
    }
    // O_NONBLOCK let a FIFO or device open at once, and it is refused here.
    if (own && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error{path.string() + "：它不是一个普通文件。"};
    }
    return fd;
}

}  // namespace

Result<BinaryFile> BinaryFile::Open(const std::filesystem::path& path, Mode mode) {
    auto fd = OpenDescriptor(path, mode, false);
    if (!fd) {
        return fd.GetError();
    }
    return BinaryFile(*fd);
}

Result<BinaryFile> BinaryFile::OpenOwn(const std::filesystem::path& path, Mode mode) {
    auto fd = OpenDescriptor(path, mode, true);
    if (!fd) {
        return fd.GetError();
    }
    return BinaryFile(*fd);
}

Result<BinaryFile> BinaryFile::OpenInput(const std::filesystem::path& path) {
    auto notRegular = [&] { return Error{kInputNotRegular + PathToUtf8(path)}; };
    // A device is refused before it is opened at all: opening one may already act on it.
    struct stat st {};
    // stat follows links. A missing file is not refused here; open below then reports the system's
    // error.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return notRegular();
    }
    // Without waiting for a writer, should a FIFO have taken the file's place since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return ErrnoError(path, errno);
    }
    // Checked again on the descriptor, since the name may point elsewhere since the stat above.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return BinaryFile(fd);
}

// pread may return fewer bytes than asked, so it loops. Example: a 10-byte file, offset 6, n 8:
// the first call returns 4, the next 0, and 4 comes back.
size_t BinaryFile::ReadAt(int64_t offset, void* buffer, size_t n) const {
    if (handle_ < 0 || offset < 0) {
        return 0;
    }
    size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < n) {
        ssize_t r = ::pread(handle_, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        done += static_cast<size_t>(r);
    }
    return done;
}

bool BinaryFile::WriteAt(int64_t offset, const void* data, size_t n) {
    if (handle_ < 0 || offset < 0) {
        return false;
    }
    size_t done = 0;
    const auto* p = static_cast<const char*>(data);
    while (done < n) {
        ssize_t w = ::pwrite(handle_, p + done, n - done, static_cast<off_t>(offset + done));
        if (w < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes would loop forever, so it counts as a failure.
        if (w <= 0) {
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

int64_t BinaryFile::Size() const {
    struct stat st {};
    // A failure returns 0, the same as an empty file.
    if (handle_ < 0 || fstat(handle_, &st) != 0) {
        return 0;
    }
    return st.st_size;
}

bool BinaryFile::SetSize(int64_t size) {
    return handle_ >= 0 && size >= 0 && ::ftruncate(handle_, static_cast<off_t>(size)) == 0;
}

bool BinaryFile::Sync() {
    return handle_ >= 0 && ::fsync(handle_) == 0;
}

bool BinaryFile::SetPermissions(unsigned mode) {
    return handle_ >= 0 && ::fchmod(handle_, static_cast<mode_t>(mode)) == 0;
}

std::optional<unsigned> BinaryFile::Permissions() const {
    struct stat st {};
    if (handle_ < 0 || ::fstat(handle_, &st) != 0) {
        return std::nullopt;
    }
    // 07777 keeps the rwx bits and the set-user-id, set-group-id and sticky bits, and drops the
    // file type.
    return static_cast<unsigned>(st.st_mode & 07777);
}

bool BinaryFile::Close() {
    if (handle_ < 0) {
        return true;
    }
    const bool ok = ::close(handle_) == 0;
    // Reset even when close fails: the descriptor must not be closed a second time.
    handle_ = -1;
    return ok;
}

// The process's file creation mask, read without changing it (umask() would, for every thread).
static mode_t ProcessUmask() {
    // The mask is read from the Umask line of /proc/self/status, where that file exists, and 022
    // is used where it cannot be read.
    auto status = BinaryFile::Open("/proc/self/status", BinaryFile::Mode::Read);
    if (status) {
        // Zero-filled, and at most 4095 bytes are read, so strstr always meets a terminating zero.
        char text[4096] = {};
        status->ReadAt(0, text, sizeof text - 1);
        if (const char* line = std::strstr(text, "Umask:")) {
            // strtoul skips the tab and reads octal. Example: "Umask:\t0027" gives 027.
            return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
        }
    }
    return 022;
}

namespace {

bool WriteAll(int fd, const unsigned char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            // A zero-byte write sets no errno, so ENOSPC gives the caller's message a reason.
            if (w == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

namespace {
// "." + the file's name + suffix, built by appending: the one-expression form makes GCC 12
// warn falsely (-Wrestrict) in optimised builds.
std::string HiddenName(const std::filesystem::path& file, const std::string& suffix) {
    std::string name = ".";
    name += file.filename().string();
    name += suffix;
    return name;
}
}  // namespace

std::string LastFileError() {
    // errno must still be the failed call's, so this is called before any other call that may
    // change it.
    return ErrorReason(errno);
}

namespace detail {

ReplaceOutcome ReplaceByRename(const std::filesystem::path& file,
                               std::span<const unsigned char> bytes, bool durable, bool keepFile) {
    using Kind = ReplaceOutcome::Kind;
    struct stat old {};
    const bool exists = ::stat(file.c_str(), &old) == 0;
    // A rename would give the other names the old content and this one the new.
    if (exists && keepFile && old.st_nlink > 1) {
        return {Kind::KeepFile, {}};
    }
    // A bare name has no parent, so the temporary file goes into the current folder.
    const std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
    std::string pattern = (dir / HiddenName(file, ".XXXXXX")).string();
    // mkostemp replaces the six X's in pattern itself and creates the file exclusively, so no
    // existing file is reused.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // Only when a file is already there can the caller fall back to rewriting it in place, so
        // only then is a closed folder reported as FolderClosed.
        if (exists && (err == EACCES || err == EPERM || err == EROFS)) {
            return {Kind::FolderClosed, {}};
        }
        return {Kind::Failed, ErrnoError(file, err)};
    }
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return ReplaceOutcome{Kind::Failed, ErrnoError(file, err)};
    };
    // A new target gets the bits open with 0666 would have given it.
    mode_t mode = 0666 & ~ProcessUmask();
    if (exists) {
        mode = old.st_mode & 07777;
        // The new file is the saving user's, in the saving user's group: the old owner and
        // group are given back where the system lets this user give them, before the
        // permission bits (a change of owner clears the set-id bits).
        struct stat made {};
        if (::fstat(fd, &made) != 0) {
            return fail(errno);
        }
        // uid_t(-1) and gid_t(-1) tell fchown to leave that id alone. Example: same owner, another
        // group: fchown(fd, -1, gid).
        const uid_t uid = made.st_uid == old.st_uid ? uid_t(-1) : old.st_uid;
        const gid_t gid = made.st_gid == old.st_gid ? gid_t(-1) : old.st_gid;
        if ((uid != uid_t(-1) || gid != gid_t(-1)) && ::fchown(fd, uid, gid) != 0) {
            if (errno != EPERM) {
                return fail(errno);
            }
            if (keepFile) {
                ::close(fd);
                ::unlink(pattern.c_str());
                return {Kind::KeepFile, {}};
            }
            // Replaced all the same: the group at least, where this user may give it.
            if (gid != gid_t(-1)) {
                [[maybe_unused]] int ignored = ::fchown(fd, uid_t(-1), gid);
            }
        }
    }
    if (!WriteAll(fd, bytes.data(), bytes.size())) {
        return fail(errno);
    }
    if (::fchmod(fd, mode) != 0 || (durable && ::fsync(fd) != 0)) {
        return fail(errno);
    }
    // The temporary file is removed on a failed close as well, so nothing is left beside the
    // target.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(pattern.c_str());
        return {Kind::Failed, ErrnoError(file, err)};
    }
    // rename swaps the name in one step, so target holds either the old content or the whole new
    // one.
    if (::rename(pattern.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(pattern.c_str());
        return {Kind::Failed, ErrnoError(file, err)};
    }
    return {Kind::Replaced, {}};
}

}  // namespace detail

Result<TempFile> CreateTempBeside(const std::filesystem::path& target, std::string_view tag) {
    const std::filesystem::path dir =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // tag goes before the six X's that mkostemp fills; pattern then holds the chosen name.
    std::string pattern = (dir / HiddenName(target, std::string(tag) + "XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return ErrnoError(target, errno);
    }
    return TempFile{BinaryFile(fd), std::filesystem::path(pattern)};
}

std::optional<unsigned> PermissionBits(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(st.st_mode & 07777);
}

unsigned FileCreationMask() {
    return static_cast<unsigned>(ProcessUmask());
}

bool MoveReplacing(const std::filesystem::path& source, const std::filesystem::path& target) {
    // rename does not move a file to another file system; it then fails, and source stays.
    return ::rename(source.c_str(), target.c_str()) == 0;
}

std::optional<std::string> NarrowPathForLibraries(const std::filesystem::path& path) {
    // A POSIX name is its bytes, so a narrow name is always there.
    return path.native();
}

bool RemoveFile(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0;
}

bool SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // fsync on the folder's descriptor flushes its names; a failed close also counts as failure.
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace plakon
