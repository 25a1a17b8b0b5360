// The real Update program, unattended, against the test server: it hands over to its copy,
// stops a real stand-in of the main program with SIGTERM, installs the release (its own file
// included) and starts the program again.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/FileLock.h"
#include "platform/Process.h"
#include "support/TempDir.h"
#include "update/HttpTestServer.h"
#include "update/ProcessTestSupport.h"
#include "update/ReleaseTestSupport.h"
#include "update/SwapJournal.h"
#include "update/Texts.h"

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
    UpdateProgramTest() : key(publisher.keys.publicKey) { Reset(); }

    ~UpdateProgramTest() override { StopAll(); }

    // A fresh program directory with the updater and the stand-in for the program.
    void Reset() {
        StopAll();
        fs::remove_all(dir.Path() / "stderr.txt");
        prog = dir.Path() / ("prog" + std::to_string(++resets));
        fs::create_directories(prog);
        fs::copy_file(UPDATE_PATH, prog / "Update");
        InstallStandIn(prog, "Plakon");
    }

    void StopAll() {
        if (prog.empty()) {
            return;
        }
        for (size_t i = 0; i < 4; ++i) {
            const int pid = StartedPid(prog, i);
            if (pid > 0 && ProcessExecutableName(pid) == "Plakon") {
                kill(pid, SIGKILL);
            }
        }
        WaitUntil([&] { return !AnyRunning(prog / "~Update.tmp"); }, std::chrono::seconds(10));
    }

    // Runs prog/Update with `args`, the unattended answer and the test key (unless empty);
    // the exit status of the whole run.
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
        if (!key.empty()) {
            env.push_back("PLAKON_UPDATE_PUBLIC_KEY=" + key);
        }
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

        const std::string errPath = (dir.Path() / "stderr.txt").string();
        pid_t pid = 0;
        if (asNobody) {
            // Root may change any folder; nobody may not change root's.
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            pid = fork();
            if (pid == 0) {
                if (dup2(err, 2) < 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                    setuid(65534) != 0) {
                    _exit(126);
                }
                execve(argStore[0].c_str(), argv.data(), envp.data());
                _exit(127);
            }
            close(err);
        } else {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0644);
            const int rc =
                posix_spawn(&pid, argStore[0].c_str(), &actions, nullptr, argv.data(), envp.data());
            posix_spawn_file_actions_destroy(&actions);
            if (rc != 0) {
                return -1;
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Errors() { return FileText(dir.Path() / "stderr.txt"); }

    TempDir dir;
    fs::path prog;
    int resets = 0;
    HttpTestServer server;
    TestPublisher publisher;
    std::string key;        // PLAKON_UPDATE_PUBLIC_KEY of the run; empty: unset
    bool asNobody = false;  // the run is the user nobody's (when root runs the tests)
};

TEST_F(UpdateProgramTest, StopsInstallsAndRestartsTheProgram) {
    const std::string standIn = FileText(STANDIN_PATH);
    server.Set("/Update/RX/Plakon", standIn);
    server.Set("/Update/RX/Update", "new updater");
    server.Set("/Update/RX/data/readme.txt", "read me");
    publisher.Publish(server,
                      "V2.11\r\n[DEL]old.dll\r\nPlakon\r\n[ADD]Update\r\ndata/readme.txt\r\n");
    std::ofstream(prog / "old.dll") << "old";

    ASSERT_TRUE(StartProgram(prog / "Plakon"));
    ASSERT_TRUE(WaitUntil([&] { return StartedPid(prog) > 0; }));
    const int first = StartedPid(prog);
    struct stat before {};
    ::stat((prog / "Plakon").c_str(), &before);

    // The run's status is the update's: it waited for the working copy.
    EXPECT_EQ(RunUpdate({"Plakon[" + std::to_string(first) + "]|RX|V2.10|1"}, "yes"), 0);
    EXPECT_FALSE(AnyRunning(prog / "~Update.tmp"));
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
    publisher.Publish(server, "V2.11\r\n[DEL]old.dll\r\nnew.dll\r\n");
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
    publisher.Publish(server, "V2.10\r\nnew.dll\r\n");
    EXPECT_EQ(RunUpdate({"Plakon[1]|RX|V2.10|0"}, "yes"), 0);
    ASSERT_TRUE(WaitUntil([&] { return Errors().find('\n') != std::string::npos; }));
    ASSERT_TRUE(WaitUntil([&] { return !AnyRunning(prog / "~Update.tmp"); }));
    EXPECT_EQ(Errors(), "当前已是最新版本，无需更新！\n");

    fs::remove(dir.Path() / "stderr.txt");
    EXPECT_EQ(RunUpdate({"Plakon[1]|XX|V2.10|1"}, "yes"), 1);
    ASSERT_TRUE(WaitUntil([&] { return Errors().find('\n') != std::string::npos; }));
    ASSERT_TRUE(WaitUntil([&] { return !AnyRunning(prog / "~Update.tmp"); }));
    EXPECT_EQ(Errors(), "服务器连接失败，请检查网络是否正常！\n");
    EXPECT_FALSE(fs::exists(prog / "new.dll"));
}

