#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>

#include "platform/BinaryFile.h"
#include "platform/ErrorReason.h"
#include "support/OtherUser.h"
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

    // A new file only: what is there already stays as it was, whoever opens it.
    WriteAll(dir / "g", {4, 5});
    EXPECT_FALSE(BinaryFile::Open(dir / "g", BinaryFile::Mode::CreateNew));
    EXPECT_FALSE(BinaryFile::OpenOwn(dir / "g", BinaryFile::Mode::CreateNew));
    EXPECT_EQ(ReadAll(dir / "g"), (std::vector<unsigned char>{4, 5}));
    auto fresh = BinaryFile::OpenOwn(dir / "h", BinaryFile::Mode::CreateNew);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->WriteAt(0, "x", 1));
    EXPECT_EQ(fresh->Size(), 1);
}

// What the user reads when a file operation fails: the file and a Chinese reason, whatever
// language the system speaks; a number without a sentence is named by its value.
TEST(ErrorReason, FileFailuresAreToldInChineseWithThePath) {
    TempDir dir;
    auto missing = BinaryFile::Open(dir / "缺少.TKD", BinaryFile::Mode::Read);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.ErrorMessage(), (dir / "缺少.TKD").string() + "：文件或文件夹不存在");
    auto folder = BinaryFile::Open(dir.Path(), BinaryFile::Mode::Read);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.ErrorMessage(), dir.Path().string() + "：这是一个文件夹，不是文件");
    const std::pair<int, const char*> reasons[] = {{EACCES, "没有访问权限"},
                                                   {EROFS, "所在的磁盘或文件夹只允许读取"},
                                                   {ENOSPC, "磁盘空间已满"},
                                                   {12345, "系统错误（错误号 12345）"}};
    for (auto [code, reason] : reasons)
        EXPECT_EQ(ErrorReason(code), reason) << code;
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
    // The user's own data folder, where the old content is kept while the file is rewritten.
    std::filesystem::create_directory(dir / "home");
    chmod((dir / "home").c_str(), 0700);
    [[maybe_unused]] int owned = chown((dir / "home").c_str(), 65534, 65534);
    const std::vector<unsigned char> shorter = {9, 9};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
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
    const auto copies = dir / "home" / "Plakon";
    EXPECT_TRUE(!std::filesystem::exists(copies) || Entries(copies) == 0)
        << "the copy of the old content is removed";
#endif
}

#ifndef _WIN32
std::vector<unsigned char> Pattern(size_t n, unsigned char seed) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    }
    return bytes;
}

// The disk fills up further while the program handles the first failure: putting the old
// content back fails as well.
void DiskFillsUpFurther(int) {
    const rlimit tighter{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &tighter);
}
#endif

