// A stand-in for the main program in the updater's tests. In standin.log beside itself it notes
// each argument it was given ("arg <text>"), then that it started ("started <id>"), and when it
// is asked to close it notes that too ("term <id>") and ends; it ends by itself after a minute at
// the latest. The request to close is SIGTERM on POSIX systems and WM_CLOSE to its window on
// Windows, where it notes "window" before starting when it could open one (there may be no
// display). With --ignore-term it does not react to the request; with --exit N it ends at once
// with status N after noting its start. With --hold FILE (before the other options) it keeps
// FILE open while it runs, on Windows without sharing it, as a program that locks a file does,
// and notes "held" once it has it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/ProgramDirectory.h"
#include "platform/Utf8.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace {

constexpr auto kLifetime = std::chrono::seconds(60);

void Note(const std::string& line) {
    // Opened for appending, each note one write: the test reads the file while this runs.
    std::ofstream log(plakon::ProgramDirectory() / "standin.log", std::ios::app | std::ios::binary);
    log << line + "\n" << std::flush;
}

std::string Id() {
    return std::to_string(plakon::CurrentProcessId());
}

void NoteStart(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        Note("arg " + a);
    }
}

#ifdef _WIN32

bool ignoreClose = false;

LRESULT CALLBACK StandInWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_CLOSE:
            if (!ignoreClose) {
                Note("term " + Id());
                DestroyWindow(window);
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_TIMER:
            PostQuitMessage(3);
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

int Run(const std::vector<std::string>& args) {
    ignoreClose = !args.empty() && args[0] == "--ignore-term";
    NoteStart(args);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = StandInWindow;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"PlakonStandIn";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Stand-in", WS_OVERLAPPEDWINDOW, 0,
                                  0, 200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window) {
        Note("started " + Id());
        std::this_thread::sleep_for(kLifetime);
        return 3;
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    SetTimer(window, 1, UINT(std::chrono::milliseconds(kLifetime).count()), nullptr);
    Note("window");
    Note("started " + Id());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return int(message.wParam);
}

#else

volatile sig_atomic_t terminated = 0;

void OnTerm(int) {
    terminated = 1;
}

int Run(const std::vector<std::string>& args) {
    const bool ignoreTerm = !args.empty() && args[0] == "--ignore-term";
    struct sigaction sa {};
    sa.sa_handler = ignoreTerm ? SIG_IGN : OnTerm;
    sigaction(SIGTERM, &sa, nullptr);
    NoteStart(args);
    Note("started " + Id());
    const auto deadline = std::chrono::steady_clock::now() + kLifetime;
    while (std::chrono::steady_clock::now() < deadline) {
        if (terminated) {
            Note("term " + Id());
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 3;
}

#endif

#ifdef _WIN32
// Open for the stand-in's life; nobody else may write, rename or delete the file meanwhile.
HANDLE held = INVALID_HANDLE_VALUE;
bool Hold(const std::filesystem::path& file) {
    held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    return held != INVALID_HANDLE_VALUE;
}
#else
std::ifstream held;
bool Hold(const std::filesystem::path& file) {
    held.open(file, std::ios::binary);
    return held.is_open();
}
#endif

int Main(std::vector<std::string> args) {
    if (args.size() >= 2 && args[0] == "--hold") {
        const auto file = plakon::PathFromUtf8(args[1]);
        if (!file || !Hold(*file)) {
            return 4;
        }
        Note("held");
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() == 2 && args[0] == "--exit") {
        NoteStart(args);
        Note("started " + Id());
        return std::stoi(args[1]);
    }
    return Run(args);
}

}  // namespace

#ifdef _WIN32
// The wide entry point: the arguments as the run-time split them, in UTF-16.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(plakon::PathToUtf8(std::filesystem::path(argv[i])));
    }
    return Main(args);
}
#else
int main(int argc, char** argv) {
    return Main(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
