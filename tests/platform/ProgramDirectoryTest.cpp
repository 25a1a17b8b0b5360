#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>
#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#endif

#include "platform/ProgramDirectory.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

namespace plakon {
namespace {

namespace fs = std::filesystem;

// An installed copy lies in a folder its users may not write: their files go to their own
// data folder. A portable copy in a folder they may write keeps its files beside itself.
// Run as an unprivileged user, since root may write into any folder.
TEST(WritableDirectory, AnInstalledCopyKeepsItsFilesInTheUsersDataFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork, setuid and POSIX folder permissions";
#else
    test::TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    fs::create_directories(dir / "usr" / "lib" / "plakon");
    fs::create_directory(dir / "portable");
    chmod((dir / "portable").c_str(), 0777);
    fs::create_directory(dir / "home");
    [[maybe_unused]] int owned = chown((dir / "home").c_str(), 65534, 65534);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        setenv("XDG_DATA_HOME", (dir / "home" / "data").c_str(), 1);
        const auto installed = WritableDirectory(dir / "usr" / "lib" / "plakon");
        const auto portable = WritableDirectory(dir / "portable");
        const bool ok =
            installed && *installed == dir / "home" / "data" / "Plakon" &&
            fs::is_directory(*installed) &&
            (fs::status(*installed).permissions() & fs::perms::all) == fs::perms::owner_all &&
            portable && *portable == dir / "portable";
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not become an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

#ifdef _WIN32
// A copy the installer put in place (its uninstaller beside the programs) keeps each user's
// files in %LOCALAPPDATA%\Plakon although its folder can be written here (an administrator,
// or wine); a copy without one is portable and keeps them beside itself.
TEST(WritableDirectory, AnInstalledCopyOnWindowsUsesTheUsersLocalAppData) {
    test::TempDir dir;
    const fs::path installed = dir / "Program Files" / "Plakon";
    fs::create_directories(installed);
    test::WriteAll(installed / "Uninstall.exe", {'M', 'Z'});
    fs::create_directory(dir / "portable");
    const wchar_t* saved = _wgetenv(L"LOCALAPPDATA");
    const std::wstring savedValue = saved ? saved : L"";
    _wputenv_s(L"LOCALAPPDATA", (dir / "AppData" / "Local").c_str());
    const auto forInstalled = WritableDirectory(installed);
    const auto forPortable = WritableDirectory(dir / "portable");
    _wputenv_s(L"LOCALAPPDATA", savedValue.c_str());

    ASSERT_TRUE(forInstalled) << forInstalled.ErrorMessage();
    EXPECT_EQ(*forInstalled, dir / "AppData" / "Local" / "Plakon");
    EXPECT_TRUE(fs::is_directory(*forInstalled));
    ASSERT_TRUE(forPortable) << forPortable.ErrorMessage();
    EXPECT_EQ(*forPortable, dir / "portable");
}
#endif

TEST(ProgramDirectory, IsTheFolderOfTheRunningExecutable) {
    const fs::path exe = ExecutablePath();
    EXPECT_EQ(exe.stem(), "platform_tests");
    EXPECT_TRUE(fs::is_regular_file(exe));
    EXPECT_EQ(ProgramDirectory(), exe.parent_path());
    test::TempDir dir;
    EXPECT_EQ(*WritableDirectory(dir.Path()), dir.Path());
}

#ifndef _WIN32
// Without HOME (a service, su without a login), or with one that names no folder, the home
// folder comes from the user database rather than from the current or a shared folder.
TEST(UserDataDirectory, TakesTheHomeFolderFromTheUserDatabaseWhenHOMEIsUnusable) {
    const passwd* user = getpwuid(geteuid());
    if (!user || user->pw_dir[0] != '/') {
        GTEST_SKIP() << "the running user has no home folder in the user database";
    }
    const fs::path expected = fs::path(user->pw_dir) / ".local" / "share" / "Plakon";
    const char* savedHome = std::getenv("HOME");
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const std::string home = savedHome ? savedHome : "";
    const std::string xdg = savedXdg ? savedXdg : "";
    struct Case {
        const char* home;  // nullptr: unset
        const char* xdg;
    };
    for (const Case& c : {Case{nullptr, nullptr}, Case{"", nullptr}, Case{"relative", nullptr},
                          Case{nullptr, "relative/data"}}) {
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(UserDataDirectory(), expected) << "HOME=" << (c.home ? c.home : "(unset)")
                                                 << " XDG_DATA_HOME=" << (c.xdg ? c.xdg : "");
    }
    savedHome ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
    savedXdg ? setenv("XDG_DATA_HOME", xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
}

// A user without any home folder gets an error, never a folder every user shares (such as
// /tmp/.local/share/Plakon, which another user could make first, with links of theirs in it).
TEST(WritableDirectory, AnInstalledCopyWithoutAHomeFolderUsesNoSharedFolder) {
    if (!test::CanBecomeOtherUsers()) {
        GTEST_SKIP() << "needs root to act as a user the user database does not know";
    }
    test::TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    fs::create_directories(dir / "usr" / "lib" / "plakon");
    const auto outcome = test::RunAs({test::kAlice, test::kAlice, {}}, [&] {
        unsetenv("HOME");
        unsetenv("XDG_DATA_HOME");
        auto found = WritableDirectory(dir / "usr" / "lib" / "plakon");
        return found ? "used " + found->string() : found.ErrorMessage();
    });
    ASSERT_TRUE(outcome.becameUser);
    EXPECT_EQ(outcome.answer, "找不到用户的主文件夹，无法确定数据文件夹。");
}

// The data folder is the user's alone, or it is not used: another user must not be able to
// put links or files where the program keeps its working copy, nor read Pile.ini.
TEST(PrivateDirectory, IsTheUsersAloneOrRefused) {
    if (!test::CanBecomeOtherUsers()) {
        GTEST_SKIP() << "needs root to prepare folders of other users";
    }
    using test::kAlice;
    using test::kBob;
    struct Case {
        const char* what;
        const char* path;  // the data folder, under the test's folder
        // The folders made before, each with its owner and mode; a folder named "->x" is a link
        // to x.
        std::vector<std::tuple<const char*, uid_t, unsigned>> made;
        const char* refusal;  // nullptr: used, and its user's alone
    };
    const Case cases[] = {
        {"missing: made", "a/Plakon", {{"a", kAlice, 0755}}, nullptr},
        {"alice's, open to all: narrowed",
         "a/Plakon",
         {{"a", kAlice, 0755}, {"a/Plakon", kAlice, 0777}},
         nullptr},
        {"under a sticky folder like /tmp", "t/Plakon", {{"t", 0, 01777}}, nullptr},
        {"a link to a folder of alice's",
         "a/Plakon",
         {{"a", kAlice, 0755}, {"a/real", kAlice, 0700}, {"a/Plakon->real", kAlice, 0}},
         nullptr},
        {"bob's folder",
         "a/Plakon",
         {{"a", kAlice, 0755}, {"a/Plakon", kBob, 0700}},
         "它属于另一个用户"},
        {"under a folder bob made first in /tmp",
         "t/.local/share/Plakon",
         {{"t", 0, 01777}, {"t/.local", kBob, 0777}},
         "属于另一个用户"},
        {"under a folder anyone may change",
         "w/Plakon",
         {{"w", 0, 0777}},
         "其他用户可以改动上级文件夹"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        chmod(dir.Path().c_str(), 0755);
        for (const auto& [name, owner, mode] : c.made) {
            const std::string text = name;
            const auto arrow = text.find("->");
            if (arrow != std::string::npos) {
                fs::create_directory_symlink(text.substr(arrow + 2), dir / text.substr(0, arrow));
                ASSERT_EQ(lchown((dir / text.substr(0, arrow)).c_str(), owner, owner), 0);
                continue;
            }
            fs::create_directory(dir / name);
            ASSERT_EQ(chown((dir / name).c_str(), owner, owner), 0);
            ASSERT_EQ(chmod((dir / name).c_str(), mode), 0);
        }
        const auto outcome = test::RunAs({kAlice, kAlice, {}}, [&] {
            auto ready = PrivateDirectory(dir / c.path);
            if (!ready) {
                return ready.ErrorMessage();
            }
            struct stat st {};
            stat(ready->c_str(), &st);
            const bool alone = st.st_uid == kAlice && (st.st_mode & 07777) == 0700;
            return std::string(alone ? "alice's alone: " : "not alice's alone: ") + ready->string();
        });
        ASSERT_TRUE(outcome.becameUser);
        if (c.refusal) {
            EXPECT_NE(outcome.answer.find(c.refusal), std::string::npos) << outcome.answer;
            EXPECT_NE(outcome.answer.find((dir / c.path).string()), std::string::npos)
                << "the message names the folder";
        } else {
            EXPECT_EQ(outcome.answer, "alice's alone: " + fs::canonical(dir / c.path).string());
        }
    }
}

// Two users of the user database, neither root, by number: `alone`, whose own group holds no
// one else (as daemon's does on Debian), and `other`, in a group of its own that is not alone's.
struct DatabaseUser {
    uid_t uid;
    gid_t gid;
};
struct DatabaseUsers {
    DatabaseUser alone, other;
};
std::optional<DatabaseUsers> FindDatabaseUsers() {
    std::vector<DatabaseUser> users;
    setpwent();
    while (const passwd* p = getpwent()) {
        if (p->pw_uid != 0) {
            users.push_back({p->pw_uid, p->pw_gid});
        }
    }
    endpwent();
    auto privateGroup = [&](const DatabaseUser& u) {
        const group* g = getgrgid(u.gid);
        if (!g || (g->gr_mem && g->gr_mem[0])) {
            return false;
        }
        return std::none_of(users.begin(), users.end(), [&](const DatabaseUser& v) {
            return v.uid != u.uid && v.gid == u.gid;
        });
    };
    for (const DatabaseUser& u : users) {
        for (const DatabaseUser& v : users) {
            if (privateGroup(u) && v.uid != u.uid && v.gid != u.gid && v.gid != 0) {
                return DatabaseUsers{u, v};
            }
        }
    }
    return std::nullopt;
}

// A folder above the data folder that is the user's own, and that its group may change, is
// used only when that group holds the user alone, as a group made for each user does.
TEST(PrivateDirectory, AFolderAboveThatItsGroupMayChangeCountsTheGroupsMembers) {
    if (!test::CanBecomeOtherUsers()) {
        GTEST_SKIP() << "needs root to prepare folders of other users";
    }
    const auto found = FindDatabaseUsers();
    if (!found) {
        GTEST_SKIP() << "the user database holds no user with a group of their own";
    }
    const DatabaseUser& user = found->alone;
    const struct {
        const char* what;
        gid_t group;
        bool used;
    } cases[] = {
        {"the user's own group, holding the user alone", user.gid, true},
        {"another user's group", found->other.gid, false},
        {"a group the database does not know", test::kTeam, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        chmod(dir.Path().c_str(), 0755);
        fs::create_directory(dir / "a");
        ASSERT_EQ(chown((dir / "a").c_str(), user.uid, c.group), 0);
        ASSERT_EQ(chmod((dir / "a").c_str(), 0775), 0);
        const auto outcome = test::RunAs({user.uid, user.gid, {}}, [&] {
            auto ready = PrivateDirectory(dir / "a" / "Plakon");
            return ready ? std::string("used") : ready.ErrorMessage();
        });
        ASSERT_TRUE(outcome.becameUser);
        if (c.used) {
            EXPECT_EQ(outcome.answer, "used");
        } else {
            EXPECT_EQ(outcome.answer, "无法使用数据文件夹 " + (dir / "a" / "Plakon").string() +
                                          "：其他用户可以改动上级文件夹 " + (dir / "a").string() +
                                          "。");
        }
    }
}
#endif

}  // namespace
}  // namespace plakon
