// The real Update program, unattended, against the test server: it hands over to its copy,
// stops a real stand-in of the main program with SIGTERM, installs the release (its own file
// included) and starts the program again.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/Process.h"
#include "support/TempDir.h"
#include "update/HttpTestServer.h"
#include "update/ProcessTestSupport.h"

extern char** environ;

namespace plakon::update {
namespace {

namespace fs = std::filesystem;
using namespace plakon::test;
using ::testing::Contains;
using ::testing::HasSubstr;

std::string FileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// True while any process runs the executable at `path`.
bool AnyRunning(const fs::path& path) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::error_code ec;
        const auto exe = fs::read_symlink(e.path() / "exe", ec);
        if (!ec && exe == path && IsProcessRunning(std::stoi(e.path().filename().string()))) {
            return true;
        }
    }
    return false;
}

class UpdateProgramTest : public ::testing::Test {
  protected:
    UpdateProgramTest() {
        prog = dir.Path() / "prog";
        fs::create_directories(prog);
        fs::copy_file(UPDATE_PATH, prog / "Update");
        InstallStandIn(prog, "Plakon");
    }

    ~UpdateProgramTest() override {
        for (size_t i = 0; i < 4; ++i) {
            const int pid = StartedPid(prog, i);
            if (pid > 0 && ProcessExecutableName(pid) == "Plakon") {
                kill(pid, SIGKILL);
            }
        }
        WaitUntil([&] { return !AnyRunning(prog / "~Update.tmp"); }, std::chrono::seconds(10));
    }

    // Runs prog/Update with `args` and the unattended answer; waits for the first stage only.
    int RunUpdate(const std::vector<std::string>& args, const std::string& answer) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            if (kv.rfind("PLAKON_UPDATE_", 0) != 0 && kv.rfind("no_proxy=", 0) != 0 &&
                kv.rfind("NO_PROXY=", 0) != 0) {
                env.push_back(kv);
            }
        }
        env.push_back("PLAKON_UPDATE_URL=" + server.BaseUrl());
        env.push_back("PLAKON_UPDATE_ANSWER=" + answer);
        env.push_back("no_proxy=127.0.0.1");
        env.push_back("NO_PROXY=127.0.0.1");
        std::vector<char*> envp;
        for (auto& s : env) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argStore{(prog / "Update").string()};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : argStore) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string errPath = (dir.Path() / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        pid_t pid = 0;
        const int rc =
            posix_spawn(&pid, argStore[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            return -1;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Errors() { return FileText(dir.Path() / "stderr.txt"); }

    TempDir dir;
    fs::path prog;
    HttpTestServer server;
};

TEST_F(UpdateProgramTest, StopsInstallsAndRestartsTheProgram) {
    const std::string standIn = FileText(STANDIN_PATH);
    server.Set("/Update/RX/Update.txt",
               "V2.11\r\n[DEL]old.dll\r\nPlakon\r\n[ADD]Update\r\ndata/readme.txt\r\n");
    server.Set("/Update/RX/Plakon", standIn);
    server.Set("/Update/RX/Update", "new updater");
    server.Set("/Update/RX/data/readme.txt", "read me");
    std::ofstream(prog / "old.dll") << "old";

    ASSERT_TRUE(StartProgram(prog / "Plakon"));
    ASSERT_TRUE(WaitUntil([&] { return StartedPid(prog) > 0; }));
    const int first = StartedPid(prog);
    struct stat before {};
    ::stat((prog / "Plakon").c_str(), &before);

    EXPECT_EQ(RunUpdate({"Plakon[" + std::to_string(first) + "]|RX|V2.10|1"}, "yes"), 0);
    ASSERT_TRUE(WaitUntil([&] { return StartedPid(prog, 1) > 0; }, std::chrono::seconds(30)))
        << Errors();
    ASSERT_TRUE(WaitUntil([&] { return !AnyRunning(prog / "~Update.tmp"); }));
    const int second = StartedPid(prog, 1);

    // Asked to close as a user would, and started again from the replaced, runnable file.
    EXPECT_THAT(StandInLog(prog), Contains("term " + std::to_string(first)));
    EXPECT_NE(first, second);
    struct stat after {};
    ::stat((prog / "Plakon").c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(FileText(prog / "Plakon"), standIn);
    // The updater's own file was replaced while its copy ran.
    EXPECT_EQ(FileText(prog / "Update"), "new updater");
    EXPECT_TRUE(fs::exists(prog / "~Update.tmp"));
    EXPECT_EQ(FileText(prog / "data" / "readme.txt"), "read me");
    EXPECT_FALSE(fs::exists(prog / "old.dll"));
    EXPECT_EQ(Errors(), "发现新版本，是否关闭当前程序进行升级？ yes\n更新成功！\n");
}

TEST_F(UpdateProgramTest, AnswerNoLeavesEverythingAsItWas) {
    server.Set("/Update/RX/Update.txt", "V2.11\r\n[DEL]old.dll\r\nnew.dll\r\n");
    std::ofstream(prog / "old.dll") << "old";
    ASSERT_TRUE(StartProgram(prog / "Plakon"));
    ASSERT_TRUE(WaitUntil([&] { return StartedPid(prog) > 0; }));
    const int pid = StartedPid(prog);

    EXPECT_EQ(RunUpdate({"Plakon[" + std::to_string(pid) + "]|RX|V2.10|0"}, "no"), 0);
    ASSERT_TRUE(WaitUntil([&] { return Errors().find('\n') != std::string::npos; }));
    ASSERT_TRUE(WaitUntil([&] { return !AnyRunning(prog / "~Update.tmp"); }));
    EXPECT_EQ(Errors(), "发现新版本，是否关闭当前程序进行升级？ no\n");
    EXPECT_TRUE(IsProcessRunning(pid));
    EXPECT_EQ(StandInLog(prog).size(), 1u);
    EXPECT_TRUE(fs::exists(prog / "old.dll"));
    EXPECT_FALSE(fs::exists(prog / "new.dll"));
}

TEST_F(UpdateProgramTest, UpToDateAndUnreachableAreReported) {
    server.Set("/Update/RX/Update.txt", "V2.10\r\nnew.dll\r\n");
    EXPECT_EQ(RunUpdate({"Plakon[1]|RX|V2.10|0"}, "yes"), 0);
    ASSERT_TRUE(WaitUntil([&] { return Errors().find('\n') != std::string::npos; }));
    ASSERT_TRUE(WaitUntil([&] { return !AnyRunning(prog / "~Update.tmp"); }));
    EXPECT_EQ(Errors(), "当前已是最新版本，无需更新！\n");

    fs::remove(dir.Path() / "stderr.txt");
    EXPECT_EQ(RunUpdate({"Plakon[1]|XX|V2.10|1"}, "yes"), 0);
    ASSERT_TRUE(WaitUntil([&] { return Errors().find('\n') != std::string::npos; }));
    ASSERT_TRUE(WaitUntil([&] { return !AnyRunning(prog / "~Update.tmp"); }));
    EXPECT_EQ(Errors(), "服务器连接失败，请检查网络是否正常！\n");
    EXPECT_FALSE(fs::exists(prog / "new.dll"));
}

TEST_F(UpdateProgramTest, WithoutArgumentEndsSilently) {
    EXPECT_EQ(RunUpdate({}, "yes"), 0);
    EXPECT_EQ(Errors(), "");
    EXPECT_FALSE(fs::exists(prog / "~Update.tmp"));
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace plakon::update
