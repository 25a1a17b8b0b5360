#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/ProgramDirectory.h"

namespace plakon {

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : exe;
}

std::filesystem::path UserDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) {
        return std::filesystem::path(xdg) / "Plakon";
    }
    const char* home = std::getenv("HOME");
    if (home && *home) {
        return std::filesystem::path(home) / ".local" / "share" / "Plakon";
    }
    return {};
}

std::filesystem::path WritableDirectory(const std::filesystem::path& dir) {
    if (access(dir.c_str(), W_OK) == 0) {
        return dir;
    }
    std::filesystem::path user = UserDataDirectory();
    if (user.empty()) {
        user = std::filesystem::path("/tmp") / ".local" / "share" / "Plakon";
    }
    std::error_code ec;
    std::filesystem::create_directories(user, ec);
    return user;
}

}  // namespace plakon
