#include <gtest/gtest.h>

#include "datafile/Fixtures.h"
#include "datafile/WorkingCopy.h"
#include "support/TempDir.h"

namespace plakon::datafile {
namespace {

using test::GetI16;
using test::GetI32;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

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
    std::vector<Component> cs = {Make({1, 2, 3}), Make({}), Make({4, 5, 6, 7, 8})};
    ReportBlock report{};
    report[0] = 0xAB;
    ASSERT_EQ(StoreDataFile(dir / "f.TKD", cs, report, DerivedFields::RecomputeAll),
              StoreError::None);
    auto b = ReadAll(dir / "f.TKD");
    ASSERT_EQ(b.size(), 1024u + 3 * 96 + 16);
    EXPECT_EQ(b[200], 0xAB);
    const int32_t positions[] = {0, 6, 6}, ends[] = {6, 6, 16};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(GetI32(b, 1024 + 96 * i + 52), positions[i]);
        EXPECT_EQ(GetI32(b, 1024 + 96 * i + 56), ends[i]);
    }
    EXPECT_EQ(DataPositions(cs), (std::vector<int64_t>{1312, 1318, 1318}));
    EXPECT_FALSE(std::filesystem::exists(dir / "f.TKD.writing"));

    LoadError error;
    LoadedData back = LoadDataFile(dir / "f.TKD", error);
    EXPECT_EQ(error, LoadError::None);
    ASSERT_EQ(back.components.size(), 3u);
    EXPECT_EQ(back.components[2].values, cs[2].values);

    ASSERT_TRUE(WriteEmptyDataFile(dir / "e.TKD", report));
    EXPECT_EQ(ReadAll(dir / "e.TKD").size(), 714u);
}

TEST(WorkingCopy, ReadingStopsAtTheFirstComponentWithoutItsValues) {
    TempDir dir;
    // The header counts three, the third's values lie beyond the end.
    auto w = test::MakeCurrentFile(
        {{"a", 1, 100, 0, 0, 0}, {"b", 1, 100, 2, 0, 0}, {"c", 4, 100, 4, 0, 0}}, {10, 20, 30});
    WriteAll(dir / "t.TKD", w.Bytes());
    LoadError error;
    LoadedData d = LoadDataFile(dir / "t.TKD", error);
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.components.size(), 2u);

    WriteAll(dir / "u.TKD", test::ByteWriter().Text(0, "V3.1").Resize(900).Bytes());
    LoadDataFile(dir / "u.TKD", error);
    EXPECT_EQ(error, LoadError::UnknownMarker);
    LoadDataFile(dir / "none.TKD", error);
    EXPECT_EQ(error, LoadError::CannotOpen);
}

TEST(WorkingCopy, ChangingAPointWritesOnlyItAndTheExtremes) {
    TempDir dir;
    std::vector<Component> cs = {Make({100, 100}), Make({100, 102, 100})};
    StoreDataFile(dir / "w.TKD", cs, ReportBlock{}, DerivedFields::RecomputeAll);
    auto before = ReadAll(dir / "w.TKD");
    const int64_t at = DataPositions(cs)[1];
    auto changed = ChangeStoredPoint(dir / "w.TKD", 1, at, 2, 90);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->statistics.minimum, 90);
    EXPECT_EQ(changed->statistics.below, 1);
    auto after = ReadAll(dir / "w.TKD");
    size_t differing = 0;
    for (size_t i = 0; i < after.size(); ++i)
        differing += before[i] != after[i];
    EXPECT_EQ(GetI16(after, size_t(at) + 4), 90);
    EXPECT_EQ(GetI16(after, 1024 + 96 + 42), 90);
    EXPECT_LE(differing, 4u);  // the value and the minimum, two bytes each
    EXPECT_FALSE(ChangeStoredPoint(dir / "w.TKD", 1, at, 3, 1));  // no point 4
    EXPECT_FALSE(ChangeStoredPoint(dir / "none.TKD", 1, at, 0, 1));
}

}  // namespace
}  // namespace plakon::datafile
