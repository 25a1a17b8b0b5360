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

Result<std::filesystem::path> WritableDirectory() {
    return WritableDirectory(ProgramDirectory());
}

Result<std::filesystem::path> BackupDirectory() {
    const std::filesystem::path dir = UserDataDirectory();
    if (dir.empty()) {
        return Error{"找不到用户的主文件夹，无法确定数据文件夹。"};
    }
    return PrivateDirectory(dir);
}

Result<ProgramFiles> ProgramFiles::ForRunningProgram() {
    auto writable = WritableDirectory();
    if (!writable) {
        return writable.GetError();
    }
    return ProgramFiles(ProgramDirectory(), *writable);
}

}  // namespace plakon
