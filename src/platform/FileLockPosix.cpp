#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileLock.h"

namespace plakon {

FileLock::State FileLock::TryLock(const std::filesystem::path& path) {
    if (Held()) {
        return State::Held;
    }
    // Never through a link, never blocking on a pipe put in its place, and not inherited by the
    // programs the holder starts (the updater starts the program it updated while it holds it).
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        return State::Unavailable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return State::Unavailable;
    }
    // flock belongs to the open file, not to the process, so a second open in the same
    // process is excluded as another process would be.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? State::Busy : State::Unavailable;
    }
    handle_ = fd;
    return State::Held;
}

void FileLock::Unlock() {
    if (Held()) {
        ::close(handle_);
        handle_ = kNoHandle;
    }
}

}  // namespace plakon
