// Finding, closing, forcing and starting real programs (a stand-in that notes its start, its
// arguments and the request to close), the Windows command line, and the launcher's start of
// the updater.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/BinaryFile.h"
#include "platform/Process.h"
#include "platform/Utf8.h"
#include "support/TempDir.h"
#include "update/Launcher.h"
#include "update/ProcessTestSupport.h"
#include "update/SwapJournal.h"
#include "update/Updater.h"
#include "update/UpdaterTestSupport.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace plakon::update {
namespace {

namespace fs = std::filesystem;
using namespace plakon::test;
using ::testing::Contains;

class NoHttp : public HttpClient {
  public:
    HttpResult Get(const std::string&, const Sink&, const HttpLimits&) override { return {}; }
};

UpdaterConfig CloseConfig(const std::string& argument, std::chrono::milliseconds wait) {
    UpdaterConfig config;
    config.args = ParseUpdateArgument(argument);
    config.closeWait = wait;
    config.killWait = std::chrono::seconds(5);
    return config;
}

// A file name of this run's own, so tests running side by side never meet.
std::string OwnName(const std::string& stem) {
    return stem + std::to_string(CurrentProcessId()) + kExecutableSuffix;
}

std::vector<std::string> NotedArguments(const fs::path& dir) {
    std::vector<std::string> args;
    for (const auto& line : StandInLog(dir)) {
        if (line.rfind("arg ", 0) == 0) {
            args.push_back(line.substr(4));
        }
    }
    return args;
}

// Ends a stand-in a test has no more use for, and waits until it is gone (its file cannot be
// removed before on Windows).
void Stop(int pid) {
    TerminateProcess(pid);
    EXPECT_TRUE(WaitUntil([&] { return !IsProcessRunning(pid); }));
}

std::string FileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A swap of `target` to `content` as the updater lays it out: the new file beside it, and a
// name reserved for its old content.
SwapJournal::File Staged(const fs::path& target, const std::string& content) {
    auto temp = CreateTempBeside(target, kPartTag);
    auto backup = CreateTempBeside(target, kPartTag);
    if (!temp || !backup) {
        ADD_FAILURE() << "no file could be made beside " << target;
        return {};
    }
    EXPECT_TRUE(temp->file.WriteAt(0, content.data(), content.size()));
    temp->file.Close();
    backup->file.Close();
    RemoveFile(backup->path);
    return {target, temp->path, backup->path};
}

// Ids of the stand-ins that noted their start in dir, once `count` have.
std::vector<int> StartedPids(const fs::path& dir, size_t count) {
    EXPECT_TRUE(WaitUntil([&] { return StartedPid(dir, count - 1) > 0; }));
    std::vector<int> pids;
    for (size_t i = 0; i < count; ++i) {
        pids.push_back(StartedPid(dir, i));
    }
    return pids;
}

// The files of a release take the names of files in use: the program's own file and the
// libraries it loaded while it finishes an update at its start, the updater's while it runs.
// Windows lets such a file be renamed, but neither replaced nor removed.
TEST(SwapWhileRunning, FilesInUseAreReplacedAndRemoved) {
    TempDir dir;
    const auto replaced = InstallStandIn(dir.Path(), OwnName("Replaced"));
    const auto removed = InstallStandIn(dir.Path(), OwnName("Removed"));
    ASSERT_TRUE(StartProgram(replaced));
    ASSERT_TRUE(StartProgram(removed));
    const auto pids = StartedPids(dir.Path(), 2);

    SwapJournal journal;
    journal.files.push_back(Staged(replaced, "new program"));
    journal.deletions.push_back(removed);
    ASSERT_TRUE(BeginSwap(dir.Path(), journal));
    EXPECT_TRUE(CompleteSwap(dir.Path(), journal));
    EXPECT_EQ(FileText(replaced), "new program");
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_FALSE(fs::exists(dir / kJournalName));
    for (int pid : pids) {
        EXPECT_TRUE(IsProcessRunning(pid));
        Stop(pid);
    }
    // Besides the new file, only names that the next update removes.
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        const std::string name = PathToUtf8(e.path().filename());
        if (e.path() != replaced && name != "standin.log") {
            EXPECT_TRUE(IsDownloadLeftover(name)) << name;
        }
    }
}

