#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>

#include "platform/Process.h"
#include "platform/ProgramDirectory.h"
#include "platform/Utf8.h"

namespace plakon {
namespace {

// Closes a handle when it goes out of scope.
class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() {
        if (h_) {
            CloseHandle(h_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    HANDLE h_;
};

Handle Open(DWORD access, int pid) {
    return Handle(pid > 0 ? OpenProcess(access, FALSE, DWORD(pid)) : nullptr);
}

// The UTF-8 file name part of a UTF-16 path or name ("" when it is not valid UTF-16).
std::string FileNameUtf8(const wchar_t* path) {
    return PathToUtf8(std::filesystem::path(path).filename());
}

// Calls `visit(pid, name)` for every process in a snapshot of the system's process list,
// in the list's order, until it returns true.
template <typename Visit>
void ForEachProcess(Visit visit) {
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (visit(int(entry.th32ProcessID), entry.szExeFile)) {
            return;
        }
    }
}

struct CloseRequest {
    DWORD pid;
    bool mainWindowsOnly;
    int found = 0;
    int posted = 0;
};

BOOL CALLBACK PostClose(HWND window, LPARAM param) {
    auto& request = *reinterpret_cast<CloseRequest*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != request.pid) {
        return TRUE;
    }
    if (request.mainWindowsOnly &&
        (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr)) {
        return TRUE;
    }
    ++request.found;
    if (PostMessageW(window, WM_CLOSE, 0, 0)) {
        ++request.posted;
    }
    return TRUE;
}

}  // namespace

std::string ProcessExecutableName(int pid) {
    if (Handle process = Open(PROCESS_QUERY_LIMITED_INFORMATION, pid)) {
        std::wstring buffer(MAX_PATH, L'\0');
        for (;;) {
            DWORD size = DWORD(buffer.size());
            if (QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size)) {
                buffer.resize(size);
                return FileNameUtf8(buffer.c_str());
            }
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() > 32768) {
                break;
            }
            buffer.resize(buffer.size() * 2);
        }
    }
    // A process the caller may not open (another user's, a protected one) still shows its
    // name in the process list.
    std::string name;
    if (pid > 0) {
        ForEachProcess([&](int id, const wchar_t* exe) {
            if (id != pid) {
                return false;
            }
            name = FileNameUtf8(exe);
            return true;
        });
    }
    return name;
}

std::optional<int> FindProcessByName(const std::string& exeName) {
    if (exeName.empty()) {
        return std::nullopt;
    }
    const int self = CurrentProcessId();
    std::optional<int> found;
    ForEachProcess([&](int pid, const wchar_t* exe) {
        if (pid != self && pid > 0 && FileNameUtf8(exe) == exeName && IsProcessRunning(pid)) {
            found = pid;
            return true;
        }
        return false;
    });
    return found;
}

bool TerminateProcess(int pid) {
    const Handle process = Open(PROCESS_TERMINATE, pid);
    return process && ::TerminateProcess(process.get(), 1);
}

bool RequestProcessClose(int pid) {
    if (pid <= 0) {
        return false;
    }
    // The windows a user would close: visible and owned by no other window (a dialog goes with
    // its owner, and the program's hidden helper windows are none of the user's business). A
    // program showing no such window (one living in the notification area) gets the request
    // on every top-level window it has.
    for (bool mainWindowsOnly : {true, false}) {
        CloseRequest request{DWORD(pid), mainWindowsOnly};
        EnumWindows(PostClose, reinterpret_cast<LPARAM>(&request));
        if (request.found > 0) {
            return request.posted > 0;
        }
    }
    return false;
}

bool IsProcessRunning(int pid) {
    if (pid <= 0) {
        return false;
    }
    const Handle process = Open(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, pid);
    if (!process) {
        // A process the caller may not open exists all the same; an id no process has is an
        // invalid parameter.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

namespace {

// Starts the program; detached: without the caller's console and handles, else with the
// caller's standard streams. The process handle is closed unless `process` takes it.
bool Spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
           bool detached, HANDLE* process) {
    if (program.empty()) {
        return false;
    }
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(PathToUtf8(program));
    for (const auto& a : args) {
        if (a.find('\0') != std::string::npos) {
            return false;  // the command line would end there
        }
        argv.push_back(a);
    }
    // The program's name heads the command line too (the started program reads its argv[0]
    // from there), so a name that is not valid UTF-16 cannot be passed on.
    const auto line = PathFromUtf8(WindowsCommandLine(argv));
    if (!line || argv[0].empty()) {
        return false;
    }
    std::wstring commandLine = line->native();  // CreateProcessW may write into it

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // Detached: no console, no Ctrl+C of the caller's console group, and no handle of the
    // caller's inherited. The program is named exactly, so no search path is consulted.
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    BOOL inherit = FALSE;
    if (detached) {
        flags |= DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    } else {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        inherit = TRUE;
    }
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, inherit, flags,
                        nullptr, nullptr, &startup, &started)) {
        return false;
    }
    CloseHandle(started.hThread);
    if (process) {
        *process = started.hProcess;
    } else {
        CloseHandle(started.hProcess);
    }
    return true;
}

}  // namespace

bool StartProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
    // The caller does not wait: with both handles closed nothing of the program stays behind
    // once it ends.
    return Spawn(program, args, true, nullptr);
}

std::optional<int> RunProgram(const std::filesystem::path& program,
                              const std::vector<std::string>& args) {
    HANDLE process = nullptr;
    if (!Spawn(program, args, false, &process)) {
        return std::nullopt;
    }
    DWORD code = 0;
    const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (!ended) {
        return std::nullopt;
    }
    return static_cast<int>(code);
}

std::optional<int> RunProgramAsAdministrator(const std::filesystem::path& program,
                                             const std::vector<std::string>& args) {
    if (program.empty()) {
        return std::nullopt;
    }
    // The parameters are the command line after the program's name, quoted as the run-time
    // splits it.
    std::vector<std::string> argv{"p"};
    for (const auto& a : args) {
        if (a.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        argv.push_back(a);
    }
    const std::string line = WindowsCommandLine(argv);
    const auto parameters = PathFromUtf8(line.size() > 2 ? line.substr(2) : std::string());
    if (!parameters) {
        return std::nullopt;
    }
    const std::wstring parameterText = parameters->native();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // The process handle to wait on; the start is complete when the call returns; a failure
    // (the user's "no" among them) is reported to the caller rather than in a window.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameterText.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info) || !info.hProcess) {
        return std::nullopt;
    }
    DWORD code = 0;
    const bool ended = WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    if (!ended) {
        return std::nullopt;
    }
    return static_cast<int>(code);
}

std::filesystem::path CurrentExecutablePath() {
    return ExecutablePath();
}

int CurrentProcessId() {
    return int(GetCurrentProcessId());
}

void AllowOtherProgramsToComeForward() {
    AllowSetForegroundWindow(ASFW_ANY);
}

void TreatFileSizeLimitAsError() {
    // Windows ends no program for a write beyond a quota: the write fails with its error.
}

std::vector<std::string> ProgramArguments(int, char**) {
    std::vector<std::string> args;
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) {
        return args;
    }
    for (int i = 1; i < n; ++i) {
        args.push_back(PathToUtf8(std::filesystem::path(wide[i])));
    }
    LocalFree(wide);
    return args;
}

void UseBinaryStandardStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace plakon
