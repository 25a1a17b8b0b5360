#pragma once
// Finding, stopping and starting programs. The updater and the launcher that the main program
// uses both go through these functions.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plakon {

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
// reached (no such process, no permission).
bool TerminateProcess(int pid);

// Starts `program` with `args` (not counting the program itself) detached from the caller: no
// console or session of the caller's, default signal handling, nothing inherited but the
// environment and the current directory, and nothing left behind when it ends before the
// caller. The caller does not wait for it. False when it could not be started, and for an
// argument no command line can carry (one holding a zero byte, or on Windows one that is not
// UTF-8).
bool StartProgram(const std::filesystem::path& program, const std::vector<std::string>& args = {});

// Runs `program` with `args` as StartProgram does, except that it keeps the caller's standard
// streams and the caller waits for its end: its exit status, or nothing when it could not be
// started or did not end normally (a signal).
std::optional<int> RunProgram(const std::filesystem::path& program,
                              const std::vector<std::string>& args = {});

// Runs `program` with `args` with an administrator's rights, which the system asks the user for
// (on Windows the "runas" verb, whose consent prompt may ask for an administrator's password),
// and waits for its end: its exit status. Nothing when it could not be started so: the user
// declined, or the system offers a desktop program no such way (POSIX systems here). The
// started program gets no standard streams of the caller's.
std::optional<int> RunProgramAsAdministrator(const std::filesystem::path& program,
                                             const std::vector<std::string>& args = {});

// Asks the process to close as a user would: SIGTERM on POSIX systems, WM_CLOSE to its main
// windows on Windows. False when it could not be asked (on Windows also when it has no window).
bool RequestProcessClose(int pid);

// A write beyond the process's file size limit (a quota, ulimit -f) fails as any failed write
// does, with its error, instead of ending the program mid-write by a signal. Called once at the
// start of each program that writes files.
void TreatFileSizeLimitAsError();

// The program's command-line arguments after its own name, as UTF-8 whatever the system's code
// page: on Windows read from the wide command line (argv there is in the ANSI code page, which
// cannot carry every name), elsewhere argv as it is.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Standard output and error carry the program's bytes unchanged, so its text is the same on
// every system: UTF-8 with "\n" line ends (Windows would turn each "\n" into "\r\n").
void UseBinaryStandardStreams();

// True while the process exists and has not ended (a zombie counts as ended).
bool IsProcessRunning(int pid);

// The executable file name of a running process, UTF-8 ("" when it cannot be read).
std::string ProcessExecutableName(int pid);

// Lets the program this one hands work to bring its window to the front (a data file passed to
// the Plakon that already runs): Windows grants that only to the program the user started
// last. Nothing to do elsewhere.
void AllowOtherProgramsToComeForward();

// Path of the running executable and the caller's process id.
std::filesystem::path CurrentExecutablePath();
int CurrentProcessId();

// The Windows command line (UTF-8) that hands `argv` over unchanged to a program that splits
// its command line as the Microsoft C run-time does: an argument that is empty or holds a
// space, tab, line feed, vertical tab or quote is enclosed in quotes, a quote inside is
// written \", and backslashes are doubled where they precede a quote (the closing one
// included). The first item names the program, which the run-time reads without escapes, so
// it is only enclosed in quotes when needed. Free of system calls, so every platform tests it.
inline std::string WindowsCommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (i > 0) {
            line += ' ';
        }
        const bool quote = arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string::npos;
        if (!quote) {
            line += arg;
            continue;
        }
        line += '"';
        if (i == 0) {
            line += arg;  // a file name holds no quote
        } else {
            size_t backslashes = 0;
            for (char c : arg) {
                if (c == '\\') {
                    ++backslashes;
                    continue;
                }
                // Backslashes count as escapes only before a quote.
                line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
                line += c;
                backslashes = 0;
            }
            line.append(2 * backslashes, '\\');  // before the closing quote
        }
        line += '"';
    }
    return line;
}

}  // namespace plakon
