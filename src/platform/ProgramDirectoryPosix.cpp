#include <grp.h>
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

// Looks an entry of the user or group database up with one of the *_r functions, growing the
// buffer it needs; null when there is none.
template <typename Entry, typename Lookup>
Entry* LookUp(Entry& entry, std::vector<char>& buffer, Lookup lookup) {
    Entry* found = nullptr;
    buffer.resize(16384);
    while (lookup(&entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    return found;
}

// The running user's entry in the user database; null when it has none.
passwd* RunningUser(passwd& entry, std::vector<char>& buffer) {
    return LookUp(entry, buffer, [](passwd* e, char* b, size_t n, passwd** found) {
        return ::getpwuid_r(::geteuid(), e, b, n, found);
    });
}

// The home folder the user database gives the running user; empty when it has none.
std::filesystem::path HomeFromUserDatabase() {
    passwd entry{};
    std::vector<char> buffer;
    const passwd* found = RunningUser(entry, buffer);
    if (!found || !found->pw_dir || found->pw_dir[0] != '/') {
        return {};
    }
    return found->pw_dir;
}

// Whether the group holds no user but the running one (and root, who may change anything
// anyway), as a group made for each user does: none other is listed as its member, and none
// other has it as their own group. A group the database does not know may hold anyone.
bool GroupOfUserAlone(gid_t gid) {
    group entry{};
    std::vector<char> groupBuffer;
    const group* found = LookUp(entry, groupBuffer, [gid](group* e, char* b, size_t n, group** f) {
        return ::getgrgid_r(gid, e, b, n, f);
    });
    if (!found) {
        return false;
    }
    passwd me{};
    std::vector<char> meBuffer;
    const passwd* self = RunningUser(me, meBuffer);
    for (char** member = found->gr_mem; member && *member; ++member) {
        if ((!self || std::strcmp(*member, self->pw_name) != 0) &&
            std::strcmp(*member, "root") != 0) {
            return false;
        }
    }
    passwd user{};
    std::vector<char> buffer(16384);
    passwd* next = nullptr;
    int status = 0;
    bool alone = true;
    ::setpwent();
    while (alone) {
        status = ::getpwent_r(&user, buffer.data(), buffer.size(), &next);
        if (status == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);  // the same entry again, with room for it
            continue;
        }
        if (status != 0 || !next) {
            break;
        }
        alone = next->pw_gid != gid || next->pw_uid == ::geteuid() || next->pw_uid == 0;
    }
    ::endpwent();
    // A database that could not be read to its end may hold another member.
    return alone && (status == 0 || status == ENOENT);
}

std::string Text(const std::filesystem::path& path) {
    return path.string();
}

Error Refused(const std::filesystem::path& dir, const std::string& why) {
    return Error{"无法使用数据文件夹 " + Text(dir) + "：" + why};
}

}  // namespace

std::filesystem::path PathFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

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
        // The user's group may change the user's own folder when it holds the user alone.
        const bool groupMayChange =
            (st.st_mode & S_IWGRP) != 0 && !(mine && GroupOfUserAlone(st.st_gid));
        if ((groupMayChange || (st.st_mode & S_IWOTH) != 0) && (st.st_mode & S_ISVTX) == 0) {
            return Refused(dir, "其他用户可以改动上级文件夹 " + Text(above) + "。");
        }
        if (above == above.root_path()) {
            break;
        }
    }
    return real;
}

bool IsWritableFolder(const std::filesystem::path& dir) {
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) && access(dir.c_str(), W_OK | X_OK) == 0;
}

Result<std::filesystem::path> WritableDirectory(const std::filesystem::path& dir) {
    if (access(dir.c_str(), W_OK) == 0) {
        return dir;
    }
    return BackupDirectory();
}

}  // namespace plakon