// Every way a server (or whoever answers for it) can offer a release that the publisher did not
// sign as it stands. Only the signed one installs; every other leaves each installed file as
// it was and no temporary behind, ends with status 1 and its message, and the program keeps
// running or is started again.
TEST_F(UpdateProgramTest, OnlyWhatThePublisherSignedIsInstalled) {
    const TestPublisher stranger;
    const std::string release = "V2.11\r\n[DEL]old.dll\r\nTemplate.docx\r\nlib/x.so\r\n";
    const std::string manifestPath = "/Update/RX/Update.txt";
    struct Scenario {
        const char* what;
        std::function<void()> serve;
        int status;
        const char* message;  // the last line on standard error
        bool stopped;         // the program was stopped (and so started again)
        const char* mode = "0";
        bool withKey = true;
    };
    const std::vector<Scenario> scenarios = {
        {"signed", [&] { publisher.Publish(server, release); }, 0, text::kSucceeded, true},
        {"tampered file",
         [&] {
             publisher.Publish(server, release);
             server.Set("/Update/RX/lib/x.so", "evil library");
         },
         1, text::kVerifyFailed, true},
        {"tampered manifest",
         [&] {
             std::string text = publisher.Publish(server, release);
             text.insert(text.find("\r\n\r\n") + 2, "evil.sh\r\n");
             server.Set(manifestPath, text);
         },
         1, text::kVerifyFailed, false},
        {"missing signature",
         [&] {
             publisher.Publish(server, release);
             server.Set(manifestPath + ".sig", HttpTestServer::Response{404, "Not Found"});
         },
         1, text::kVerifyFailed, false},
        {"signed by another key", [&] { stranger.Publish(server, release); }, 1,
         text::kVerifyFailed, false},
        {"no checksums", [&] { publisher.Publish(server, release, false); }, 1, text::kVerifyFailed,
         false},
        {"a checksum missing",
         [&] {
             const std::string text = publisher.Signed(server, release);
             std::string cut = text.substr(0, text.find("SHA256 "));
             cut += text.substr(text.rfind("SHA256 "));  // only the last file's
             server.Set(manifestPath, cut);
             server.Set(manifestPath + ".sig", publisher.Signature(cut));
         },
         1, text::kVerifyFailed, false},
        // An older release, once signed, served again in place of the newest.
        {"replayed older release", [&] { publisher.Publish(server, "V2.9\r\nTemplate.docx\r\n"); },
         0, text::kUpToDate, false},
        {"build without a key", [&] { publisher.Publish(server, release); }, 1, text::kNoUpdateKey,
         false, "0", false},
        {"build without a key, at start", [&] { publisher.Publish(server, release); }, 1, nullptr,
         false, "1", false},
    };
    for (const auto& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        Reset();
        key = sc.withKey ? publisher.keys.publicKey : "";
        fs::create_directories(prog / "lib");
        std::ofstream(prog / "old.dll") << "old";
        std::ofstream(prog / "Template.docx") << "old template";
        std::ofstream(prog / "lib" / "x.so") << "old library";
        server.Set("/Update/RX/Template.docx", "new template");
        server.Set("/Update/RX/lib/x.so", "new library");
        sc.serve();
        const auto listing = [&] {
            std::vector<std::string> names;
            for (const auto& e : fs::recursive_directory_iterator(prog)) {
                const auto name = fs::relative(e.path(), prog).string();
                if (name != "standin.log" && name != "~Update.tmp" && name != "~Update.ver" &&
                    name != kUpdateLockName) {
                    names.push_back(name + "=" + (e.is_regular_file() ? FileText(e.path()) : ""));
                }
            }
            std::sort(names.begin(), names.end());
            return names;
        };
        const auto before = listing();
        ASSERT_TRUE(StartProgram(prog / "Plakon"));
        ASSERT_TRUE(WaitUntil([&] { return StartedPid(prog) > 0; }));
        const int first = StartedPid(prog);
        const size_t requests = server.Requests().size();

        EXPECT_EQ(RunUpdate({"Plakon[" + std::to_string(first) + "]|RX|V2.10|" + sc.mode}, "yes"),
                  sc.status)
            << Errors();
        const std::string errors = Errors();
        if (sc.message) {
            EXPECT_THAT(errors, ::testing::EndsWith(std::string(sc.message) + "\n"));
        } else {
            EXPECT_EQ(errors, "");
        }
        if (sc.status == 0 && sc.stopped) {
            EXPECT_EQ(FileText(prog / "Template.docx"), "new template");
            EXPECT_EQ(FileText(prog / "lib" / "x.so"), "new library");
            EXPECT_FALSE(fs::exists(prog / "old.dll"));
        } else {
            EXPECT_EQ(listing(), before);
        }
        if (sc.stopped) {
            EXPECT_THAT(StandInLog(prog), Contains("term " + std::to_string(first)));
            EXPECT_TRUE(WaitUntil([&] { return StartedPid(prog, 1) > 0; }));
        } else {
            EXPECT_TRUE(IsProcessRunning(first));
            EXPECT_EQ(StartedPid(prog, 1), -1);
        }
        if (!sc.withKey) {
            EXPECT_EQ(server.Requests().size(), requests);  // nothing is even fetched
        }
    }
}

