#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/UserSession.h"

namespace plakon {

std::string CurrentUserName() {
    const uid_t uid = ::geteuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return found->pw_name;
    }
    return std::to_string(static_cast<unsigned long>(uid));
}

std::string LocalTimeWithOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    return FormatLocalTime(local, offset);
}

}  // namespace plakon
