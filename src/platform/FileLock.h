#pragma once
// A lock that one process holds on a file, released by the system when its holder ends,
// however it ends (a crash, a kill, a power cut leave no stale lock behind).
#include <filesystem>

namespace plakon {

class FileLock {
  public:
    enum class State {
        Held,         // this object holds the lock
        Busy,         // another holder has it
        Unavailable,  // the lock file cannot be made or opened (a read-only folder, a folder or
                      // link in its place)
    };

    FileLock() = default;
    ~FileLock() { Unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Tries once, without waiting. The file is made when missing and never removed: removing
    // it would let a second holder lock a new file while the first still holds the old one.
    // Two FileLock objects exclude each other also within one process.
    State TryLock(const std::filesystem::path& path);
    bool Held() const { return handle_ != kNoHandle; }
    void Unlock();

  private:
#ifdef _WIN32
    using Handle = void*;
    static constexpr Handle kNoHandle = nullptr;
#else
    using Handle = int;
    static constexpr Handle kNoHandle = -1;
#endif
    Handle handle_ = kNoHandle;
};

}  // namespace plakon