// A file that another program holds open without sharing cannot even be renamed on Windows:
// the swap fails there, and every file swapped before it, a running program among them, gets
// its old content back.
TEST(SwapWhileRunning, AFileHeldOpenPutsEveryFileBack) {
#ifndef _WIN32
    GTEST_SKIP() << "on POSIX systems an open file keeps nobody from renaming over it";
#else
    TempDir dir;
    const auto running = InstallStandIn(dir.Path(), OwnName("Running"));
    const auto held = dir / "Template.docx";
    std::ofstream(held, std::ios::binary) << "old template";
    const std::string program = FileText(running);
    ASSERT_TRUE(StartProgram(running, {"--hold", PathToUtf8(held)}));
    const int pid = StartedPids(dir.Path(), 1)[0];
    ASSERT_THAT(StandInLog(dir.Path()), Contains("held"));

    SwapJournal journal;
    journal.files.push_back(Staged(running, "new program"));
    journal.files.push_back(Staged(held, "new template"));
    ASSERT_TRUE(BeginSwap(dir.Path(), journal));
    EXPECT_FALSE(CompleteSwap(dir.Path(), journal));
    EXPECT_EQ(FileText(running), "new program");  // swapped before the held file was reached
    EXPECT_TRUE(RollBackSwap(dir.Path(), journal));
    EXPECT_FALSE(fs::exists(dir / kJournalName));
    EXPECT_EQ(FileText(running), program);
    Stop(pid);
    EXPECT_EQ(FileText(held), "old template");
#endif
}

TEST(WindowsCommandLine, QuotesAndEscapesOnlyWhereTheRunTimeWouldSplitOrUnescape) {
    struct Case {
        std::vector<std::string> argv;
        const char* line;
    };
    const Case cases[] = {
        {{"C:\\Plakon\\Update.exe"}, R"(C:\Plakon\Update.exe)"},
        {{"C:\\Program Files\\Plakon\\Update.exe", "Plakon.exe[12]|RX|V2.10|1"},
         R"("C:\Program Files\Plakon\Update.exe" Plakon.exe[12]|RX|V2.10|1)"},
        // Backslashes are plain characters unless a quote follows them.
        {{"p", "a\\b", "a\\\\b", "trail\\"}, R"(p a\b a\\b trail\)"},
        {{"p", ""}, R"(p "")"},
        {{"p", "two words", "tab\there", "line\nfeed", "v\vtab"},
         "p \"two words\" \"tab\there\" \"line\nfeed\" \"v\vtab\""},
        {{"p", "say \"hi\""}, R"(p "say \"hi\"")"},
        {{"p", "\""}, R"(p "\"")"},
        // Before a quote inside, and before the closing quote, every backslash is doubled.
        {{"p", "a\\\"b"}, R"(p "a\\\"b")"},
        {{"p", "a\\\\\"b"}, R"(p "a\\\\\"b")"},
        {{"p", "dir with space\\"}, R"(p "dir with space\\")"},
        {{"p", "x \\\\"}, R"(p "x \\\\")"},
        {{"p", "数据 报告"}, "p \"数据 报告\""},
        {{"p"}, "p"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(WindowsCommandLine(c.argv), c.line);
    }
}

TEST(Process, StartedProgramIsFoundByExactNameAndClosedPolitely) {
    TempDir dir;
    const std::string name = OwnName("PlakonStandIn");
    const auto exe = InstallStandIn(dir.Path(), name);

#ifdef _WIN32
    const bool started = StartProgram(exe);
#else
    // The caller may block SIGTERM (to take it through its event loop); the started program
    // must still get it.
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &old);
    const bool started = StartProgram(exe);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitUntil([&] { return StartedPid(dir.Path()) > 0; }));
    const int pid = StartedPid(dir.Path());

    EXPECT_TRUE(IsProcessRunning(pid));
#ifndef _WIN32
    EXPECT_EQ(getsid(pid), pid);  // detached into a session of its own
#endif
    EXPECT_EQ(ProcessExecutableName(pid), name);
    EXPECT_EQ(FindProcessByName(name), pid);
    std::string lower = name;
    lower[0] = 'p';
    EXPECT_EQ(FindProcessByName(lower), std::nullopt);
    EXPECT_EQ(FindProcessByName(name.substr(0, name.size() - 1)), std::nullopt);

#ifdef _WIN32
    if (!::testing::Matches(Contains("window"))(StandInLog(dir.Path()))) {
        Stop(pid);
        GTEST_SKIP() << "the stand-in could open no window (no display), so there was nothing "
                        "to send WM_CLOSE to";
    }
#endif
    NoHttp http;
    Updater u(CloseConfig(name + "|RX|V2.10|1", std::chrono::seconds(5)), http);
    RecordingUi ui;
    EXPECT_TRUE(u.CloseProgram(ui));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_THAT(StandInLog(dir.Path()), Contains("term " + std::to_string(pid)));
    EXPECT_FALSE(IsProcessRunning(pid));
#ifndef _WIN32
    // Reaped by the starter: no zombie stays behind.
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid)); },
                          std::chrono::seconds(5)));
#endif
}

