#pragma once

namespace plakon {

// The statuses the command-line programs end with, as scripts test for them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;  // a command line the program does not take
// A command ended by a stop request (StopRequests) exits with this plus the request's number,
// as a shell reports a command ended by that signal.
inline constexpr int kExitStoppedBase = 128;

}  // namespace plakon
