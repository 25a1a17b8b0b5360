// Finding, closing, forcing and starting real programs (a stand-in that notes its start and its
// SIGTERM), and the launcher's start of the updater.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "support/TempDir.h"
#include "update/Launcher.h"
#include "update/Process.h"
#include "update/ProcessTestSupport.h"
#include "update/Updater.h"
#include "update/UpdaterTestSupport.h"

namespace plakon::update {
namespace {

namespace fs = std::filesystem;
using namespace plakon::test;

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

TEST(Process, StartedProgramIsFoundByExactNameAndClosedPolitely) {
    TempDir dir;
    // A name of this run's own, so tests running side by side never meet.
    const std::string name = "PlakonStandIn" + std::to_string(getpid());
    const auto exe = InstallStandIn(dir.Path(), name);

    // The caller may block SIGTERM (to take it through its event loop); the started program
    // must still get it.
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &old);
    const bool started = StartProgram(exe);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitUntil([&] { return StartedPid(dir.Path()) > 0; }));
    const int pid = StartedPid(dir.Path());

    EXPECT_TRUE(IsProcessRunning(pid));
    EXPECT_EQ(getsid(pid), pid);  // detached into a session of its own
    EXPECT_EQ(ProcessExecutableName(pid), name);
    EXPECT_EQ(FindProcessByName(name), pid);
    std::string lower = name;
    lower[0] = 'p';
    EXPECT_EQ(FindProcessByName(lower), std::nullopt);
    EXPECT_EQ(FindProcessByName(name.substr(0, name.size() - 1)), std::nullopt);

    NoHttp http;
    Updater u(CloseConfig(name + "|RX|V2.10|1", std::chrono::seconds(5)), http);
    RecordingUi ui;
    EXPECT_TRUE(u.CloseProgram(ui));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_THAT(StandInLog(dir.Path()), ::testing::Contains("term " + std::to_string(pid)));
    EXPECT_FALSE(IsProcessRunning(pid));
    // Reaped by the starter: no zombie stays behind.
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid)); },
                          std::chrono::seconds(5)));
}

TEST(Process, ProgramIgnoringTheCloseRequestIsForced) {
    TempDir dir;
    const auto exe = InstallStandIn(dir.Path(), "Stubborn" + std::to_string(getpid()));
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
    EXPECT_EQ(StandInLog(dir.Path()).size(), 1u);  // it never saw a request it obeyed
}

TEST(Process, NothingToFindOrStart) {
    TempDir dir;
    EXPECT_FALSE(StartProgram(dir / "missing"));
    EXPECT_EQ(FindProcessByName("no-such-program-" + std::to_string(getpid())), std::nullopt);
    EXPECT_EQ(FindProcessByName(""), std::nullopt);
    EXPECT_FALSE(TerminateProcess(0));  // never the caller's own process group
    EXPECT_FALSE(RequestProcessClose(-1));
    EXPECT_FALSE(IsProcessRunning(-1));
}

TEST(Launcher, StartsTheUpdaterWithTheCallersArgument) {
    TempDir dir;
    // An updater that only notes its argument.
    {
        std::ofstream script(dir / "Update");
        script << "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/argument.tmp\"\n"
                  "mv \"$(dirname \"$0\")/argument.tmp\" \"$(dirname \"$0\")/argument\"\n";
    }
    fs::permissions(dir / "Update", fs::perms::owner_all);
    ASSERT_TRUE(StartUpdater(dir.Path(), UpdateMode::Automatic));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir / "argument"); }));
    std::ifstream in(dir / "argument");
    std::string argument;
    std::getline(in, argument);
    EXPECT_EQ(argument, CurrentExecutablePath().filename().string() + "[" +
                            std::to_string(getpid()) + "]|RX|V2.10|1");
    EXPECT_FALSE(StartUpdater(dir / "nowhere", UpdateMode::Manual));
}

}  // namespace
}  // namespace plakon::update
