#include "platform/ProgramDirectory.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace plakon {

std::filesystem::path ProgramDirectory() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        return std::filesystem::current_path(ec);
    }
    return exe.parent_path();
}

static std::filesystem::path UserDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) {
        return std::filesystem::path(xdg) / "Plakon";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "Plakon";
}

std::filesystem::path WritableDirectory() {
    return WritableDirectory(ProgramDirectory());
}

std::filesystem::path WritableDirectory(const std::filesystem::path& dir) {
    if (access(dir.c_str(), W_OK) == 0) {
        return dir;
    }
    std::filesystem::path user = UserDataDirectory();
    std::error_code ec;
    std::filesystem::create_directories(user, ec);
    return user;
}

ProgramFiles ProgramFiles::ForRunningProgram() {
    return ProgramFiles(ProgramDirectory(), WritableDirectory());
}

}  // namespace plakon
