#include <windows.h>

#include <cstdlib>
#include <system_error>

#include "platform/ProgramDirectory.h"

namespace plakon {

std::filesystem::path ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) {
            return {};
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);  // cut off: a longer path
    }
}

std::filesystem::path PathFromEnvironment(const char* name) {
    const std::wstring wide(name, name + std::char_traits<char>::length(name));  // ASCII names
    const wchar_t* value = _wgetenv(wide.c_str());
    return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path UserDataDirectory() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local && *local) {
        return std::filesystem::path(local) / L"Plakon";
    }
    return {};
}

Result<std::filesystem::path> PrivateDirectory(const std::filesystem::path& dir) {
    // The folder under %LOCALAPPDATA% inherits the access list of the user's profile, which
    // others may not change; there are no owner and mode bits to check or narrow.
    if (dir.empty()) {
        return Error{"找不到用户的数据文件夹（LOCALAPPDATA），无法确定数据文件夹。"};
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) {
        const std::u8string u8 = dir.u8string();
        return Error{"无法建立数据文件夹 " + std::string(u8.begin(), u8.end()) + "。"};
    }
    return dir;
}

bool IsWritableFolder(const std::filesystem::path& dir) {
    // Access control lists decide, so the folder is asked by creating a file in it, named for
    // this process so that two programs asking at once do not meet.
    const std::filesystem::path probe =
        dir / (L".plakon-write-test-" + std::to_wstring(GetCurrentProcessId()));
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // One left by a killed run of this id still shows that files could be made here.
        return GetLastError() == ERROR_FILE_EXISTS;
    }
    CloseHandle(h);
    return true;
}

namespace {

Result<std::filesystem::path> UsersOwnDirectory() {
    if (UserDataDirectory().empty()) {
        // The user's temporary folder is the user's own on Windows.
        std::error_code ec;
        return PrivateDirectory(std::filesystem::temp_directory_path(ec) / L"Plakon");
    }
    return BackupDirectory();
}

}  // namespace

Result<std::filesystem::path> WritableDirectory(const std::filesystem::path& dir) {
    // A copy put in place by the installer (which leaves its uninstaller, Uninstall.exe, beside
    // the programs) is shared by every user of the computer, so each user's files go to the
    // user's own folder even when the program folder can be written: in an administrator's
    // session, or where nothing guards it (wine). Otherwise a start "as administrator" would
    // work on a Pile.ini and a working copy of its own in the program folder.
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / L"Uninstall.exe", ec)) {
        return UsersOwnDirectory();
    }
    return IsWritableFolder(dir) ? Result<std::filesystem::path>(dir) : UsersOwnDirectory();
}

}  // namespace plakon