// A rewrite in place that fails halfway (a full disk, a quota: here a file size limit) never
// leaves the file half new and half old: the old content is copied to the user's data folder
// before the file is touched and put back after the failure.
TEST(ReplaceFile, AFailedRewriteInPlaceLeavesTheOldContent) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork, setuid and POSIX folder permissions";
#else
    if (!test::CanBecomeOtherUsers()) {
        GTEST_SKIP() << "needs root to act as a user who may not add files to the folder";
    }
    enum class Fault { WriteFails, PuttingBackFailsToo, ProgramDies, NoFolderForTheCopy };
    struct Case {
        const char* what;
        Fault fault;
        bool fileKeepsOldContent;
        size_t copiesLeft;
        const char* told;  // in the error
    };
    const Case cases[] = {
        {"the write fails: the old content is back", Fault::WriteFails, true, 0, "文件太大"},
        {"putting it back fails too: the error names the copy", Fault::PuttingBackFailsToo, false,
         1, "写入失败，原文件的副本保存在："},
        {"the program dies halfway: the copy is on the disk", Fault::ProgramDies, false, 1, ""},
        {"no copy can be made: nothing is written", Fault::NoFolderForTheCopy, true, 0,
         "无法保存原文件的副本"},
    };
    const std::vector<unsigned char> old = Pattern(5000, 1);
    const std::vector<unsigned char> larger = Pattern(20000, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        chmod(dir.Path().c_str(), 0755);
        const auto shared = dir / "shared";
        std::filesystem::create_directory(shared);
        WriteAll(shared / "data.TKD", old);
        chmod((shared / "data.TKD").c_str(), 0666);
        chmod(shared.c_str(), 0555);
        const auto home = dir / "home";
        std::filesystem::create_directory(home);
        if (c.fault != Fault::NoFolderForTheCopy) {
            chmod(home.c_str(), 0700);
            ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
        }
        const auto outcome = test::RunAs({65534, 65534, {}}, [&] {
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            const rlimit limit{10000, 10000};
            setrlimit(RLIMIT_FSIZE, &limit);
            if (c.fault == Fault::PuttingBackFailsToo) {
                signal(SIGXFSZ, DiskFillsUpFurther);
            } else if (c.fault != Fault::ProgramDies) {
                signal(SIGXFSZ, SIG_IGN);
            }
            auto written = WriteWholeFile(shared / "data.TKD", larger);
            return written ? std::string("written") : written.ErrorMessage();
        });
        ASSERT_TRUE(outcome.becameUser);
        if (c.fault == Fault::ProgramDies) {
            EXPECT_EQ(outcome.signal, SIGXFSZ);
        } else {
            EXPECT_NE(outcome.answer.find(c.told), std::string::npos) << outcome.answer;
        }
        EXPECT_EQ(ReadAll(shared / "data.TKD") == old, c.fileKeepsOldContent);
        EXPECT_EQ(Entries(shared), 1u);
        const auto copies = home / "Plakon";
        if (c.copiesLeft == 0) {
            EXPECT_TRUE(!std::filesystem::exists(copies) || Entries(copies) == 0);
            continue;
        }
        ASSERT_TRUE(std::filesystem::is_directory(copies));
        ASSERT_EQ(Entries(copies), c.copiesLeft);
        const auto copy = std::filesystem::directory_iterator(copies)->path();
        EXPECT_EQ(ReadAll(copy), old);
        if (c.fault == Fault::PuttingBackFailsToo) {
            EXPECT_NE(outcome.answer.find(copy.string()), std::string::npos) << outcome.answer;
        }
    }
#endif
}

