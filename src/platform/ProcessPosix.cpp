#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/Process.h"
#include "platform/ProgramDirectory.h"

extern char** environ;

namespace plakon {

namespace {

std::string ExecutableNameFromProc(int pid) {
    std::error_code ec;
    std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec) {
        std::string name = exe.filename().string();
        // A program whose file was replaced while it runs still counts under its name.
        constexpr std::string_view kDeleted = " (deleted)";
        if (name.size() > kDeleted.size() && name.ends_with(kDeleted)) {
            name.resize(name.size() - kDeleted.size());
        }
        return name;
    }
    // Processes of other users hide their executable link; their first argument still names
    // the program they were started as.
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string argv0;
    if (!cmdline || !std::getline(cmdline, argv0, '\0')) {
        return {};
    }
    return std::filesystem::path(argv0).filename().string();
}

bool IsPidText(const char* s) {
    if (*s == '\0') {
        return false;
    }
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string ProcessExecutableName(int pid) {
    if (pid <= 0) {
        return {};
    }
    return ExecutableNameFromProc(pid);
}

std::optional<int> FindProcessByName(const std::string& exeName) {
    if (exeName.empty()) {
        return std::nullopt;
    }
    DIR* proc = opendir("/proc");
    if (!proc) {
        return std::nullopt;
    }
    const int self = getpid();
    std::optional<int> found;
    // /proc lists processes in ascending id order, which stands in for the system's own order.
    while (dirent* entry = readdir(proc)) {
        if (!IsPidText(entry->d_name)) {
            continue;
        }
        const int pid = std::atoi(entry->d_name);
        if (pid == self || !IsProcessRunning(pid)) {
            continue;
        }
        if (ExecutableNameFromProc(pid) == exeName) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

bool TerminateProcess(int pid) {
    return pid > 0 && kill(pid, SIGKILL) == 0;
}

bool RequestProcessClose(int pid) {
    return pid > 0 && kill(pid, SIGTERM) == 0;
}

bool IsProcessRunning(int pid) {
    if (pid <= 0) {
        return false;
    }
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return false;
    }
    // The state letter follows the command name in parentheses, which may itself hold spaces.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!stat || !std::getline(stat, text)) {
        return false;
    }
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) {
        return false;
    }
    const char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

namespace {

// Starts the program in a session of its own with default signal handling; false when it could
// not be started.
bool Spawn(const std::filesystem::path& program, const std::vector<std::string>& args, pid_t& pid) {
    // An argument cut short at a zero byte would reach the program as something else.
    for (const auto& a : args) {
        if (a.find('\0') != std::string::npos) {
            return false;
        }
    }
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back(program.string());
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        return false;
    }
    // The started program must not inherit a blocked or ignored SIGTERM (the caller may route
    // it through its event loop), nor stay in the caller's session.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2}) {
        sigaddset(&defaults, sig);
    }
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    const int rc = posix_spawn(&pid, storage[0].c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

}  // namespace

bool StartProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
    pid_t pid = 0;
    if (!Spawn(program, args, pid)) {
        return false;
    }
    // Reap the child whenever it ends so it never lingers as a zombie; the caller does not wait.
    std::thread([pid] { WaitFor(pid); }).detach();
    return true;
}

std::optional<int> RunProgram(const std::filesystem::path& program,
                              const std::vector<std::string>& args) {
    pid_t pid = 0;
    if (!Spawn(program, args, pid)) {
        return std::nullopt;
    }
    const int status = WaitFor(pid);
    if (status < 0 || !WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

std::optional<int> RunProgramAsAdministrator(const std::filesystem::path&,
                                             const std::vector<std::string>&) {
    // A desktop program here does not raise its own rights; the user runs it as another user.
    return std::nullopt;
}

std::filesystem::path CurrentExecutablePath() {
    return ExecutablePath();
}

int CurrentProcessId() {
    return static_cast<int>(getpid());
}

void AllowOtherProgramsToComeForward() {}

void TreatFileSizeLimitAsError() {
    ::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

void UseBinaryStandardStreams() {
    // POSIX streams never change the bytes.
}

}  // namespace plakon
