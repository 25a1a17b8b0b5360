#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/ErrorReason.h"
#include "platform/ProgramDirectory.h"

namespace plakon {

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : exe;
}

namespace {

// The home folder the user database gives the running user; empty when it has none.
std::filesystem::path HomeFromUserDatabase() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found || !found->pw_dir || found->pw_dir[0] != '/') {
        return {};
    }
    return found->pw_dir;
}

std::string Text(const std::filesystem::path& path) {
    return path.string();
}

Error Refused(const std::filesystem::path& dir, const std::string& why) {
    return Error{"无法使用数据文件夹 " + Text(dir) + "：" + why};
}

}  // namespace

std::filesystem::path UserDataDirectory() {
    // Only an absolute path counts: a relative one would name a different folder in every
    // current directory.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        return std::filesystem::path(xdg) / "Plakon";
    }
    const char* home = std::getenv("HOME");
    std::filesystem::path base =
        home && home[0] == '/' ? std::filesystem::path(home) : HomeFromUserDatabase();
    if (base.empty()) {
        return {};
    }
    return base / ".local" / "share" / "Plakon";
}

Result<std::filesystem::path> PrivateDirectory(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    if (dir.empty() || !dir.is_absolute()) {
        return Error{"找不到用户的主文件夹，无法确定数据文件夹。"};
    }
    std::error_code ec;
    // The folders above are made as any program makes them; the data folder itself is the
    // user's alone from its first moment.
    fs::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return Error{"无法建立数据文件夹 " + Text(dir) + "（" + ErrorReason(errno) + "）。"};
    }
    const fs::path real = fs::canonical(dir, ec);
    if (ec) {
        return Error{"无法建立数据文件夹 " + Text(dir) + "（" + ErrorReason(ec.value()) + "）。"};
    }
    const uid_t me = ::geteuid();
    struct stat st {};
    if (::lstat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return Refused(dir, "它不是一个文件夹。");
    }
    if (st.st_uid != me) {
        return Refused(dir, "它属于另一个用户。");
    }
    if ((st.st_mode & 077) != 0 && ::chmod(real.c_str(), 0700) != 0) {
        return Refused(dir, "无法只允许自己使用它（" + ErrorReason(errno) + "）。");
    }
    for (fs::path above = real.parent_path();; above = above.parent_path()) {
        if (::lstat(above.c_str(), &st) != 0) {
            return Refused(
                dir, "无法检查上级文件夹 " + Text(above) + "（" + ErrorReason(errno) + "）。");
        }
        const bool mine = st.st_uid == me;
        if (!mine && st.st_uid != 0) {
            return Refused(dir, "上级文件夹 " + Text(above) + " 属于另一个用户。");
        }
        const mode_t othersMayChange = mine ? S_IWOTH : (S_IWGRP | S_IWOTH);
        if ((st.st_mode & othersMayChange) != 0 && (st.st_mode & S_ISVTX) == 0) {
            return Refused(dir, "其他用户可以改动上级文件夹 " + Text(above) + "。");
        }
        if (above == above.root_path()) {
            break;
        }
    }
    return real;
}

Result<std::filesystem::path> WritableDirectory(const std::filesystem::path& dir) {
    if (access(dir.c_str(), W_OK) == 0) {
        return dir;
    }
    return BackupDirectory();
}

}  // namespace plakon
