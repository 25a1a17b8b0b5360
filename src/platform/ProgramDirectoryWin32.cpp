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

std::filesystem::path UserDataDirectory() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local && *local) {
        return std::filesystem::path(local) / L"Plakon";
    }
    return {};
}

std::filesystem::path WritableDirectory(const std::filesystem::path& dir) {
    // Access control lists decide, so the folder is asked by creating a file in it.
    const std::filesystem::path probe = dir / L".plakon-write-test";
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return dir;
    }
    std::filesystem::path user = UserDataDirectory();
    if (user.empty()) {
        std::error_code ec;
        user = std::filesystem::temp_directory_path(ec) / L"Plakon";
    }
    std::error_code ec;
    std::filesystem::create_directories(user, ec);
    return user;
}

}  // namespace plakon