// Saving another user's file in a folder a group shares (alice's file, saved by bob) must not
// take it from its owner or group, nor split its hard links: where the new file cannot get
// them, the file is rewritten in place instead.
TEST(ReplaceFile, KeepsOwnerGroupAndLinksOfAFileInASharedFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX owners, groups and permission bits";
#else
    if (!test::CanBecomeOtherUsers()) {
        GTEST_SKIP() << "needs root to act as the users who share the folder";
    }
    using test::kAlice;
    using test::kBob;
    using test::kOther;
    using test::kTeam;
    const test::Identity bob{kBob, kBob, {kTeam}};
    const test::Identity bobAlone{kBob, kBob, {}};
    const test::Identity root{0, 0, {}};
    struct Case {
        const char* what;
        test::Identity saver;
        uid_t uid;
        gid_t gid;
        unsigned mode;
        bool linked;
        uid_t savedUid;  // what the file belongs to after the save
        gid_t savedGid;
    };
    const Case cases[] = {
        {"alice's file in the team's group", bob, kAlice, kTeam, 0660, false, kAlice, kTeam},
        {"bob's own file in the team's group", bob, kBob, kTeam, 0640, false, kBob, kTeam},
        {"bob's file in a group he is not in", bobAlone, kBob, kOther, 0644, false, kBob, kOther},
        {"a file with a second name", bob, kBob, kTeam, 0664, true, kBob, kTeam},
        {"root saving alice's file", root, kAlice, kTeam, 0660, false, kAlice, kTeam},
        // Not bob's to write, but his folder to change: replaced as his, in the group it had.
        {"alice's file bob may only read", bob, kAlice, kTeam, 0640, false, kBob, kTeam},
    };
    const std::vector<unsigned char> saved = Pattern(3000, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        chmod(dir.Path().c_str(), 0755);
        const auto shared = dir / "shared";
        std::filesystem::create_directory(shared);
        ASSERT_EQ(chown(shared.c_str(), kAlice, kTeam), 0);
        chmod(shared.c_str(), 0775);
        const auto file = shared / "data.TKD";
        WriteAll(file, Pattern(1000, 9));
        ASSERT_EQ(chown(file.c_str(), c.uid, c.gid), 0);
        chmod(file.c_str(), c.mode);
        if (c.linked) {
            std::filesystem::create_hard_link(file, shared / "other.TKD");
        }
        WriteAll(dir / "new.TKD", saved);
        chmod((dir / "new.TKD").c_str(), 0644);
        const auto home = dir / "home";
        std::filesystem::create_directory(home);
        ASSERT_EQ(chown(home.c_str(), c.saver.uid, c.saver.gid), 0);
        const auto outcome = test::RunAs(c.saver, [&] {
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            auto replaced = ReplaceFile(dir / "new.TKD", file);
            return replaced ? std::string("saved") : replaced.ErrorMessage();
        });
        ASSERT_TRUE(outcome.becameUser);
        EXPECT_EQ(outcome.answer, "saved");
        EXPECT_EQ(ReadAll(file), saved);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.savedUid);
        EXPECT_EQ(st.st_gid, c.savedGid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_nlink, c.linked ? 2u : 1u);
        if (c.linked) {
            EXPECT_EQ(ReadAll(shared / "other.TKD"), saved);
        }
        EXPECT_EQ(Entries(shared), c.linked ? 2u : 1u) << "no temporary file left behind";
    }
#endif
}

// The program's own files (Pile.ini, the working copy) lie in a folder another user may have
// prepared: a link there must never make the program read, empty or write the file it names.
// A user's data file, opened to be read or changed, may still be reached through a link.
TEST(BinaryFile, TheProgramsOwnFilesAreNeverReachedThroughALink) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows that a test user lacks";
#else
    namespace fs = std::filesystem;
    TempDir dir;
    const std::vector<unsigned char> victim = {1, 2, 3, 4};
    WriteAll(dir / "data.TKD", victim);
    fs::create_symlink(dir / "data.TKD", dir / "Temp.TKD");
    using Mode = BinaryFile::Mode;
    for (Mode mode :
         {Mode::Read, Mode::ReadWrite, Mode::Create, Mode::OpenOrCreate, Mode::CreateNew}) {
        EXPECT_FALSE(BinaryFile::OpenOwn(dir / "Temp.TKD", mode)) << int(mode);
    }
    fs::create_symlink(dir / "nothing", dir / "dangling");
    EXPECT_FALSE(BinaryFile::Open(dir / "dangling", Mode::CreateNew)) << "nor made through a link";
    EXPECT_FALSE(fs::exists(dir / "nothing"));
    // Making or emptying a file is the program's own business in any folder.
    EXPECT_FALSE(BinaryFile::Open(dir / "Temp.TKD", Mode::Create));
    EXPECT_FALSE(BinaryFile::Open(dir / "Temp.TKD", Mode::OpenOrCreate));
    EXPECT_TRUE(BinaryFile::Open(dir / "Temp.TKD", Mode::ReadWrite)) << "a user's file";
    WholeFileWrite own;
    own.durable = false;
    own.ownFile = true;
    EXPECT_FALSE(WriteWholeFile(dir / "Temp.TKD", std::vector<unsigned char>{9}, own));
    EXPECT_EQ(ReadAll(dir / "data.TKD"), victim);
    EXPECT_TRUE(fs::is_symlink(dir / "Temp.TKD"));

    // A second name of the working copy is never written through: only the name is replaced.
    fs::create_hard_link(dir / "data.TKD", dir / "Tmp.TKD");
    ASSERT_TRUE(WriteWholeFile(dir / "Tmp.TKD", std::vector<unsigned char>{9}, own));
    EXPECT_EQ(ReadAll(dir / "Tmp.TKD"), (std::vector<unsigned char>{9}));
    EXPECT_EQ(ReadAll(dir / "data.TKD"), victim);

    // A pipe in its place fails at once instead of stalling the program.
    ASSERT_EQ(mkfifo((dir / "Pile.ini").c_str(), 0666), 0);
    EXPECT_FALSE(BinaryFile::OpenOwn(dir / "Pile.ini", Mode::Read));
    fs::remove(dir / "Pile.ini");

    // A new file of the program's own is its user's alone.
    ASSERT_TRUE(BinaryFile::OpenOwn(dir / "Pile.ini", Mode::OpenOrCreate));
    EXPECT_EQ(PermissionBits(dir / "Pile.ini"), 0600u);
