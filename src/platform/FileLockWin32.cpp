#include <windows.h>

#include "platform/FileLock.h"

namespace plakon {

FileLock::State FileLock::TryLock(const std::filesystem::path& path) {
    if (Held()) {
        return State::Held;
    }
    // Shared opening, so that a second holder reaches LockFileEx and learns the lock is busy;
    // a reparse point in its place is opened as itself, never followed.
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return State::Unavailable;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return State::Unavailable;
    }
    // A byte-range lock belongs to the handle and ends with it, also when the process is killed.
    OVERLAPPED at{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        return code == ERROR_LOCK_VIOLATION ? State::Busy : State::Unavailable;
    }
    handle_ = h;
    return State::Held;
}

void FileLock::Unlock() {
    if (Held()) {
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = kNoHandle;
    }
}

}  // namespace plakon