// A second update while one runs (the start-up check and the about box, both answered yes) is
// refused before it fetches or stops anything, with a message when the user asked for it.
TEST_F(UpdateProgramTest, SecondUpdateIsRefusedWhileOneRuns) {
    server.Set("/Update/RX/new.dll", "new");
    publisher.Publish(server, "V2.11\r\nnew.dll\r\n");
    FileLock running;
    ASSERT_EQ(running.TryLock(prog / kUpdateLockName), FileLock::State::Held);
    EXPECT_EQ(RunUpdate({"Plakon[1]|RX|V2.10|0"}, "yes"), 1);
    EXPECT_EQ(Errors(), std::string(text::kAlreadyUpdating) + "\n");
    fs::remove(dir.Path() / "stderr.txt");
    EXPECT_EQ(RunUpdate({"Plakon[1]|RX|V2.10|1"}, "yes"), 1);
    EXPECT_EQ(Errors(), "");
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(fs::exists(prog / "new.dll"));

    running.Unlock();
    EXPECT_EQ(RunUpdate({"Plakon[1]|RX|V2.10|0"}, "yes"), 0) << Errors();
    EXPECT_EQ(FileText(prog / "new.dll"), "new");
}

// An installed copy that the user may not change takes no working copy: Update checks and asks
// itself, finds no way to an administrator's rights on this system, and says what to do; the
// program keeps running and no file changes.
TEST_F(UpdateProgramTest, FolderTheUserMayNotChangeIsLeftAsItIs) {
    server.Set("/Update/RX/new.dll", "new");
    publisher.Publish(server, "V2.11\r\n[DEL]old.dll\r\nnew.dll\r\n");
    std::ofstream(prog / "old.dll") << "old";
    ASSERT_TRUE(StartProgram(prog / "Plakon"));
    ASSERT_TRUE(WaitUntil([&] { return StartedPid(prog) > 0; }));
    const int pid = StartedPid(prog);
    if (geteuid() == 0) {
        fs::permissions(dir.Path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        asNobody = true;
    } else {
        fs::permissions(prog, fs::perms::owner_write, fs::perm_options::remove);
    }

    EXPECT_EQ(RunUpdate({"Plakon[" + std::to_string(pid) + "]|RX|V2.10|0"}, "yes"), 1);
    fs::permissions(prog, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(Errors(), std::string("发现新版本，是否关闭当前程序进行升级？ yes\n") +
                            text::kFolderPrefix + prog.string() + text::kNeedsAdministrator + "\n");
    EXPECT_TRUE(IsProcessRunning(pid));
    EXPECT_EQ(StandInLog(prog).size(), 1u);
    EXPECT_TRUE(fs::exists(prog / "old.dll"));
    EXPECT_FALSE(fs::exists(prog / "new.dll"));
    EXPECT_FALSE(fs::exists(prog / "~Update.tmp"));
}

TEST_F(UpdateProgramTest, WithoutArgumentEndsSilently) {
    EXPECT_EQ(RunUpdate({}, "yes"), 0);
    EXPECT_EQ(Errors(), "");
    EXPECT_FALSE(fs::exists(prog / "~Update.tmp"));
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace plakon::update
