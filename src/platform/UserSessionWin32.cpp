#include <windows.h>

#include <cstdio>
#include <ctime>

#include "platform/UserSession.h"

namespace plakon {

std::string CurrentUserName() {
    wchar_t name[257];
    DWORD size = 257;
    if (GetUserNameW(name, &size) && size > 1) {
        const int wide = static_cast<int>(size - 1);  // without the NUL
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, wide, nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            std::string utf8(static_cast<size_t>(bytes), '\0');
            WideCharToMultiByte(CP_UTF8, 0, name, wide, utf8.data(), bytes, nullptr, nullptr);
            return utf8;
        }
    }
    return "?";
}

std::string LocalTimeWithOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    std::tm asUtc = local;
    // The local fields read as if they were UTC, less the moment itself: the offset.
    long offset = static_cast<long>(_mkgmtime(&asUtc) - now) / 60;
    return FormatLocalTime(local, offset);
}

}  // namespace plakon
