#include "platform/UserSession.h"

#include <cstdio>

namespace plakon {

std::string FormatLocalTime(const std::tm& local, long offsetMinutes) {
    const char sign = offsetMinutes < 0 ? '-' : '+';
    const long offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
    return text;
}

}  // namespace plakon
