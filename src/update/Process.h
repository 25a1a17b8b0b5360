#pragma once
// Finding, stopping and starting programs. Both the updater and the launcher that the main
// program uses go through these functions, so another platform only has to supply this file's
// counterpart.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plakon::update {

// The platform's executable suffix: ".exe" on Windows, nothing elsewhere.
#ifdef _WIN32
inline constexpr const char* kExecutableSuffix = ".exe";
#else
inline constexpr const char* kExecutableSuffix = "";
#endif

// Id of the first running process (other than the caller) whose executable file name equals
// `exeName` exactly, letter case included.
std::optional<int> FindProcessByName(const std::string& exeName);

// Ends the process at once (it gets no chance to save anything). False when it could not be
// signalled (no such process, no permission).
bool TerminateProcess(int pid);

// Starts `program` with `args` (not counting the program itself) detached from the caller:
// its own session, default signal handling, and no zombie left when it ends before the caller.
// The caller does not wait for it. False when it could not be started.
bool StartProgram(const std::filesystem::path& program, const std::vector<std::string>& args = {});

// Asks the process to close as a user would (on POSIX systems SIGTERM). False when it could not be
// signalled.
bool RequestProcessClose(int pid);

// True while the process exists and has not ended (a zombie counts as ended).
bool IsProcessRunning(int pid);

// The executable file name of a running process ("" when it cannot be read).
std::string ProcessExecutableName(int pid);

// Path of the running executable and the caller's process id.
std::filesystem::path CurrentExecutablePath();
int CurrentProcessId();

}  // namespace plakon::update