TEST(Process, ProgramIgnoringTheCloseRequestIsForced) {
    TempDir dir;
    const auto exe = InstallStandIn(dir.Path(), OwnName("Stubborn"));
    ASSERT_TRUE(StartProgram(exe, {"--ignore-term"}));
    ASSERT_TRUE(WaitUntil([&] { return StartedPid(dir.Path()) > 0; }));
    const int pid = StartedPid(dir.Path());

    NoHttp http;
    Updater u(CloseConfig(exe.filename().string() + "[" + std::to_string(pid) + "]|RX|V2.10|1",
                          std::chrono::milliseconds(300)),
              http);
    RecordingUi ui;
    EXPECT_TRUE(u.CloseProgram(ui));
    // The user was asked to close it by hand before it was forced.
    EXPECT_THAT(ui.messages,
                ::testing::ElementsAre("提示|关闭程序失败，请手动关闭程序后再点击确定！"));
    EXPECT_FALSE(IsProcessRunning(pid));
    // It never saw a request it obeyed.
    EXPECT_THAT(StandInLog(dir.Path()), ::testing::Not(Contains("term " + std::to_string(pid))));
}

TEST(Process, ArgumentsArriveAsGiven) {
    TempDir dir;
    const auto exe = InstallStandIn(dir.Path(), OwnName("Arguments"));
    const std::vector<std::string> args = {
        "plain",      "two words",        "",     "tab\there", "say \"hi\"", "back\\slash",
        "trailing\\", "dir with space\\", "\\\"", "a\\\\\"b",  "数据 报告",
    };
    ASSERT_TRUE(StartProgram(exe, args));
    ASSERT_TRUE(WaitUntil([&] { return StartedPid(dir.Path()) > 0; }));
    EXPECT_EQ(NotedArguments(dir.Path()), args);
    Stop(StartedPid(dir.Path()));
}

// The unattended updater waits for its working copy and ends with its status.
TEST(Process, RunProgramWaitsAndGivesTheExitStatus) {
    TempDir dir;
    const auto exe = InstallStandIn(dir.Path(), OwnName("Runs"));
    for (int status : {0, 1, 7}) {
        EXPECT_EQ(RunProgram(exe, {"--exit", std::to_string(status)}), status);
    }
    // Waited for: every start is noted by the time it returns.
    EXPECT_GT(StartedPid(dir.Path(), 2), 0);
    EXPECT_EQ(RunProgram(dir / "missing"), std::nullopt);
    EXPECT_EQ(RunProgram(exe, {std::string("cut\0off", 7)}), std::nullopt);
}

TEST(Process, NothingToFindOrStart) {
    TempDir dir;
    EXPECT_FALSE(StartProgram(dir / "missing"));
    EXPECT_FALSE(StartProgram(fs::path()));
    EXPECT_EQ(FindProcessByName("no-such-program-" + std::to_string(CurrentProcessId())),
              std::nullopt);
    EXPECT_EQ(FindProcessByName(""), std::nullopt);
    EXPECT_FALSE(TerminateProcess(0));  // never the caller's own process group
    EXPECT_FALSE(TerminateProcess(-1));
    EXPECT_FALSE(RequestProcessClose(-1));
    EXPECT_FALSE(IsProcessRunning(-1));
    EXPECT_FALSE(IsProcessRunning(0));
    EXPECT_EQ(ProcessExecutableName(-1), "");
    // The caller runs under its own name but is never found by it (other copies of this test
    // may be).
    const std::string self = CurrentExecutablePath().filename().string();
    EXPECT_EQ(ProcessExecutableName(CurrentProcessId()), self);
    EXPECT_TRUE(IsProcessRunning(CurrentProcessId()));
    EXPECT_NE(FindProcessByName(self), std::optional<int>(CurrentProcessId()));

    // An argument with a zero byte in it would arrive cut short: nothing is started.
    const auto exe = InstallStandIn(dir.Path(), OwnName("Unstarted"));
    EXPECT_FALSE(StartProgram(exe, {std::string("cut\0off", 7)}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(StartedPid(dir.Path()), -1);
}

TEST(Launcher, StartsTheUpdaterWithTheCallersArgument) {
    TempDir dir;
    // A stand-in for the updater notes the argument it gets.
    InstallStandIn(dir.Path(), std::string(kUpdaterModule) + kExecutableSuffix);
    ASSERT_TRUE(StartUpdater(dir.Path(), UpdateMode::Automatic));
    ASSERT_TRUE(WaitUntil([&] { return StartedPid(dir.Path()) > 0; }));
    EXPECT_EQ(NotedArguments(dir.Path()),
              std::vector<std::string>{CurrentExecutablePath().filename().string() + "[" +
                                       std::to_string(CurrentProcessId()) + "]|RX|V2.10|1"});
    Stop(StartedPid(dir.Path()));
    EXPECT_FALSE(StartUpdater(dir / "nowhere", UpdateMode::Manual));
}

}  // namespace
}  // namespace plakon::update
