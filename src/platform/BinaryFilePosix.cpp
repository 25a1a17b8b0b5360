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

namespace plakon {

BinaryFile::~BinaryFile() {
    Close();
}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

Result<BinaryFile> BinaryFile::Open(const std::filesystem::path& path, Mode mode) {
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
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        return Error{path.string() + ": " + std::strerror(errno)};
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Error{path.string() + ": " + std::strerror(EISDIR)};
    }
    return BinaryFile(fd);
}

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
        if (w <= 0) {
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

int64_t BinaryFile::Size() const {
    struct stat st {};
    if (handle_ < 0 || fstat(handle_, &st) != 0) {
        return 0;
    }
    return st.st_size;
}

bool BinaryFile::Sync() {
    return handle_ >= 0 && ::fsync(handle_) == 0;
}

bool BinaryFile::SetPermissions(unsigned mode) {
    return handle_ >= 0 && ::fchmod(handle_, static_cast<mode_t>(mode)) == 0;
}

bool BinaryFile::Close() {
    if (handle_ < 0) {
        return true;
    }
    const bool ok = ::close(handle_) == 0;
    handle_ = -1;
    return ok;
}

// The process's file creation mask, read without changing it (umask() would, for every thread).
static mode_t ProcessUmask() {
    auto status = BinaryFile::Open("/proc/self/status", BinaryFile::Mode::Read);
    if (status) {
        char text[4096] = {};
        status->ReadAt(0, text, sizeof text - 1);
        if (const char* line = std::strstr(text, "Umask:")) {
            return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
        }
    }
    return 022;
}

namespace {

Error ErrnoError(const std::filesystem::path& path, int err) {
    return Error{path.string() + ": " + std::strerror(err)};
}

bool WriteAll(int fd, const unsigned char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            if (w == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

// The fallback for a folder that takes no new file: the file is rewritten where it is and cut
// to its new length. Not atomic, but the only way to save into such a folder at all.
Status WriteInPlace(const std::filesystem::path& file, std::span<const unsigned char> bytes,
                    bool durable) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return ErrnoError(file, errno);
    }
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) &&
              ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
              (!durable || ::fsync(fd) == 0);
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok ? Status{} : ErrnoError(file, err);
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

Status WriteWholeFile(const std::filesystem::path& target, std::span<const unsigned char> bytes,
                      bool durable) {
    const std::filesystem::path file = FinalTarget(target);
    std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
    std::string pattern = (dir / HiddenName(file, ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if ((err == EACCES || err == EPERM || err == EROFS) && ::access(file.c_str(), W_OK) == 0) {
            return WriteInPlace(file, bytes, durable);
        }
        return ErrnoError(target, err);
    }
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return ErrnoError(target, err);
    };
    if (!WriteAll(fd, bytes.data(), bytes.size())) {
        return fail(errno);
    }
    struct stat st {};
    mode_t mode = 0666 & ~ProcessUmask();
    if (::stat(file.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    }
    if (::fchmod(fd, mode) != 0 || (durable && ::fsync(fd) != 0)) {
        return fail(errno);
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(pattern.c_str());
        return ErrnoError(target, err);
    }
    if (::rename(pattern.c_str(), file.c_str()) != 0) {
        int err = errno;
        ::unlink(pattern.c_str());
        return ErrnoError(target, err);
    }
    return {};
}

Result<TempFile> CreateTempBeside(const std::filesystem::path& target, std::string_view tag) {
    const std::filesystem::path dir =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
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
    return ::rename(source.c_str(), target.c_str()) == 0;
}

bool RemoveFile(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0;
}

}  // namespace plakon
