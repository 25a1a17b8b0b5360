#include "platform/ProgramDirectory.h"

#include <system_error>

// The system's side (the executable's path, the user's folder, the test for a writable folder)
// is in ProgramDirectoryPosix.cpp and ProgramDirectoryWin32.cpp.
namespace plakon {

std::filesystem::path ProgramDirectory() {
    const std::filesystem::path exe = ExecutablePath();
    if (exe.empty()) {
        std::error_code ec;
        return std::filesystem::current_path(ec);
    }
    return exe.parent_path();
}

std::filesystem::path WritableDirectory() {
    return WritableDirectory(ProgramDirectory());
}

ProgramFiles ProgramFiles::ForRunningProgram() {
    return ProgramFiles(ProgramDirectory(), WritableDirectory());
}

}  // namespace plakon
