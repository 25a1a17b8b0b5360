#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/BinaryFile.h"
#include "support/TempDir.h"

namespace plakon {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

TEST(BinaryFile, PositionedWritesLeaveGapsZeroAndReportShortReads) {
    TempDir dir;
    auto file = BinaryFile::Open(dir / "f", BinaryFile::Mode::Create);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->WriteAt(10, "xy", 2));
    EXPECT_EQ(file->Size(), 12);
    char buf[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(file->ReadAt(0, buf, 4), 4u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(file->ReadAt(8, buf, 8), 4u);
    EXPECT_FALSE(file->ReadExact(8, buf, 8));
    EXPECT_EQ(file->ReadAt(100, buf, 8), 0u);
    EXPECT_EQ(file->ReadAt(-1, buf, 8), 0u);
}

TEST(BinaryFile, ModesKeepOrTruncateContent) {
    TempDir dir;
    WriteAll(dir / "f", {1, 2, 3});
    EXPECT_FALSE(BinaryFile::Open(dir / "missing", BinaryFile::Mode::Read));
    EXPECT_FALSE(BinaryFile::Open(dir / "missing", BinaryFile::Mode::ReadWrite));
    EXPECT_FALSE(BinaryFile::Open(dir.Path(), BinaryFile::Mode::Read)) << "a folder is not a file";
    {
        auto f = BinaryFile::Open(dir / "f", BinaryFile::Mode::OpenOrCreate);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Size(), 3);
    }
    {
        auto f = BinaryFile::Open(dir / "f", BinaryFile::Mode::Create);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Size(), 0);
    }
    auto ro = BinaryFile::Open(dir / "f", BinaryFile::Mode::Read);
    ASSERT_TRUE(ro);
    EXPECT_FALSE(ro->WriteAt(0, "x", 1));
}

TEST(ReplaceFile, CopiesOverTheTargetKeepingItsPermissions) {
    TempDir dir;
    WriteAll(dir / "src", {9, 8, 7, 6});
    WriteAll(dir / "dst", {1});
#ifndef _WIN32
    chmod((dir / "dst").c_str(), 0640);
#endif
    ASSERT_TRUE(ReplaceFile(dir / "src", dir / "dst"));
    EXPECT_EQ(ReadAll(dir / "dst"), (std::vector<unsigned char>{9, 8, 7, 6}));
#ifndef _WIN32  // Windows files carry no permission bits
    struct stat st {};
    stat((dir / "dst").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
    // Nothing but the two files remains: the temporary was renamed, not left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

TEST(ReplaceFile, FailureLeavesTheTargetAsItWas) {
    TempDir dir;
    WriteAll(dir / "dst", {1, 2});
    EXPECT_FALSE(ReplaceFile(dir / "missing", dir / "dst"));
    EXPECT_EQ(ReadAll(dir / "dst"), (std::vector<unsigned char>{1, 2}));
    EXPECT_FALSE(ReplaceFile(dir / "dst", dir / "no-such-folder" / "x"));
}

size_t Entries(const std::filesystem::path& folder) {
    return size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// A file reached through symbolic links is replaced where it really lies: the links stay
// links, the file keeps its permission bits, and no temporary file is left in either folder.
TEST(ReplaceFile, ReplacesTheFileBehindSymbolicLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows that a test user lacks";
#else
    namespace fs = std::filesystem;
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory(dir / "links");
    WriteAll(dir / "src", {5, 6, 7});
    WriteAll(dir / "real" / "data.TKD", {1});
    chmod((dir / "real" / "data.TKD").c_str(), 0604);
    // links/a -> links/b -> ../real/data.TKD, both relative to their own folder.
    fs::create_symlink("../real/data.TKD", dir / "links" / "b");
    fs::create_symlink("b", dir / "links" / "a");
    ASSERT_TRUE(ReplaceFile(dir / "src", dir / "links" / "a"));
    EXPECT_TRUE(fs::is_symlink(dir / "links" / "a"));
    EXPECT_TRUE(fs::is_symlink(dir / "links" / "b"));
    EXPECT_EQ(ReadAll(dir / "real" / "data.TKD"), (std::vector<unsigned char>{5, 6, 7}));
    struct stat st {};
    stat((dir / "real" / "data.TKD").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(Entries(dir / "real"), 1u);
    EXPECT_EQ(Entries(dir / "links"), 2u);

    // A dangling link names the file to create.
    fs::create_symlink("../real/new.TKD", dir / "links" / "c");
    ASSERT_TRUE(WriteWholeFile(dir / "links" / "c", std::vector<unsigned char>{3}));
    EXPECT_TRUE(fs::is_symlink(dir / "links" / "c"));
    EXPECT_EQ(ReadAll(dir / "real" / "new.TKD"), (std::vector<unsigned char>{3}));
#endif
}

// A folder that takes no new file but holds a writable file (a shared folder): the file is
// written in place. Run as an unprivileged user, since root may write into any folder.
TEST(ReplaceFile, WritesInPlaceWhenOnlyTheFileIsWritable) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork, setuid and POSIX folder permissions";
#else
    TempDir dir;
    const auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    WriteAll(shared / "data.TKD", {1, 2, 3, 4, 5, 6});
    chmod(dir.Path().c_str(), 0755);
    chmod((shared / "data.TKD").c_str(), 0666);
    chmod(shared.c_str(), 0555);
    const std::vector<unsigned char> shorter = {9, 9};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        bool replaced = bool(WriteWholeFile(shared / "data.TKD", shorter));
        bool refused = !WriteWholeFile(shared / "other.TKD", shorter);  // no file to write into
        _exit(replaced && refused ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(shared.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not become an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(shared / "data.TKD"), shorter) << "written and cut to its new length";
    EXPECT_EQ(Entries(shared), 1u);
#endif
}

// The updater's staging: a new file beside its target under a name of its own, moved over the
// old file in one step; removing takes files, never folders.
TEST(TempFile, IsCreatedBesideItsTargetAndMovedOverIt) {
    TempDir dir;
    WriteAll(dir / "Plakon.exe", {1});
    auto first = CreateTempBeside(dir / "Plakon.exe", ".~part-");
    auto second = CreateTempBeside(dir / "Plakon.exe", ".~part-");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path, second->path);
    EXPECT_EQ(first->path.parent_path(), dir.Path());
    const std::string name = first->path.filename().string();
    EXPECT_EQ(name.size(), std::string(".Plakon.exe.~part-").size() + 6) << name;
    EXPECT_EQ(name.rfind(".Plakon.exe.~part-", 0), 0u) << name;
    ASSERT_TRUE(first->file.WriteAt(0, "new", 3));
    EXPECT_TRUE(first->file.Sync());
    EXPECT_TRUE(first->file.Close());
    second->file.Close();

    ASSERT_TRUE(MoveReplacing(first->path, dir / "Plakon.exe"));
    EXPECT_EQ(ReadAll(dir / "Plakon.exe"), (std::vector<unsigned char>{'n', 'e', 'w'}));
    EXPECT_FALSE(std::filesystem::exists(first->path));
    EXPECT_FALSE(MoveReplacing(dir / "missing", dir / "Plakon.exe"));

    EXPECT_TRUE(RemoveFile(second->path));
    EXPECT_FALSE(RemoveFile(second->path));
    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(RemoveFile(dir / "folder"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_EQ(Entries(dir.Path()), 2u);  // Plakon.exe and the folder: nothing left behind
    EXPECT_FALSE(CreateTempBeside(dir / "no-such-folder" / "x", ".~part-"));
}

}  // namespace
}  // namespace plakon
