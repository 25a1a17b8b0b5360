#include <gtest/gtest.h>
#include <sys/stat.h>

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
    chmod((dir / "dst").c_str(), 0640);
    ASSERT_TRUE(ReplaceFile(dir / "src", dir / "dst"));
    EXPECT_EQ(ReadAll(dir / "dst"), (std::vector<unsigned char>{9, 8, 7, 6}));
    struct stat st {};
    stat((dir / "dst").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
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

}  // namespace
}  // namespace plakon