#endif
}

// What the user names for reading opens only as a regular file, and at once: a FIFO without a
// writer, a device or a folder is refused with a sentence naming it. Run in a child with an
// alarm, so that an open that waits fails the test instead of hanging it.
TEST(BinaryFile, AnInputThatIsNoRegularFileIsRefusedAtOnce) {
    namespace fs = std::filesystem;
    TempDir dir;
    WriteAll(dir / "in.TKD", {1, 2, 3, 4, 5});
    fs::create_directory(dir / "folder");
#ifdef _WIN32
    const fs::path device = "NUL";
#else
    const fs::path device = "/dev/null";
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", dir / "to-fifo");
    fs::create_symlink("in.TKD", dir / "to-in");
#endif
    struct Case {
        fs::path path;
        std::string read;  // what ReadInputFile(path, 3) gives: the bytes, or the error
    };
    const std::string refused = kInputNotRegular;
    std::vector<Case> cases = {
        {dir / "in.TKD", std::string("\1\2\3\4", 4)},
        {dir / "folder", refused + (dir / "folder").string()},
        {device, refused + device.string()},
    };
#ifndef _WIN32
    cases.push_back({dir / "to-in", std::string("\1\2\3\4", 4)});
    cases.push_back({dir / "fifo", refused + (dir / "fifo").string()});
    cases.push_back({dir / "to-fifo", refused + (dir / "to-fifo").string()});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
#ifdef _WIN32
        auto read = ReadInputFile(c.path, 3);
        EXPECT_EQ(read ? *read : read.ErrorMessage(), c.read);
#else
        const auto outcome = test::RunInChild([&] {
            alarm(5);
            auto read = ReadInputFile(c.path, 3);
            return read ? *read : read.ErrorMessage();
        });
        EXPECT_EQ(outcome.signal, 0) << "the open waited";
        EXPECT_EQ(outcome.answer, c.read);
#endif
    }
    // A missing file is the system's to tell.
    auto missing = BinaryFile::OpenInput(dir / "gone");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(RefusedAsNotRegular(missing.GetError()));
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

// Libraries that open files by narrow names (fopen) reach a file whose folder and name hold
// characters beyond the system's code page: on Windows through the code page or the short name.
TEST(NarrowPath, OpensTheSameFileWhateverItsNameHolds) {
    TempDir dir;
    for (const char* name : {"plain.txt", "检测 数据/楼板 测厚（一）.txt", "ü ß é/数据.txt"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = dir / name;
        std::filesystem::create_directories(file.parent_path());
        WriteAll(file, {'o', 'k'});
        const auto narrow = NarrowPathForLibraries(file);
        ASSERT_TRUE(narrow);
        std::FILE* f = std::fopen(narrow->c_str(), "rb");
        ASSERT_TRUE(f) << *narrow;
        char text[3] = {};
        EXPECT_EQ(std::fread(text, 1, 2, f), 2u);
        std::fclose(f);
        EXPECT_STREQ(text, "ok");
        // The folder too: a library is given a folder for its temporary files.
        EXPECT_TRUE(NarrowPathForLibraries(file.parent_path()));
    }
}

}  // namespace
}  // namespace plakon
