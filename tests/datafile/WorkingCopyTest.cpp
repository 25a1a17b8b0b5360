/*
 * Tests the working-copy side of the data file library: whole-file writes and DataPositions, reads
 * that stop at the first component missing its values, the kinds of DataFileError, and the
 * in-place editors ChangeStoredPoint, StoreRequirement and StoreComponentInPlace. Each in-place
 * case first writes a two-component file, changes the second record through its absolute data
 * offset, and compares the 96 stored record bytes with EncodeRecord of a freshly refreshed record.
 * On POSIX, two more tests check that a symbolic link in place of the working or scratch copy is
 * refused, and that a save failing on a full disk reports where the old content was kept.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <functional>

#include "datafile/Fixtures.h"
#include "datafile/WorkingCopy.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

namespace plakon::datafile {
namespace {

using test::GetI16;
using test::GetI32;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Design 100 with tolerances 5 and 5 and no name; the tests vary only the values.
Component Make(std::vector<int16_t> values) {
    Component c;
    c.record.design = 100;
    c.record.positive = 5;
    c.record.negative = 5;
    c.values = std::move(values);
    return c;
}

TEST(WorkingCopy, WholeFileLaysOutPositionsAndIndex) {
    TempDir dir;
    // 3, 0 and 5 points give positions 0, 6, 6 and ends 6, 6, 16.
    std::vector<Component> cs = {Make({1, 2, 3}), Make({}), Make({4, 5, 6, 7, 8})};
    ReportBlock report{};
    report[0] = 0xAB;
    ASSERT_TRUE(WriteDataFile(dir / "f.TKD", cs, report, DerivedFields::RecomputeAll));
    auto b = ReadAll(dir / "f.TKD");
    ASSERT_EQ(b.size(), 1024u + 3 * 96 + 16);
    EXPECT_EQ(b[200], 0xAB);
    const int32_t positions[] = {0, 6, 6}, ends[] = {6, 6, 16};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(GetI32(b, 1024 + 96 * i + 52), positions[i]);
        EXPECT_EQ(GetI32(b, 1024 + 96 * i + 56), ends[i]);
    }
    // DataPositions adds the start of the point area, 1024 + 3 · 96 = 1312, to each position.
    EXPECT_EQ(DataPositions(cs), (std::vector<int64_t>{1312, 1318, 1318}));
    // No sibling file named with ".writing" remains after a successful write.
    EXPECT_FALSE(std::filesystem::exists(dir / "f.TKD.writing"));

    auto back = ReadDataFile(dir / "f.TKD");
    ASSERT_TRUE(back.Ok());
    ASSERT_EQ(back->components.size(), 3u);
    EXPECT_EQ(back->components[2].values, cs[2].values);

    // WriteEmptyDataFile gives the same 714-byte file as a whole-file write with no components.
    ASSERT_TRUE(WriteEmptyDataFile(dir / "e.TKD", report));
    EXPECT_EQ(ReadAll(dir / "e.TKD").size(), 714u);
}

TEST(WorkingCopy, ReadingStopsAtTheFirstComponentWithoutItsValues) {
    TempDir dir;
    // The header counts three, the third's values lie beyond the end.
    auto w = test::MakeCurrentFile(
        {{"a", 1, 100, 0, 0, 0}, {"b", 1, 100, 2, 0, 0}, {"c", 4, 100, 4, 0, 0}}, {10, 20, 30});
    WriteAll(dir / "t.TKD", w.Bytes());
    auto d = ReadDataFile(dir / "t.TKD");
    ASSERT_TRUE(d.Ok());
    // count keeps the header's 3 even though only 2 components come back.
    EXPECT_EQ(d->count, 3);
    EXPECT_EQ(d->components.size(), 2u);

    // One error type, its kind and the program's sentence for it.
    WriteAll(dir / "u.TKD", test::ByteWriter().Text(0, "V3.1").Resize(900).Bytes());
    auto unknown = ReadDataFile(dir / "u.TKD");
    ASSERT_FALSE(unknown.Ok());
    EXPECT_EQ(unknown.GetError().kind, DataFileError::Kind::UnknownMarker);
    EXPECT_EQ(unknown.ErrorMessage(), kFormatErrorMessage);
    auto none = ReadDataFile(dir / "none.TKD");
    ASSERT_FALSE(none.Ok());
    EXPECT_EQ(none.GetError().kind, DataFileError::Kind::CannotOpen);
    EXPECT_EQ(none.ErrorMessage(), kReadErrorMessage);
    std::vector<Component> one = {Make({1})};
    // The parent folders do not exist, so the file cannot be created, which gives CannotWrite.
    auto unwritable = WriteDataFile(dir / "no" / "such" / "x.TKD", one, ReportBlock{},
                                    DerivedFields::RecomputeAll);
    ASSERT_FALSE(unwritable.Ok());
    EXPECT_EQ(unwritable.GetError().kind, DataFileError::Kind::CannotWrite);
}

// Each in-place change leaves the record as a whole-file write with fresh statistics would
// have written it: no average, rate or deviation of points or a requirement it no longer has.
TEST(WorkingCopy, InPlaceChangesRewriteEveryDerivedField) {
    struct Case {
        const char* what;
        // change gets the file and the absolute offset of component 1's values, and returns
        // whether it succeeded.
        std::function<bool(const std::filesystem::path&, int64_t at)> change;
        std::vector<int16_t> values;
        Requirement requirement;
        const char* name;
    };
    const Case cases[] = {
        {"a point",
         [](auto& p, int64_t at) { return bool(ChangeStoredPoint(p, 1, at, 2, 90)); },
         {100, 102, 90},
         {100, 5, 5},
         "B"},
        {"the requirement, name kept",
         [](auto& p, int64_t at) {
             // nullopt keeps the stored name "B"; the values stay as written.
             return StoreRequirement(p, 1, at, std::nullopt, {101, 1, 1});
         },
         {100, 102, 100},
         {101, 1, 1},
         "B"},
        {"the requirement and the name",
         [](auto& p, int64_t at) {
             return StoreRequirement(p, 1, at, "新", {90, 3, 3});
         },
         {100, 102, 100},
         {90, 3, 3},
         "新"},
        {"record and values",
         [](auto& p, int64_t at) {
             // The stale record brings a wrong average and rate that must not survive, and its
             // empty name replaces "B".
             Component stale = Make({95, 96, 97});
             stale.record.pointCount = 3;
             stale.record.position = 4;
             stale.record.end = 10;
             stale.record.average = 1234;
             stale.record.passRate = 55;
             return StoreComponentInPlace(p, 1, at, stale.record, stale.values);
         },
         {95, 96, 97},
         {100, 5, 5},
         ""},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        TempDir dir;
        std::vector<Component> cs = {Make({100, 100}), Make({100, 102, 100})};
        cs[1].record.SetName("B");
        ASSERT_TRUE(
            WriteDataFile(dir / "w.TKD", cs, ReportBlock{}, DerivedFields::RecomputeAll).Ok());
        // For this file DataPositions(cs)[1] is 1024 + 2 · 96 + 4 = 1220.
        ASSERT_TRUE(t.change(dir / "w.TKD", DataPositions(cs)[1]));

        // The expected record is built from scratch with the same placement, 3 points from 4 to
        // 10, so only the change under test can differ.
        Component expected = Make(t.values);
        expected.record.SetName(t.name);
        expected.record.SetRequirement(t.requirement);
        expected.record.pointCount = 3;
        expected.record.position = 4;
        expected.record.end = 10;
        RefreshDerivedFields(expected.record, expected.values, true);
        unsigned char bytes[kRecordSize];
        EncodeRecord(expected.record, bytes);
        auto after = ReadAll(dir / "w.TKD");
        // The second record takes bytes 1120 to 1215.
        EXPECT_EQ(std::vector<unsigned char>(after.begin() + 1024 + 96, after.begin() + 1024 + 192),
                  std::vector<unsigned char>(bytes, bytes + kRecordSize));
    }
    TempDir dir;
    std::vector<Component> cs = {Make({100})};
    ASSERT_TRUE(WriteDataFile(dir / "w.TKD", cs, ReportBlock{}, DerivedFields::RecomputeAll).Ok());
    // The only component has a single point, index 0.
    EXPECT_FALSE(ChangeStoredPoint(dir / "w.TKD", 0, DataPositions(cs)[0], 1, 1));  // no point 2
    EXPECT_FALSE(ChangeStoredPoint(dir / "none.TKD", 0, 1120, 0, 1));
    // Offset 5000 lies beyond the end of the 1122-byte file.
    EXPECT_FALSE(StoreRequirement(dir / "w.TKD", 0, 5000, std::nullopt, {}));  // values not there
}

// The working copy and its scratch copy lie in a folder another user may have prepared: a link
// in their place is refused, never followed, so that merely starting the program or changing a
// point never empties or writes the file the link names.
TEST(WorkingCopy, IsNeverWrittenThroughALink) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows that a test user lacks";
#else
    const ReportBlock report{};
    WriteOptions working;
    working.durable = false;
    struct Case {
        const char* what;
        const char* link;  // the name that is a link to the user's file
        std::function<bool(const TempDir&)> write;
    };
    // Each case writes through the name that is replaced by a link.
    const Case cases[] = {
        {"emptying the working copy at start", "Temp.TKD",
         [&](const TempDir& dir) { return WriteEmptyDataFile(dir / "Temp.TKD", report); }},
        {"writing the working copy whole", "Temp.TKD",
         [&](const TempDir& dir) {
             std::vector<Component> cs = {Make({7})};
             return WriteDataFile(dir / "Temp.TKD", cs, report, DerivedFields::RecomputeAll,
                                  working)
                 .Ok();
         }},
        {"writing through the scratch copy", "Tmp.TKD",
         [&](const TempDir& dir) {
             std::vector<Component> cs = {Make({7})};
             WriteOptions scratch = working;
             // Here the link is the scratch path, while the target Temp.TKD does not exist yet.
             scratch.scratch = dir / "Tmp.TKD";
             return WriteDataFile(dir / "Temp.TKD", cs, report, DerivedFields::RecomputeAll,
                                  scratch)
                 .Ok();
         }},
        {"changing a point in place", "Temp.TKD",
         [&](const TempDir& dir) {
             // 1024 + 96 is where the point area of a one-record file starts.
             return ChangeStoredPoint(dir / "Temp.TKD", 0, 1024 + 96, 0, 7).has_value();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<Component> users = {Make({1, 2, 3})};
        ASSERT_TRUE(WriteDataFile(dir / "data.TKD", users, report, DerivedFields::RecomputeAll));
        const auto before = ReadAll(dir / "data.TKD");
        // The link is created after the user's file is saved and points at it.
        std::filesystem::create_symlink(dir / "data.TKD", dir / c.link);
        EXPECT_FALSE(c.write(dir));
        EXPECT_EQ(ReadAll(dir / "data.TKD"), before);
        EXPECT_TRUE(std::filesystem::is_symlink(dir / c.link));
    }
#endif
}

#ifndef _WIN32
// Lowers the limit to 1000 bytes, below the 1224-byte original, so putting the old content back
// fails as well.
void DiskFillsUpFurther(int) {
    const rlimit tighter{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &tighter);
}
#endif

// A save that fails halfway through a file rewritten in place (here a file with a second name,
// on a disk that fills up) says where the copy of the old content is when it cannot be put back:
// that copy is all the user has left.
TEST(WorkingCopy, AFailedSaveTellsWhereTheOldContentIsKept) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and file size limits";
#else
    TempDir dir;
    std::vector<Component> few = {Make({1, 2, 3}), Make({4})};
    ASSERT_TRUE(WriteDataFile(dir / "data.TKD", few, ReportBlock{}, DerivedFields::RecomputeAll));
    std::filesystem::create_hard_link(dir / "data.TKD", dir / "same.TKD");
    const auto old = ReadAll(dir / "data.TKD");
    const auto outcome = test::RunInChild([&] {
        // Points the data home at the temporary folder, so the kept copy ends up under dir/home.
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        const rlimit limit{50000, 50000};
        // 50000 bytes is far below the 1024 + 96000 + 40000 = 137024 bytes that the 1000
        // components need.
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, DiskFillsUpFurther);
        std::vector<Component> many(1000, Make(std::vector<int16_t>(20, 100)));
        auto written =
            WriteDataFile(dir / "data.TKD", many, ReportBlock{}, DerivedFields::RecomputeAll);
        // The child hands back either "written" or the error message, which the checks below
        // search.
        return written ? std::string("written") : written.ErrorMessage();
    });
    const auto copies = dir / "home" / "Plakon";
    ASSERT_TRUE(std::filesystem::is_directory(copies)) << outcome.answer;
    // The folder is expected to hold just the one kept copy, so its first entry is taken.
    const auto copy = std::filesystem::directory_iterator(copies)->path();
    EXPECT_EQ(ReadAll(copy), old);
    EXPECT_NE(outcome.answer.find("原文件的副本保存在：" + copy.string()), std::string::npos)
        << outcome.answer;
#endif
}

}  // namespace
}  // namespace plakon::datafile
