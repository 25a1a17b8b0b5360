// The manifest check and the installation against a real HTTP server on 127.0.0.1, with real
// files in a temporary program directory and a recorded stand-in for the running program.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <optional>

#include "platform/FileLock.h"
#include "platform/Process.h"
#include "support/TempDir.h"
#include "update/HttpTestServer.h"
#include "update/ReleaseTestSupport.h"
#include "update/SodiumRelease.h"
#include "update/Texts.h"
#include "update/Updater.h"
#include "update/UpdaterTestSupport.h"

namespace plakon::update {
namespace {

namespace fs = std::filesystem;
using test::FakeProgram;
using test::HttpTestServer;
using test::RecordingUi;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kManifestPath = "/Update/RX/Update.txt";

std::string Text(const fs::path& p) {
    const auto bytes = test::ReadAll(p);
    return {bytes.begin(), bytes.end()};
}

void Write(const fs::path& p, const std::string& s) {
    test::WriteAll(p, std::vector<unsigned char>(s.begin(), s.end()));
}

// Everything left in the folder tree, as relative paths, to see nothing stray was written.
// The update lock stays in the program folder once made.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().filename() != kUpdateLockName) {
            names.push_back(fs::relative(e.path(), dir).string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class UpdaterTest : public ::testing::Test {
  protected:
    UpdaterTest() {
        // Requests to the test server never go through a proxy of the machine.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        prog = dir.Path() / "prog";
        fs::create_directories(prog);
        settings.closeWait = std::chrono::milliseconds(200);
        settings.killWait = std::chrono::milliseconds(200);
        settings.publicKey = publisher.keys.publicKey;
        settings.verifier = &verifier;
    }

    Updater Make(const std::string& argument) {
        UpdaterConfig config = settings;
        config.args = ParseUpdateArgument(argument);
        config.updaterDir = prog;
        config.baseUrl = server.BaseUrl();
        return Updater(config, http, program.Ops());
    }

    // Checks the manifest and installs in a child process that is killed (SIGKILL) before the
    // killAt-th change to the program folder while the files are swapped in; its wait status.
    // beforeInstall runs in the child between the check and the installation.
    int InstallKilledAt(int killAt, const std::function<void()>& beforeInstall = {}) {
        const pid_t child = fork();
        if (child == 0) {
            int steps = 0;
            settings.swapStep = [&] {
                if (++steps == killAt) {
                    kill(getpid(), SIGKILL);
                }
            };
            RecordingUi ui;
            Updater u = Make("Plakon[4242]|RX|V2.10|1");
            if (!u.CheckManifest(ui)) {
                _exit(2);
            }
            if (beforeInstall) {
                beforeInstall();
            }
            _exit(u.Install(ui) ? 0 : 1);
        }
        int status = -1;
        waitpid(child, &status, 0);
        return status;
    }

    // Checks the manifest and, when agreed, installs; true when both happened and succeeded.
    bool Run(const std::string& manifest, RecordingUi& ui,
             const std::string& argument = "Plakon[4242]|RX|V2.10|1") {
        publisher.Publish(server, manifest);
        Updater u = Make(argument);
        return u.CheckManifest(ui) && u.Install(ui);
    }

    test::TempDir dir;
    fs::path prog;
    test::TestPublisher publisher;
    SodiumVerifier verifier;
    UpdaterConfig settings;  // waits, limits and the key for every Make
    HttpTestServer server;
    CurlHttpClient http;
    FakeProgram program;
};

TEST_F(UpdaterTest, UrlsFollowTheServerLayout) {
    Updater u = Make("Plakon[1]|RX|V2.10|0");
    EXPECT_EQ(u.ManifestUrl(), server.BaseUrl() + "RX/Update.txt");
    EXPECT_EQ(u.FileUrl("data/sub/x y.dll"), server.BaseUrl() + "RX/data/sub/x%20y.dll");
}

TEST_F(UpdaterTest, NewerVersionAsksAndFillsTheLists) {
    publisher.Publish(
        server,
        "V2.11\r\n[DEL]old.dll\r\n[add]Update\r\ndata/Template.docx\r\n\r\n[ADD]never.txt\r\n");
    RecordingUi ui(true);
    Updater u = Make("Plakon[4242]|RX|V2.10|1");
    EXPECT_TRUE(u.CheckManifest(ui));
    EXPECT_THAT(ui.questions, ElementsAre(" 提示|发现新版本，是否关闭当前程序进行升级？"));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_THAT(u.DeleteList(), ElementsAre("old.dll"));
    EXPECT_THAT(u.DownloadList(), ElementsAre("Update", "data/Template.docx"));
    EXPECT_EQ(u.DownloadCount(), 2);
    // Plain GETs that ask every cache to step aside: the manifest and its signature.
    EXPECT_THAT(server.Paths(), ElementsAre(kManifestPath, kManifestPath + ".sig"));
    EXPECT_THAT(server.Requests()[0], HasSubstr("GET /Update/RX/Update.txt HTTP/1.1"));
    EXPECT_THAT(server.Requests()[0], HasSubstr("Cache-Control: no-cache"));
    EXPECT_THAT(server.Requests()[0], HasSubstr("Pragma: no-cache"));
}

TEST_F(UpdaterTest, RefusedQuestionStopsAndChangesNothing) {
    Write(prog / "old.dll", "old");
    RecordingUi ui(false);
    EXPECT_FALSE(Run("V2.11\r\n[DEL]old.dll\r\nnew.dll\r\n", ui));
    EXPECT_EQ(ui.questions.size(), 1u);
    EXPECT_TRUE(program.calls.empty());
    EXPECT_THAT(Listing(prog), ElementsAre("old.dll"));
}

TEST_F(UpdaterTest, NoNewerVersion) {
    struct Case {
        const char* manifest;
        const char* argument;
        bool message;  // "already newest" shown
    };
    const Case cases[] = {
        {"V2.10\r\nx.dll\r\n", "Plakon[1]|RX|V2.10|0", true},
        {"v2.10\r\nx.dll\r\n", "Plakon[1]|RX|V2.10|0", true},   // letter case does not matter
        {"V2.10\r\nx.dll\r\n", "Plakon[1]|RX|V2.10|1", false},  // automatic: silent
        {"V2.9\r\nx.dll\r\n", "Plakon[1]|RX|V2.10|0", true},    // an older release
        {"V2.9\r\nx.dll\r\n", "Plakon[1]|RX|V2.10|1", false},
        {"V2.11", "Plakon[1]|RX|V2.10|0", true},  // no complete first line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.manifest) + " " + c.argument);
        publisher.Publish(server, c.manifest, false);
        RecordingUi ui;
        Updater u = Make(c.argument);
        EXPECT_FALSE(u.CheckManifest(ui));
        EXPECT_TRUE(ui.questions.empty());
        if (c.message) {
            EXPECT_THAT(ui.messages, ElementsAre(" 提示|当前已是最新版本，无需更新！"));
        } else {
            EXPECT_TRUE(ui.messages.empty());
        }
        EXPECT_TRUE(u.DownloadList().empty());
    }
}

TEST_F(UpdaterTest, EmptyVersionChecksNothing) {
    RecordingUi ui;
    Updater u = Make("Plakon[1]|RX||0");
    EXPECT_FALSE(u.CheckManifest(ui));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(UpdaterTest, UnreachableManifestReportsTheConnection) {
    // A 404 page, a server error, a dropped manifest and a port nobody listens on.
    server.Set("/Update/RX/Update.txt", HttpTestServer::Response{500, "V9.99\r\nx\r\n", {}});
    RecordingUi ui500;
    EXPECT_FALSE(Make("Plakon[1]|RX|V2.10|1").CheckManifest(ui500));
    EXPECT_THAT(ui500.messages, ElementsAre(" 提示|服务器连接失败，请检查网络是否正常！"));

    RecordingUi ui404;
    EXPECT_FALSE(Make("Plakon[1]|XX|V2.10|1").CheckManifest(ui404));
    EXPECT_THAT(ui404.messages, ElementsAre(" 提示|服务器连接失败，请检查网络是否正常！"));

    server.Set(kManifestPath, HttpTestServer::Response{200, "V2.11\r\nx.dll\r\ny.dll\r\n", 9});
    RecordingUi uiDrop;
    EXPECT_FALSE(Make("Plakon[1]|RX|V2.10|0").CheckManifest(uiDrop));
    EXPECT_THAT(uiDrop.messages, ElementsAre(" 提示|服务器连接失败，请检查网络是否正常！"));

    int deadPort = 0;
    {
        HttpTestServer gone;
        deadPort = gone.Port();
    }
    UpdaterConfig config = settings;
    config.args = ParseUpdateArgument("Plakon[1]|RX|V2.10|0");
    config.updaterDir = prog;
    config.baseUrl = "http://127.0.0.1:" + std::to_string(deadPort) + "/Update/";
    Updater u(config, http, program.Ops());
    RecordingUi uiDead;
    EXPECT_FALSE(u.CheckManifest(uiDead));
    EXPECT_THAT(uiDead.messages, ElementsAre(" 提示|服务器连接失败，请检查网络是否正常！"));
    EXPECT_TRUE(program.calls.empty());
}

TEST_F(UpdaterTest, UnsafeEntrySpoilsTheWholeReleaseBeforeAnythingHappens) {
    // Besides paths out of the directory: a part too long for any file system, two files under
    // one name, a deletion of a file just installed, and the list itself as a file.
    const std::string longPart = std::string(256, 'n') + "/x";
    // An entry that cannot be placed is named as such; the other rules say which they are.
    const auto cannotInstall = [](const std::string& entry) {
        return "提示|更新列表中的文件“" + entry + "”不能安装到程序目录中，已停止更新！";
    };
    const std::pair<std::string, std::string> cases[] = {
        {"../x", cannotInstall("../x")},
        {"/etc/x", cannotInstall("/etc/x")},
        {"data\\x", cannotInstall("data\\x")},
        {"D:/x", cannotInstall("D:/x")},
        {"[DEL]../../victim", cannotInstall("../../victim")},
        {longPart, cannotInstall(longPart)},
        {"good.txt.example",
         "提示|更新列表中的“good.txt”和“good.txt.example”都会安装为“good.txt”，已停止更新！"},
        {"[DEL]good.txt",
         "提示|更新列表中的“[DEL]good.txt”会删除本次安装的“good.txt”，已停止更新！"},
        {"Update.txt",
         "提示|更新列表中的“Update.txt”是更新列表或其签名本身，不能作为要下载的文件，已停止更新！"},
    };
    for (const auto& [bad, message] : cases) {
        SCOPED_TRACE(bad);
        Write(dir / "victim", "keep");
        RecordingUi ui;
        EXPECT_FALSE(Run("V2.11\r\ngood.txt\r\n" + bad + "\r\n", ui));
        // Trying again cannot help: the message names the entry and what is wrong with it.
        EXPECT_THAT(ui.messages, ElementsAre(message));
        EXPECT_TRUE(ui.questions.empty());
        EXPECT_TRUE(program.calls.empty());
        EXPECT_TRUE(Listing(prog).empty());
        EXPECT_EQ(Text(dir / "victim"), "keep");
    }
}

// The signature binds the product line: a release that the publisher signed for another line,
// served in this one's folder, is refused like a forged one.
TEST_F(UpdaterTest, ReleaseSignedForAnotherProductLineIsRefused) {
    server.Set("/Update/RX/readme.txt", "read me");
    for (const char* code : {"RX", "XY", "R", "RX\nV"}) {
        SCOPED_TRACE(code);
        publisher.Publish(server, "V2.11\r\nreadme.txt\r\n", true, code);
        RecordingUi ui;
        const bool offered = Make("Plakon[4242]|RX|V2.10|1").CheckManifest(ui);
        EXPECT_EQ(offered, std::string(code) == "RX");
        if (!offered) {
            EXPECT_THAT(ui.messages, ElementsAre("提示|更新文件校验失败，已停止更新！"));
            EXPECT_TRUE(ui.questions.empty());
        }
    }
    EXPECT_TRUE(program.calls.empty());
}

TEST_F(UpdaterTest, InstallsDownloadsDeletesAndRestarts) {
    server.Set("/Update/RX/Plakon.exe.bin", "new program");
    server.Set("/Update/RX/readme.txt", "read me");
    server.Set("/Update/RX/data/sub/x.dll", "library");
    server.Set("/Update/RX/data/Template.docx", "template");
    Write(prog / "old.dll", "old");
    Write(prog / "readme.txt", "old read me");
    RecordingUi ui;
    EXPECT_TRUE(
        Run("V2.11\r\n[DEL]old.dll\r\n[DEL]missing.dll\r\nPlakon.exe.bin\r\n"
            "[ADD]readme.txt\r\ndata/sub/x.dll\r\ndata/Template.docx\r\n",
            ui));
    EXPECT_EQ(Text(prog / "Plakon.exe"), "new program");
    EXPECT_EQ(Text(prog / "readme.txt"), "read me");
    EXPECT_EQ(Text(prog / "data" / "sub" / "x.dll"), "library");
    EXPECT_EQ(Text(prog / "data" / "Template.docx"), "template");
    EXPECT_THAT(Listing(prog), ElementsAre("Plakon.exe", "data", "data/Template.docx", "data/sub",
                                           "data/sub/x.dll", "readme.txt"));
    EXPECT_THAT(server.Paths(),
                ElementsAre(kManifestPath, kManifestPath + ".sig", "/Update/RX/Plakon.exe.bin",
                            "/Update/RX/readme.txt", "/Update/RX/data/sub/x.dll",
                            "/Update/RX/data/Template.docx"));
    EXPECT_THAT(ui.messages, ElementsAre("提示|更新成功！"));
    EXPECT_THAT(ui.statuses,
                ElementsAre("正在更新:Plakon.exe.bin...", "正在更新:readme.txt...",
                            "正在更新:data/sub/x.dll...", "正在更新:data/Template.docx...",
                            "更新成功！", "正在启动..."));
    // Asked to close first, then started again from the program directory.
    EXPECT_THAT(program.calls, ElementsAre("close 4242", "start " + (prog / "Plakon").string()));
    EXPECT_EQ(ui.progress.back(), 1000);
}

TEST_F(UpdaterTest, ProgressFollowsBlocksAndFiles) {
    // Four files: 512, 512, 1024 and 512 bytes, so every block boundary is a known position.
    server.Set("/Update/RX/a", std::string(512, 'a'));
    server.Set("/Update/RX/b", std::string(512, 'b'));
    server.Set("/Update/RX/c", std::string(1024, 'c'));
    server.Set("/Update/RX/d", std::string(512, 'd'));
    RecordingUi ui;
    ASSERT_TRUE(Run("V2.11\r\na\r\nb\r\nc\r\nd\r\n", ui));
    EXPECT_THAT(ui.progress, ElementsAre(250, 500, 625, 750, 1000));
    // 250 when the first file is complete, 625 half-way through the third.
    const auto at = [&](const std::string& e) {
        return std::find(ui.events.begin(), ui.events.end(), e) - ui.events.begin();
    };
    EXPECT_LT(at("progress 250"), at("status 正在更新:b..."));
    EXPECT_GT(at("progress 625"), at("status 正在更新:c..."));
    EXPECT_LT(at("progress 625"), at("status 正在更新:d..."));
    EXPECT_EQ(fs::file_size(prog / "c"), 1024u);
}

TEST_F(UpdaterTest, NothingToDownloadStillDeletesAndRestarts) {
    Write(prog / "old.dll", "old");
    RecordingUi ui;
    EXPECT_TRUE(Run("V2.11\r\n[DEL]old.dll\r\n", ui));
    EXPECT_FALSE(fs::exists(prog / "old.dll"));
    EXPECT_THAT(ui.messages, ElementsAre("提示|更新成功！"));
    EXPECT_EQ(program.calls.back(), "start " + (prog / "Plakon").string());
}

TEST_F(UpdaterTest, FailedDownloadLeavesTheInstalledFilesAndRestarts) {
    struct Case {
        const char* what;
        HttpTestServer::Response second;
    };
    const auto response = [](std::string body, std::optional<int64_t> length, bool endless) {
        HttpTestServer::Response r;
        r.body = std::move(body);
        r.contentLength = length;
        r.endless = endless;
        return r;
    };
    settings.maxFileBytes = 64 << 10;
    server.Set("/Update/RX/three.dll", "new three");  // only the second file fails
    const Case cases[] = {
        {"404 page", {404, "<html>Not Found</html>", {}}},
        {"server error", {500, "oops", {}}},
        {"dropped connection", {200, std::string(2000, 'n'), 700}},
        // A body that never ends would otherwise fill the disk while the program stays stopped.
        {"no length, no end", response("", -1, true)},
        {"longer than announced", response(std::string(8192, 'n'), 100, false)},
        {"above the limit", response(std::string((64 << 10) + 1, 'n'), std::nullopt, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(prog / "one.dll", "old one");
        Write(prog / "two.dll", "old two");
        Write(prog / "old.dll", "old");
        server.Set("/Update/RX/one.dll", "new one");
        server.Set("/Update/RX/two.dll", c.second);
        program = FakeProgram{};
        RecordingUi ui;
        EXPECT_FALSE(Run("V2.11\r\n[DEL]old.dll\r\none.dll\r\ntwo.dll\r\nthree.dll\r\n", ui));
        EXPECT_THAT(ui.messages, ElementsAre("提示|更新失败，请重试！"));
        // Nothing replaced, no error page saved, no temporary left, deletions not done.
        EXPECT_EQ(Text(prog / "one.dll"), "old one");
        EXPECT_EQ(Text(prog / "two.dll"), "old two");
        EXPECT_THAT(Listing(prog), ElementsAre("old.dll", "one.dll", "two.dll"));
        EXPECT_THAT(program.calls,
                    ElementsAre("close 4242", "start " + (prog / "Plakon").string()));
    }
}

TEST_F(UpdaterTest, FilesUpToTheLimitInstall) {
    settings.maxFileBytes = 4096;
    HttpTestServer::Response unannounced;
    unannounced.body = std::string(4096, 'u');
    unannounced.contentLength = -1;
    server.Set("/Update/RX/a.dll", std::string(4096, 'a'));
    server.Set("/Update/RX/u.dll", unannounced);
    RecordingUi ui;
    EXPECT_TRUE(Run("V2.11\r\na.dll\r\nu.dll\r\n", ui));
    EXPECT_EQ(Text(prog / "a.dll"), std::string(4096, 'a'));
    EXPECT_EQ(Text(prog / "u.dll"), std::string(4096, 'u'));
}

TEST_F(UpdaterTest, ConnectionLeftOpenAfterTheWholeBodyIsNoFailure) {
    // Some servers keep the connection although asked to close it; the body is what counts.
    http.stallSeconds = 1;
    HttpTestServer::Response open(200, "kept open");
    open.holdAfter = open.body.size();
    server.Set("/Update/RX/x.dll", open);
    RecordingUi ui;
    EXPECT_TRUE(Run("V2.11\r\nx.dll\r\n", ui));
    EXPECT_EQ(Text(prog / "x.dll"), "kept open");
}

TEST_F(UpdaterTest, DownloadsThatOutlastTheirTimeFail) {
    // The second file stops half-way and goes on only long after the installation's time.
    settings.downloadTime = std::chrono::milliseconds(300);
    Write(prog / "one.dll", "old one");
    Write(prog / "two.dll", "old two");
    HttpTestServer::Response held;
    held.body = std::string(2000, 'n');
    held.holdAfter = 1000;
    server.Set("/Update/RX/one.dll", "new one");
    server.Set("/Update/RX/two.dll", held);
    RecordingUi ui;
    EXPECT_FALSE(Run("V2.11\r\none.dll\r\ntwo.dll\r\n", ui));
    EXPECT_THAT(ui.messages, ElementsAre("提示|更新失败，请重试！"));
    EXPECT_THAT(Listing(prog), ElementsAre("one.dll", "two.dll"));
    EXPECT_EQ(Text(prog / "two.dll"), "old two");
    EXPECT_THAT(program.calls, ElementsAre("close 4242", "start " + (prog / "Plakon").string()));
}

TEST_F(UpdaterTest, LeftoversOfAKilledRunAreRemovedBeforeDownloading) {
    fs::create_directories(prog / "data");
    Write(prog / "Plakon", "old program");
    Write(prog / ".Plakon.~update-a1B2c3", "half a program");
    Write(prog / "data" / ".x.dll.~update-Zz09yY", "half a library");
    // The user's own hidden files stay, also those that merely look alike.
    Write(prog / ".Plakon.swp", "user");
    Write(prog / ".notes.~update-1234567", "user");
    Write(prog / ".~update-abcdef", "user");
    Write(prog / "data" / ".x.dll.a1B2c3", "user");
    server.Set("/Update/RX/Plakon", HttpTestServer::Response{404, "Not Found", {}});
    RecordingUi ui;
    EXPECT_FALSE(Run("V2.11\r\nPlakon\r\ndata/x.dll\r\n", ui));
    EXPECT_THAT(Listing(prog),
                ElementsAre(".Plakon.swp", ".notes.~update-1234567", ".~update-abcdef", "Plakon",
                            "data", "data/.x.dll.a1B2c3"));
    EXPECT_EQ(Text(prog / "Plakon"), "old program");
}

TEST_F(UpdaterTest, OversizedManifestIsNoManifest) {
    HttpTestServer::Response announced;
    announced.body = "V2.11\r\nx.dll\r\n" + std::string(kMaxManifestBytes, '\n');
    HttpTestServer::Response endless;
    endless.body = "V2.11\r\nx.dll\r\n";
    endless.contentLength = -1;
    endless.endless = true;
    const std::pair<const char*, HttpTestServer::Response> cases[] = {{"announced", announced},
                                                                      {"endless", endless}};
    for (const auto& [what, manifest] : cases) {
        SCOPED_TRACE(what);
        server.Set(kManifestPath, manifest);
        RecordingUi ui;
        EXPECT_FALSE(Make("Plakon[4242]|RX|V2.10|1").CheckManifest(ui));
        EXPECT_THAT(ui.messages, ElementsAre(" 提示|更新列表文件过大，不是有效的更新列表！"));
        EXPECT_TRUE(ui.questions.empty());
    }
    EXPECT_TRUE(program.calls.empty());
    EXPECT_TRUE(Listing(prog).empty());
}

// A file where a folder of the release goes, or a folder where a file goes, cannot be replaced
// by any retry: the release is refused, naming the entry, before the program is stopped.
TEST_F(UpdaterTest, SomethingInTheWayRefusesTheRelease) {
    struct Case {
        const char* entry;
        const char* inTheWay;  // a file, or with a trailing "/" a folder with a file in it
    };
    const Case cases[] = {
        {"data/x.dll", "data"},
        {"data/sub/x.dll", "data"},
        {"data/x.dll", "data/x.dll/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry + std::string(" ") + c.inTheWay);
        fs::remove_all(prog);
        fs::create_directories(prog);
        std::string way = c.inTheWay;
        if (way.ends_with('/')) {
            fs::create_directories(prog / way);
            way += "inside.txt";
        } else {
            fs::create_directories((prog / way).parent_path());
        }
        Write(prog / way, "keep");
        server.Set(std::string("/Update/RX/") + c.entry, "x");
        program = FakeProgram{};
        RecordingUi ui;
        EXPECT_FALSE(Run(std::string("V2.11\r\n") + c.entry + "\r\n", ui));
        EXPECT_THAT(ui.messages, ElementsAre(std::string("提示|更新列表中的文件“") + c.entry +
                                             "”不能安装到程序目录中，已停止更新！"));
        EXPECT_TRUE(ui.questions.empty());
        EXPECT_TRUE(program.calls.empty());
        EXPECT_EQ(Text(prog / way), "keep");
    }
}

TEST_F(UpdaterTest, PermissionsAreKeptOrGiven) {
    Write(prog / "keep.so", "old");
    fs::permissions(prog / "keep.so", fs::perms(0750));
    for (const char* name : {"keep.so", "Plakon", "Update", "notes.txt"}) {
        server.Set(std::string("/Update/RX/") + name, std::string("new ") + name);
    }
    RecordingUi ui;
    ASSERT_TRUE(Run("V2.11\r\nkeep.so\r\nPlakon\r\nUpdate\r\nnotes.txt\r\n", ui));
    const auto mode = [&](const char* name) {
        struct stat st {};
        ::stat((prog / name).c_str(), &st);
        return st.st_mode & 07777;
    };
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(mode("keep.so"), 0750u);
    EXPECT_EQ(mode("Plakon"), 0777u & ~mask);
    EXPECT_EQ(mode("Update"), 0777u & ~mask);
    EXPECT_EQ(mode("notes.txt"), 0666u & ~mask);
}

TEST_F(UpdaterTest, ClosingTheProgram) {
    struct Case {
        const char* what;
        const char* argument;
        FakeProgram program;
        std::vector<std::string> calls;  // before the restart
        bool message;
    };
    const auto with = [](auto change) {
        FakeProgram p;
        change(p);
        return p;
    };
    const auto stubborn = with([](FakeProgram& p) { p.stubborn = true; });
    const auto unstoppable = with([](FakeProgram& p) { p.stubborn = true, p.killable = false; });
    const auto gone = with([](FakeProgram& p) { p.running = false; });
    const auto other = with([](FakeProgram& p) { p.name = "bash"; });
    const std::vector<Case> cases = {
        {"polite close", "Plakon[4242]|RX|V2.10|1", {}, {"close 4242"}, false},
        {"found by name", "Plakon|RX|V2.10|1", {}, {"find Plakon", "close 4242"}, false},
        // Asked to close, it stays (at its save prompt, say): the user is asked to close it
        // before anything is forced.
        {"stubborn", "Plakon[4242]|RX|V2.10|1", stubborn, {"close 4242", "kill 4242"}, true},
        {"cannot be stopped",
         "Plakon[4242]|RX|V2.10|1",
         unstoppable,
         {"close 4242", "kill 4242"},
         true},
        // Nothing to close: the user is not asked to close what does not run.
        {"not running, no id", "Plakon|RX|V2.10|1", gone, {"find Plakon"}, false},
        {"ended already", "Plakon[4242]|RX|V2.10|1", gone, {}, false},
        {"id now of another program", "Plakon[4242]|RX|V2.10|1", other, {}, false},
    };
    server.Set("/Update/RX/x.dll", "x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program = c.program;
        fs::remove(prog / "x.dll");
        RecordingUi ui;
        // After the message the installation goes on.
        EXPECT_TRUE(Run("V2.11\r\nx.dll\r\n", ui, c.argument));
        auto expected = c.calls;
        expected.push_back("start " + (prog / "Plakon").string());
        EXPECT_EQ(program.calls, expected);
        if (c.message) {
            EXPECT_THAT(ui.messages, ElementsAre("提示|关闭程序失败，请手动关闭程序后再点击确定！",
                                                 "提示|更新成功！"));
            EXPECT_EQ(ui.icons.front(), MessageIcon::Exclamation);
        } else {
            EXPECT_THAT(ui.messages, ElementsAre("提示|更新成功！"));
        }
        EXPECT_EQ(Text(prog / "x.dll"), "x");
    }
}

}  // namespace
}  // namespace plakon::update

namespace plakon::update {
namespace {

// The program stayed open at its save prompt; the user answers it and closes the program by
// hand, then confirms the message: nothing is forced.
TEST_F(UpdaterTest, ProgramClosedByHandAfterTheMessageIsNotForced) {
    program.stubborn = true;
    RecordingUi ui;
    ui.onMessage = [&](const std::string& text) {
        if (text == "关闭程序失败，请手动关闭程序后再点击确定！")
            program.running = false;
    };
    Updater u = Make("Plakon[4242]|RX|V2.10|1");
    EXPECT_TRUE(u.CloseProgram(ui));
    EXPECT_THAT(program.calls, ElementsAre("close 4242"));
}

// A build without an update server: the start-up check asks nobody and says nothing; the
// about box's check says the server cannot be reached.
TEST_F(UpdaterTest, NoServerConfiguredIsSilentAtStart) {
    for (const char* argument : {"Plakon[1]|RX|V2.10|1", "Plakon[1]|RX|V2.10|0"}) {
        UpdaterConfig config = settings;
        config.args = ParseUpdateArgument(argument);
        config.updaterDir = prog;
        Updater u(config, http, program.Ops());
        RecordingUi ui(true);
        EXPECT_FALSE(u.CheckManifest(ui));
        if (config.args.automatic) {
            EXPECT_TRUE(ui.messages.empty());
        } else {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_THAT(ui.messages[0], HasSubstr("服务器连接失败，请检查网络是否正常！"));
        }
    }
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace plakon::update

namespace plakon::update {
namespace {

// One swap fails after others have succeeded (a folder made where a file goes while the user
// answered): every file swapped in before is put back, and a new file that replaced nothing is
// gone again.
TEST_F(UpdaterTest, FailedSwapPutsEveryReplacedFileBack) {
    Write(prog / "Template.docx", "old template");
    Write(prog / "Plakon", "old program");
    server.Set("/Update/RX/Template.docx", "new template");
    server.Set("/Update/RX/new.txt", "new");
    server.Set("/Update/RX/Plakon", "new program");
    server.Set("/Update/RX/sub", "a file for a folder");
    publisher.Publish(server, "V99\r\nTemplate.docx\r\nnew.txt\r\nPlakon\r\nsub\r\n");
    RecordingUi ui;
    Updater u = Make("Plakon[4242]|RX|V2.10|1");
    ASSERT_TRUE(u.CheckManifest(ui));
    fs::create_directories(prog / "sub");
    Write(prog / "sub" / "inside.txt", "keep");
    const auto before = Listing(prog);
    EXPECT_FALSE(u.Install(ui));
    EXPECT_THAT(ui.messages, ElementsAre("提示|更新失败，请重试！"));
    EXPECT_EQ(Text(prog / "Template.docx"), "old template");
    EXPECT_EQ(Text(prog / "Plakon"), "old program");
    EXPECT_EQ(Text(prog / "sub" / "inside.txt"), "keep");
    EXPECT_EQ(Listing(prog), before);  // no new file, no temporary, no kept-aside copy
    EXPECT_THAT(program.calls, ElementsAre("close 4242", "start " + (prog / "Plakon").string()));
}

// A file whose bytes differ from the signed checksum fails the update before anything is
// swapped, even when it is the last one; a file the manifest names without a checksum is
// refused before the program is stopped.
TEST_F(UpdaterTest, ChecksumsDecide) {
    Write(prog / "one.dll", "old one");
    Write(prog / "two.dll", "old two");
    server.Set("/Update/RX/one.dll", "new one");
    server.Set("/Update/RX/two.dll", "new two");
    publisher.Publish(server, "V2.11\r\none.dll\r\ntwo.dll\r\n");
    server.Set("/Update/RX/two.dll", "new twO");  // changed after signing
    RecordingUi ui;
    Updater u = Make("Plakon[4242]|RX|V2.10|1");
    ASSERT_TRUE(u.CheckManifest(ui));
    EXPECT_FALSE(u.Install(ui));
    EXPECT_THAT(ui.messages, ElementsAre("提示|更新文件校验失败，已停止更新！"));
    EXPECT_THAT(Listing(prog), ElementsAre("one.dll", "two.dll"));
    EXPECT_EQ(Text(prog / "one.dll"), "old one");
    EXPECT_THAT(program.calls, ElementsAre("close 4242", "start " + (prog / "Plakon").string()));

    // The hash section lists one file only; a malformed line spoils it all.
    const std::string hashOfOne = Sha256Hex("new one");
    for (const std::string& section :
         {"SHA256 " + hashOfOne + " one.dll\r\n",
          "SHA256 " + hashOfOne + " one.dll\r\nSHA256 xyz two.dll\r\n",
          "SHA256 " + hashOfOne + " one.dll\r\nSHA256 " + hashOfOne + " one.dll\r\n" + "SHA256 " +
              Sha256Hex("new two") + " two.dll\r\n"}) {
        SCOPED_TRACE(section);
        server.Set("/Update/RX/two.dll", "new two");
        publisher.Publish(server, "V2.11\r\none.dll\r\ntwo.dll\r\n\r\n" + section, false);
        program = FakeProgram{};
        RecordingUi refused;
        EXPECT_FALSE(Make("Plakon[4242]|RX|V2.10|1").CheckManifest(refused));
        EXPECT_THAT(refused.messages, ElementsAre("提示|更新文件校验失败，已停止更新！"));
        EXPECT_TRUE(refused.questions.empty());
        EXPECT_TRUE(program.calls.empty());
    }
}

// One update may not take more than its allowance: the configured total, or the free space
// less a margin. A file announced beyond what is left fails before it is written.
TEST_F(UpdaterTest, TotalOfOneUpdateIsBounded) {
    struct Case {
        const char* what;
        int64_t total;
        int64_t margin;
        bool installs;
    };
    const Case cases[] = {
        {"within the total", 8192, 0, true},
        {"beyond the total", 8191, 0, false},
        {"beyond the free space", kMaxUpdateBytes, std::numeric_limits<int64_t>::max() / 2, false},
    };
    server.Set("/Update/RX/a.dll", std::string(4096, 'a'));
    server.Set("/Update/RX/b.dll", std::string(4096, 'b'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(prog);
        fs::create_directories(prog);
        settings.maxUpdateBytes = c.total;
        settings.freeSpaceMargin = c.margin;
        program = FakeProgram{};
        RecordingUi ui;
        EXPECT_EQ(Run("V2.11\r\na.dll\r\nb.dll\r\n", ui), c.installs);
        if (c.installs) {
            EXPECT_THAT(Listing(prog), ElementsAre("a.dll", "b.dll"));
        } else {
            EXPECT_THAT(ui.messages, ElementsAre("提示|更新失败，请重试！"));
            EXPECT_TRUE(Listing(prog).empty());
        }
    }
}

// A release that leaves the program reporting its old version (the publisher forgot to
// change it, or the release changes other files only) is installed once, not at every start.
// The record belongs to the program file it was written for.
TEST_F(UpdaterTest, InstalledReleaseIsNotOfferedAgain) {
    Write(prog / "Plakon", "program that says V2.10");
    server.Set("/Update/RX/readme.txt", "read me");
    RecordingUi first;
    ASSERT_TRUE(Run("V2.11\r\nreadme.txt\r\n", first));

    // The program, started again, still says V2.10.
    RecordingUi second;
    EXPECT_FALSE(Make("Plakon[4242]|RX|V2.10|0").CheckManifest(second));
    EXPECT_THAT(second.messages, ElementsAre(" 提示|当前已是最新版本，无需更新！"));
    EXPECT_TRUE(second.questions.empty());

    // A newer release is offered as usual.
    publisher.Publish(server, "V2.12\r\nreadme.txt\r\n");
    RecordingUi newer;
    EXPECT_TRUE(Make("Plakon[4242]|RX|V2.10|0").CheckManifest(newer));

    // Another program file (put back by hand, say) reports its own version again.
    publisher.Publish(server, "V2.11\r\nreadme.txt\r\n");
    Write(prog / "Plakon", "another program");
    RecordingUi other;
    EXPECT_TRUE(Make("Plakon[4242]|RX|V2.10|0").CheckManifest(other));
}

// A FIFO in the place of the installed-release record is no record: the check goes on at
// once with the program's own version instead of waiting for a writer that never comes.
TEST_F(UpdaterTest, ARecordThatIsNoRegularFileIsNoRecord) {
    Write(prog / "Plakon", "program that says V2.10");
    const fs::path record = prog / kInstalledRecordName;
    ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
    publisher.Publish(server, "V2.11\r\nreadme.txt\r\n");
    RecordingUi ui(true);
    auto checked = std::async(std::launch::async,
                              [&] { return Make("Plakon[4242]|RX|V2.10|0").CheckManifest(ui); });
    const bool done = checked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the record was waited on";
    if (!done) {
        // A writer that comes and goes ends the wait, so that the test itself can end.
        const int fd = ::open(record.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(fd);
    }
    EXPECT_TRUE(checked.get());
    EXPECT_THAT(ui.questions, ElementsAre(" 提示|发现新版本，是否关闭当前程序进行升级？"));
}

TEST(ReleaseSignature, OnlyTheExactBytesSignedByTheKeyMatch) {
    const auto keys = *NewReleaseKeyPair();
    const auto otherKeys = *NewReleaseKeyPair();
    const std::string text = "V2.11\r\nPlakon\r\n";
    const std::string sig = *SignRelease(text, keys.secretKey);
    EXPECT_EQ(*PublicKeyOf(keys.secretKey), keys.publicKey);
    SodiumVerifier v;
    EXPECT_TRUE(v.Verify(text, sig, keys.publicKey));
    EXPECT_TRUE(v.Verify(text, " " + sig + "\r\n", "\t" + keys.publicKey + "\n"));
    struct Case {
        const char* what;
        std::string text, sig, key;
    };
    std::string flipped = sig;
    flipped[3] = flipped[3] == 'A' ? 'B' : 'A';
    const Case refused[] = {
        {"other text", text + " ", sig, keys.publicKey},
        {"other key", text, sig, otherKeys.publicKey},
        {"changed signature", text, flipped, keys.publicKey},
        {"empty signature", text, "", keys.publicKey},
        {"no key", text, sig, ""},
        {"secret key as public key", text, sig, keys.secretKey},
        {"garbage after the signature", text, sig + "AAAA", keys.publicKey},
        {"not base64", text, std::string(88, '!'), keys.publicKey},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(v.Verify(c.text, c.sig, c.key));
    }
    EXPECT_EQ(SignRelease(text, keys.publicKey), std::nullopt);
    // A secret key whose public half is not its own signs nothing.
    const std::string mixed = keys.secretKey.substr(0, 40) + otherKeys.secretKey.substr(40);
    EXPECT_EQ(SignRelease(text, mixed), std::nullopt);
    EXPECT_EQ(PublicKeyOf(mixed), std::nullopt);
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace plakon::update

namespace plakon::update {
namespace {

// An installed copy the user may not change: once the user agreed, the installation goes to a
// run of the updater with an administrator's rights, which finds the update lock free; the
// program it stopped is started again by the user's run. Where no such run can be had, or it
// cannot change the folder either, the user learns what to do and nothing is stopped.
TEST_F(UpdaterTest, ReadOnlyFolderLeavesTheInstallationToAnAdministrator) {
    server.Set("/Update/RX/x.dll", "x");
    publisher.Publish(server, "V2.11\r\nx.dll\r\n");
    const std::string argument = "Plakon[4242]|RX|V2.10|0";
    const std::string run = "administrator " + (prog / "Update").string() + " " + argument + " " +
                            kAdministratorRunFlag;
    const std::string restart = "start " + (prog / "Plakon").string();
    const std::string folder = "提示|程序目录“" + prog.string();
    struct Case {
        const char* what;
        std::optional<int> status;  // of the administrator's run
        bool stops;                 // the program
        int result;
        std::vector<std::string> calls;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"installed", 0, true, 0, {run, restart}, {}},
        {"failed once the program was stopped", 1, true, 1, {run, restart}, {}},
        {"refused before the program was stopped", 1, false, 1, {run}, {}},
        {"declined, or no such run on this system",
         std::nullopt,
         false,
         1,
         {run},
         {folder + text::kNeedsAdministrator}},
        {"the folder is read-only for an administrator too",
         kExitFolderNotWritable,
         false,
         1,
         {run},
         {folder + text::kFolderReadOnlySuffix}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program = FakeProgram();
        program.administratorStatus = c.status;
        bool lockFree = false;
        program.asAdministrator = [&] {
            FileLock lock;
            lockFree = lock.TryLock(prog / kUpdateLockName) == FileLock::State::Held;
            program.running = !c.stops;
        };
        RecordingUi ui;
        Updater u = Make(argument);
        ASSERT_TRUE(u.CheckManifest(ui));
        EXPECT_EQ(u.InstallAsAdministrator(ui, prog / "Update", argument), c.result);
        EXPECT_TRUE(lockFree);
        EXPECT_EQ(program.calls, c.calls);
        EXPECT_EQ(ui.messages, c.messages);
        EXPECT_FALSE(fs::exists(prog / "x.dll"));
    }

    // The administrator's run: the user agreed already, and the program is left to the user's
    // run to start.
    settings.agreed = true;
    settings.restart = false;
    program = FakeProgram();
    RecordingUi ui;
    Updater u = Make(argument);
    ASSERT_TRUE(u.CheckManifest(ui));
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_TRUE(u.Install(ui));
    EXPECT_EQ(Text(prog / "x.dll"), "x");
    EXPECT_THAT(program.calls, ElementsAre("close 4242"));

    // A cut-off update that the user cannot finish or undo in such a folder is left to the
    // administrator's run, rather than refusing every update until then.
    Write(prog / kJournalName, "plakon-swap 1\nphase forward\nfile\tcut off\n");
    publisher.Publish(server, "V2.12\r\nx.dll\r\n");
    settings.agreed = false;
    settings.restart = true;
    settings.folderReadOnly = true;
    RecordingUi readOnly;
    Updater check = Make(argument);
    EXPECT_TRUE(check.CheckManifest(readOnly));
    EXPECT_EQ(readOnly.questions.size(), 1u);
    EXPECT_TRUE(fs::exists(prog / kJournalName));
}

// Two updates at once (the start-up check and the about box, both answered yes) would stop and
// start the program against each other: the second is refused before it asks or fetches
// anything, silently at start, with a message when the user asked.
TEST_F(UpdaterTest, OneUpdateAtATime) {
    server.Set("/Update/RX/x.dll", "x");
    publisher.Publish(server, "V2.11\r\nx.dll\r\n");
    RecordingUi firstUi;
    Updater first = Make("Plakon[4242]|RX|V2.10|1");
    ASSERT_TRUE(first.CheckManifest(firstUi));
    const size_t requests = server.Requests().size();
    for (const char* argument : {"Plakon[4242]|RX|V2.10|0", "Plakon[4242]|RX|V2.10|1"}) {
        SCOPED_TRACE(argument);
        RecordingUi ui;
        Updater second = Make(argument);
        EXPECT_FALSE(second.CheckManifest(ui));
        EXPECT_TRUE(second.CheckFailed());
        if (second.Config().args.automatic) {
            EXPECT_TRUE(ui.messages.empty());
        } else {
            EXPECT_THAT(ui.messages,
                        ElementsAre("提示|另一个更新程序正在运行，请等待它结束后再更新！"));
        }
        EXPECT_TRUE(ui.questions.empty());
    }
    EXPECT_EQ(server.Requests().size(), requests);
    EXPECT_TRUE(program.calls.empty());
    EXPECT_TRUE(first.Install(firstUi));
    EXPECT_EQ(Text(prog / "x.dll"), "x");
}

// The files of the program folder and their contents, the lock and the installed-version
// record aside, and downloads that never took a file's place unless asked for (the next
// update removes them).
std::map<std::string, std::string> Contents(const fs::path& dir, bool leftovers = true) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        if (name != kUpdateLockName && name != kInstalledRecordName &&
            (leftovers || !IsDownloadLeftover(e.path().filename().string()))) {
            files[name] = e.is_directory() ? "<folder>" : Text(e.path());
        }
    }
    return files;
}

// A kill -9 at every change the installation makes while it swaps a three-file release in
// (and, when one file cannot take its place, while it puts the old ones back), followed by the
// program's next start or the next update, whose own download fails: the program runs, and
// the folder holds the old release or the new one, whole.
TEST_F(UpdaterTest, KillAtEveryStepOfTheSwapLeavesOneWholeRelease) {
    const std::string oldProgram = "#!/bin/sh\nexit 3\n";
    const std::string newProgram = "#!/bin/sh\nexit 4\n";
    server.Set("/Update/RX/Plakon", newProgram);
    server.Set("/Update/RX/Update", "new updater");
    server.Set("/Update/RX/lib.dat", "new library");
    server.Set("/Update/RX/sub", "a file where a folder stands");
    server.Set("/Update/RX/missing.dat", HttpTestServer::Response{404, "Not Found", {}});
    const auto installOld = [&] {
        fs::remove_all(prog);
        fs::create_directories(prog);
        Write(prog / "Plakon", oldProgram);
        fs::permissions(prog / "Plakon", fs::perms(0755));
        Write(prog / "Update", "old updater");
        Write(prog / "lib.dat", "old library");
        Write(prog / "old.dll", "old");
    };
    // Made while the user answered, where the last file of the release goes.
    const auto folderInTheWay = [&] {
        fs::create_directories(prog / "sub");
        Write(prog / "sub" / "inside.txt", "keep");
    };
    struct Case {
        const char* what;
        const char* manifest;
        bool installs;
    };
    const Case cases[] = {
        {"finished", "V2.11\r\n[DEL]old.dll\r\nPlakon\r\nUpdate\r\nlib.dat\r\n", true},
        {"undone", "V2.11\r\n[DEL]old.dll\r\nPlakon\r\nUpdate\r\nlib.dat\r\nsub\r\n", false},
    };
    for (const auto& c : cases) {
        installOld();
        if (!c.installs) {
            folderInTheWay();
        }
        const auto oldRelease = Contents(prog);
        auto newRelease = oldRelease;
        newRelease.erase("old.dll");
        newRelease["Plakon"] = newProgram;
        newRelease["Update"] = "new updater";
        newRelease["lib.dat"] = "new library";
        for (const char* next : {"program start", "next update"}) {
            int kills = 0;
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(c.what) + ", then " + next + ", kill at step " +
                             std::to_string(n));
                installOld();
                publisher.Publish(server, c.manifest);
                const int status =
                    InstallKilledAt(n, c.installs ? std::function<void()>() : folderInTheWay);
                const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
                if (!killed) {
                    // More steps than the swap takes: it ran to its end.
                    ASSERT_TRUE(WIFEXITED(status));
                    EXPECT_EQ(WEXITSTATUS(status), c.installs ? 0 : 1);
                    EXPECT_EQ(Contents(prog), c.installs ? newRelease : oldRelease);
                    break;
                }
                ++kills;
                if (std::string(next) == "program start") {
                    RecoverAtProgramStart(prog);
                } else {
                    publisher.Publish(server, "V2.12\r\nmissing.dat\r\n");
                    program = FakeProgram{};
                    RecordingUi ui;
                    Updater u = Make("Plakon[4242]|RX|V2.10|1");
                    if (u.CheckManifest(ui)) {
                        EXPECT_FALSE(u.Install(ui));
                    }
                }
                const auto now = Contents(prog, std::string(next) == "next update");
                const bool isNew = now == newRelease;
                EXPECT_TRUE(isNew || now == oldRelease);
                if (!c.installs) {
                    EXPECT_FALSE(isNew);
                }
                // The program runs, and it is the one of the release the folder holds.
                EXPECT_EQ(RunProgram(prog / "Plakon"), isNew ? 4 : 3);
                EXPECT_EQ(fs::exists(prog / kInstalledRecordName), isNew);
            }
            EXPECT_GE(kills, 8);
        }
    }
}

// The program's start leaves a cut-off update to the updater that holds the lock (it may be
// the one that is swapping), and finishes it once none does.
TEST_F(UpdaterTest, ProgramStartLeavesTheJournalToARunningUpdate) {
    Write(prog / "Plakon", "program");
    Write(prog / "a.dll", "old a");
    Write(prog / "b.dll", "old b");
    server.Set("/Update/RX/a.dll", "new a");
    server.Set("/Update/RX/b.dll", "new b");
    publisher.Publish(server, "V2.11\r\na.dll\r\nb.dll\r\n");
    // Killed after the journal, the first file's second name and its rename.
    ASSERT_TRUE(WIFSIGNALED(InstallKilledAt(4)));
    ASSERT_EQ(Text(prog / "a.dll"), "new a");
    ASSERT_EQ(Text(prog / "b.dll"), "old b");
    {
        FileLock running;
        ASSERT_EQ(running.TryLock(prog / kUpdateLockName), FileLock::State::Held);
        EXPECT_EQ(RecoverAtProgramStart(prog), Recovery::None);
        EXPECT_TRUE(fs::exists(prog / kJournalName));
        EXPECT_EQ(Text(prog / "b.dll"), "old b");
    }
    EXPECT_EQ(RecoverAtProgramStart(prog), Recovery::Completed);
    EXPECT_THAT(Listing(prog), ElementsAre("Plakon", "a.dll", "b.dll", kInstalledRecordName));
    EXPECT_EQ(Text(prog / "b.dll"), "new b");
    // Nothing to do at the next start, and no lock file is made for it.
    fs::remove(prog / kUpdateLockName);
    EXPECT_EQ(RecoverAtProgramStart(prog), Recovery::None);
    EXPECT_FALSE(fs::exists(prog / kUpdateLockName));
}

}  // namespace
}  // namespace plakon::update
