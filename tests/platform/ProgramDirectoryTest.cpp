#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>

#include "platform/ProgramDirectory.h"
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
    chmod((dir / "home").c_str(), 0777);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        setenv("XDG_DATA_HOME", (dir / "home" / "data").c_str(), 1);
        const fs::path installed = WritableDirectory(dir / "usr" / "lib" / "plakon");
        const fs::path portable = WritableDirectory(dir / "portable");
        const bool ok = installed == dir / "home" / "data" / "Plakon" &&
                        fs::is_directory(installed) && portable == dir / "portable";
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not become an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(ProgramDirectory, IsTheFolderOfTheRunningExecutable) {
    const fs::path exe = ExecutablePath();
    EXPECT_EQ(exe.stem(), "platform_tests");
    EXPECT_TRUE(fs::is_regular_file(exe));
    EXPECT_EQ(ProgramDirectory(), exe.parent_path());
    test::TempDir dir;
    EXPECT_EQ(WritableDirectory(dir.Path()), dir.Path());
}

}  // namespace
}  // namespace plakon
