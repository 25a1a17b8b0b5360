#pragma once
#include <ctime>
#include <string>

namespace plakon {

// The operating system's name of the user running the program, as UTF-8 (the login name on
// POSIX systems, the account name on Windows); the numeric user id when the system gives no
// name.
std::string CurrentUserName();

// The present local time with its offset from UTC, "YYYY-MM-DDTHH:MM:SS+HH:MM".
std::string LocalTimeWithOffset();

// The text LocalTimeWithOffset gives for broken-down local time and its offset east of UTC in
// minutes; each system's file finds the two its own way.
std::string FormatLocalTime(const std::tm& local, long offsetMinutes);

}  // namespace plakon
