/*
 * Tests the data file format end to end: WriteDataFile lays out a 1024-byte header, 96-byte
 * records and a point area, and ReadDataFile, ReadMarker, ReadComponentCount and WalkOldRecords
 * read that layout and the older KONC one back. Byte images are either written by the library or
 * built by hand with the fixture writers, then saved in a TempDir and read back through the
 * library. A missing file or an unknown marker is an error with its message. Damaged files of a
 * known format still read successfully, only with fewer components. The last test covers how a
 * --components list becomes row indices.
 */
#include <gtest/gtest.h>

#include "datafile/DataFileFormat.h"
#include "datafile/Fixtures.h"
#include "model/Statistics.h"
#include "platform/CodePage.h"
#include "support/TempDir.h"

namespace plakon::datafile {
namespace {

using test::GetF32;
using test::GetI16;
using test::GetI32;
using test::GetU16;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Sets only name, requirement and values, so every average, extreme and rate the tests check is
// filled in by the writer or the reader.
Component MakeComponent(const std::string& name, Requirement r, std::vector<int16_t> values) {
    Component c;
    c.record.SetName(name);
    c.record.SetRequirement(r);
    c.values = std::move(values);
    return c;
}

// Each byte is i*7+1 wrapped to a byte (1, 8, 15, ...), so a copy that is shifted or cut short at
// offset 200 would not compare equal.
ReportBlock PatternReport() {
    ReportBlock report{};
    for (size_t i = 0; i < report.size(); ++i)
        report[i] = static_cast<unsigned char>(i * 7 + 1);
    return report;
}

TEST(WriteDataFile, LaysOutHeaderRecordsAndPointsByteForByte) {
    TempDir dir;
    // Three components with 3, 0 and 5 points; the empty middle one shows that a record without
    // values takes no room in the point area.
    std::vector<Component> cs{MakeComponent("板1", {100, 5, 5}, {100, 101, 94}),
                              MakeComponent("板2", {120, 8, 6}, {}),
                              MakeComponent("板3", {150, 10, 5}, {150, 151, 152, 160, 140})};
    ReportBlock report = PatternReport();
    ASSERT_TRUE(WriteDataFile(dir / "a.TKD", cs, report, DerivedFields::RecomputeAll));
    auto b = ReadAll(dir / "a.TKD");
    // The 16 bytes are the 8 points at two bytes each; no padding follows them.
    ASSERT_EQ(b.size(), 1024u + 3 * 96 + 16) << "the file ends with the last point value";
    // The marker is five bytes including its NUL, so the 32-bit component count starts at offset
    // 5.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 5), std::string("V3.0\0", 5));
    EXPECT_EQ(GetI32(b, 5), 3);
    for (size_t i = 9; i < 200; ++i)
        ASSERT_EQ(b[i], 0) << i;
    // The report block is copied unchanged from offset 200 up to 714, and zeros fill the rest of
    // the 1024-byte header.
    EXPECT_TRUE(std::equal(report.begin(), report.end(), b.begin() + 200));
    for (size_t i = 714; i < 1024; ++i)
        ASSERT_EQ(b[i], 0) << i;

    // Positions are byte offsets into the point area and each end is position + 2 × points: 0 +
    // 2·3 = 6, the empty record starts and ends at 6, and the third runs from 6 to 6 + 2·5 = 16.
    const int positions[] = {0, 6, 6}, ends[] = {6, 6, 16};
    for (int i = 0; i < 3; ++i) {
        size_t at = 1024 + 96 * i;
        EXPECT_EQ(GetI32(b, at + 52), positions[i]) << i;
        EXPECT_EQ(GetI32(b, at + 56), ends[i]) << i;
        for (size_t k = 80; k < 96; ++k)
            ASSERT_EQ(b[at + k], 0);
    }
    size_t r0 = 1024;
    // The name is stored GBK-encoded and NUL-terminated at the start of the record.
    EXPECT_EQ(FromGbk(std::string(reinterpret_cast<const char*>(&b[r0]))), "板1");
    // 100 + 101 + 94 = 295, and 295/3 = 98.33 is stored as 98; the minimum 94 and the maximum 101
    // follow at 42 and 44, the point count at 46 and the design at 50.
    EXPECT_EQ(GetI16(b, r0 + 40), 98);  // average of 100, 101, 94
    EXPECT_EQ(GetI16(b, r0 + 42), 94);
    EXPECT_EQ(GetI16(b, r0 + 44), 101);
    EXPECT_EQ(GetU16(b, r0 + 46), 3);
    EXPECT_EQ(GetU16(b, r0 + 50), 100);
    // The tolerances sit at 60 and 62; the deviations from design 100 are 0, +1 and -6, so the
    // largest positive is 1 and the largest negative is -6.
    EXPECT_EQ(GetI16(b, r0 + 60), 5);
    EXPECT_EQ(GetI16(b, r0 + 62), 5);
    EXPECT_EQ(GetI16(b, r0 + 64), 1);
    EXPECT_EQ(GetI16(b, r0 + 66), -6);
    // 94 lies 6 below the design, outside the tolerance of 5, so two of the three points pass:
    // 200/3 at 68, and 100/3, one point in three, at 76.
    EXPECT_FLOAT_EQ(GetF32(b, r0 + 68), 200.0f / 3);
    EXPECT_FLOAT_EQ(GetF32(b, r0 + 76), 100.0f / 3);
    // Point j of component i lies at 1024 + 96 N + position + 2 j.
    size_t area = 1024 + 3 * 96;
    // The third point of component 0 lies at area + 0 + 2·2.
    EXPECT_EQ(GetI16(b, area + 4), 94);
    // Point 4 of the third component, at position 6, is its last value, 140.
    EXPECT_EQ(GetI16(b, area + 6 + 2 * 4), 140);
}

TEST(WriteDataFile, EmptyFileIs714Bytes) {
    TempDir dir;
    std::vector<Component> none;
    ASSERT_TRUE(WriteDataFile(dir / "e.TKD", none, ReportBlock{}, DerivedFields::RecomputeAll));
    // With no components the file stops right after the report block, at 200 + 514 bytes; the zero
    // padding up to 1024 appears only when records follow.
    EXPECT_EQ(ReadAll(dir / "e.TKD").size(), 714u);
    // The short file still reads back as valid, with a count of 0.
    auto contents = ReadDataFile(dir / "e.TKD");
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->count, 0);
    EXPECT_TRUE(contents->components.empty());
}

TEST(WriteDataFile, RoundTripsAndKeepsOrRecomputesDerivedFields) {
    TempDir dir;
    std::vector<Component> cs{
        MakeComponent("一二三四五六七八九十一二三四五六七八九", {200, 10, -5}, {195, 210, 211}),
        MakeComponent("x", {0, 0, 0}, {0})};
    cs[0].record.largestPositive = 42;
    cs[0].record.passRate = 1.5f;
    auto keep = cs;
    // CopyUnchanged stores the given passRate of 1.5 as it stands.
    ASSERT_TRUE(WriteDataFile(dir / "k.TKD", keep, ReportBlock{}, DerivedFields::CopyUnchanged));
    // RecomputeKeepLargest recomputes the rate from the points but keeps the stored
    // largestPositive of 42.
    ASSERT_TRUE(
        WriteDataFile(dir / "r.TKD", cs, ReportBlock{}, DerivedFields::RecomputeKeepLargest));
    auto k = ReadDataFile(dir / "k.TKD");
    auto r = ReadDataFile(dir / "r.TKD");
    ASSERT_TRUE(k && r);
    ASSERT_EQ(r->components.size(), 2u);
    EXPECT_EQ(r->components[0].record.Name(), "一二三四五六七八九十一二三四五六七八九");
    EXPECT_EQ(r->components[0].values, (std::vector<int16_t>{195, 210, 211}));
    EXPECT_EQ(r->components[0].record.negative, -5);
    EXPECT_EQ(k->components[0].record.passRate, 1.5f);
    // Against design 200 the deviations are -5, +10 and +11 with tolerances 10 and -5, so only 211
    // fails and the rate is 2 of 3.
    EXPECT_FLOAT_EQ(r->components[0].record.passRate, 200.0f / 3);
    EXPECT_EQ(r->components[0].record.largestPositive, 42) << "copied, not recomputed";
    // The second component starts after the first one's three points: 3 · 2 = 6.
    EXPECT_EQ(r->components[1].record.position, 6);
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

TEST(ReadMarker, ComparesFourCharactersIgnoringCase) {
    struct Case {
        std::string bytes;
        Marker expected;
    };
    // Only the first four bytes decide. "V3.1" and "W3.0" are Unknown, and files shorter than four
    // bytes, an empty one included, also give Unknown rather than a failure.
    const Case cases[] = {{"V3.0", Marker::Current}, {"v3.0", Marker::Current},
                          {"V3.1", Marker::Unknown}, {"W3.0", Marker::Unknown},
                          {"KONC", Marker::Old},     {"konc", Marker::Old},
                          {"KON", Marker::Unknown},  {"", Marker::Unknown}};
    TempDir dir;
    for (const auto& c : cases) {
        // Each case overwrites the same file; the marker goes in without a NUL, so four bytes are
        // all ReadMarker gets.
        WriteAll(dir / "m", std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
        auto f = BinaryFile::Open(dir / "m", BinaryFile::Mode::Read);
        ASSERT_TRUE(f);
        EXPECT_EQ(ReadMarker(*f), c.expected) << c.bytes;
    }
}

TEST(ReadDataFile, RefusesWhatItCannotTake) {
    TempDir dir;
    // A missing file fails with the read-error message and an unknown marker with the format-error
    // message; an empty file also fails, and its message is not checked here.
    auto missing = ReadDataFile(dir / "missing.TKD");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.ErrorMessage(), "文件读取错误！");
    WriteAll(dir / "bad", {'V', '3', '.', '1', 0, 1, 0, 0, 0});
    auto bad = ReadDataFile(dir / "bad");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.ErrorMessage(), "文件数据格式不对！");
    WriteAll(dir / "empty", {});
    EXPECT_FALSE(ReadDataFile(dir / "empty"));
}

TEST(ReadDataFile, DamagedFilesGiveTheComponentsThatCanBeRead) {
    using test::FixtureRecord;
    using test::MakeCurrentFile;
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        size_t expected;
    };
    const std::vector<FixtureRecord> two{{"a", 2, 100, 0, 5, 5}, {"b", 1, 100, 4, 5, 5}};
    // Record "a" has 2 points at position 0 and "b" has 1 point at position 4, over a point area
    // of 100, 101, 99.
    auto good = MakeCurrentFile(two, {100, 101, 99}).Bytes();
    auto cut = good;
    cut.resize(cut.size() - 2);  // the last component's only value is missing
    // Seven bytes hold the marker and only two bytes of the count; the read still succeeds, with
    // no components.
    auto headerOnly = std::vector<unsigned char>(good.begin(), good.begin() + 7);
    // Every case must read successfully, and the damage only lowers the component count. A
    // position of 400000 loses only "b"; a negative position, or 65535 points (131070 bytes),
    // loses the only record. In the shared-points case each record needs 20 bytes of a 20-byte
    // area, and the reader stops at 2 · 20 = 40 bytes read, so two records come back. A file that
    // ends at byte 1170 has no point area, which would begin at 1216, so even "a" finds no values.
    const Case cases[] = {
        {"intact", good, 2},
        {"tail cut off", cut, 1},
        {"count far beyond the file", MakeCurrentFile(two, {100, 101, 99}, 1000000000).Bytes(), 0},
        {"negative count", MakeCurrentFile(two, {100, 101, 99}, -3).Bytes(), 0},
        {"short header", headerOnly, 0},
        {"position beyond the file",
         MakeCurrentFile({{"a", 2, 100, 0, 5, 5}, {"b", 1, 100, 400000, 5, 5}}, {1, 2, 3}).Bytes(),
         1},
        {"negative position", MakeCurrentFile({{"a", 2, 100, -2, 5, 5}}, {1, 2}).Bytes(), 0},
        {"point count beyond the file",
         MakeCurrentFile({{"a", 65535, 100, 0, 5, 5}}, {1, 2}).Bytes(), 0},
        // Files that end before the records their count announces.
        {"count 1 in the 714-byte file of no components",
         test::ByteWriter().Text(0, std::string("V3.0\0", 5)).I32(5, 1).Resize(714).Bytes(), 0},
        // Five records sharing the same ten points: twice the point area is read, no more,
        // so a small file can never ask for gigabytes.
        {"records that share their points",
         MakeCurrentFile(std::vector<FixtureRecord>(5, {"s", 10, 100, 0, 5, 5}),
                         std::vector<int16_t>(10, 100))
             .Bytes(),
         2},
        {"a file that ends inside its second record",
         std::vector<unsigned char>(good.begin(), good.begin() + 1024 + 96 + 50), 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteAll(dir / "d", c.bytes);
        auto contents = ReadDataFile(dir / "d");
        ASSERT_TRUE(contents) << c.what;
        EXPECT_EQ(contents->components.size(), c.expected) << c.what;
    }
    // With a count far beyond the file, the records that are there are still read: none of
    // them finds its values at the offset that count implies, so nothing is invented.
}

// A name field without its NUL keeps what fits before the last byte, never half a character.
TEST(ReadDataFile, ANameWithoutItsNulIsCutAtACharacterBoundary) {
    const std::string nineteen = ToGbk("一二三四五六七八九十一二三四五六七八九");  // 38 bytes
    struct Case {
        const char* what;
        std::string field;  // 40 bytes, no NUL
        std::string kept;
    };
    // At most 39 bytes are kept, then cut back to a character boundary. In the first case the lead
    // byte of 十 at 38 is dropped, leaving 38 bytes. In the second case the lone 0xB0 at 39 falls
    // outside the 39 bytes. In the third case 'a' plus the nineteen characters ends exactly at
    // byte 39, and the 'b' is dropped.
    const Case cases[] = {
        {"a character across bytes 38 and 39", nineteen + ToGbk("十"), nineteen},
        {"39 single bytes and a lead byte", std::string(39, 'a') + "\xB0", std::string(39, 'a')},
        {"a character ends at byte 38", "a" + nineteen + "b", "a" + nineteen},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.field.size(), 40u);
        // A one-point record whose empty name field is then overwritten with all 40 bytes, so no
        // NUL remains in it.
        auto w = test::MakeCurrentFile({{"", 1, 100, 0, 5, 5}}, {100});
        for (size_t i = 0; i < 40; ++i)
            w.U8(1024 + i, static_cast<unsigned char>(c.field[i]));
        WriteAll(dir / "n.TKD", w.Bytes());
        auto contents = ReadDataFile(dir / "n.TKD");
        ASSERT_TRUE(contents);
        ASSERT_EQ(contents->components.size(), 1u);
        EXPECT_EQ(contents->components[0].record.Name(), FromGbk(c.kept));
        // Written back, the field holds the whole characters and zeros.
        ASSERT_TRUE(WriteDataFile(dir / "back.TKD", contents->components, ReportBlock{},
                                  DerivedFields::CopyUnchanged));
        auto back = ReadAll(dir / "back.TKD");
        std::string field(back.begin() + 1024, back.begin() + 1024 + 40);
        // The kept bytes, then zero padding to 40.
        EXPECT_EQ(field, c.kept + std::string(40 - c.kept.size(), '\0'));
    }
}

TEST(OldFormat, WalksRecordsAndConvertsThem) {
    using test::MakeOldFile;
    using test::OldFixtureRecord;
    const std::string name39 = ToGbk("一二三四五六七八九十一二三四五六七八九") + "a";
    const std::string name40 = ToGbk("一二三四五六七八九十一二三四五六七八九十");
    // Three old records with 2, 0 and 3 values; the third one's numbers exceed 16 bits, which
    // tests the clamping.
    auto bytes = MakeOldFile({{"A", 100, 10, -5, {95, 110}},
                              {name39, 120, 5, 5, {}},
                              {name40, 70000, 40000, -40000, {100000, -100000, 7}}})
                     .Bytes();
    TempDir dir;
    WriteAll(dir / "old.TKD", bytes);
    auto f = BinaryFile::Open(dir / "old.TKD", BinaryFile::Mode::Read);
    ASSERT_TRUE(f);
    EXPECT_EQ(ReadMarker(*f), Marker::Old);
    EXPECT_EQ(ReadComponentCount(*f, Marker::Old), 3);
    // Each old record takes 81 bytes plus 8 per value, so records start at 21, at 21 + 81 + 16 =
    // 118, and at 118 + 81 = 199.
    auto positions = WalkOldRecords(*f, 3);
    EXPECT_EQ(positions, (std::vector<int64_t>{21, 21 + 97, 21 + 97 + 81}));

    auto contents = ReadDataFile(dir / "old.TKD");
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->components.size(), 3u);
    const Component& a = contents->components[0];
    EXPECT_EQ(a.values, (std::vector<int16_t>{95, 110}));
    EXPECT_EQ(a.record.negative, -5);
    // Design 100 with tolerances +10 and -5: the deviations -5 and +10 both lie within them, so
    // the rate is 100.
    EXPECT_FLOAT_EQ(a.record.passRate, 100.0f) << "-5 classifies like 5";
    // In the converted layout, end = 0 + 2 · 2 = 4.
    EXPECT_EQ(a.record.end, 4);
    // The 39-byte name (38 GBK bytes plus 'a') is kept byte for byte.
    EXPECT_EQ(std::string(contents->components[1].record.name.data()), name39);
    EXPECT_EQ(contents->components[2].record.Name(), "一二三四五六七八九十一二三四五六七八九")
        << "a 40-byte name is shortened at a character boundary";
    const Component& big = contents->components[2];
    // 70000 clamps to 65535 for the unsigned design; 40000 and 100000 clamp to 32767, and -40000
    // and -100000 to -32768.
    EXPECT_EQ(big.record.design, 65535);
    EXPECT_EQ(big.record.positive, 32767);
    EXPECT_EQ(big.record.negative, -32768);
    EXPECT_EQ(big.values, (std::vector<int16_t>{32767, -32768, 7}));
}

TEST(OldFormat, DamageStopsTheWalkWithoutRunningOn) {
    using test::MakeOldFile;
    TempDir dir;
    // A count far beyond the records, and a record whose point count is impossible.
    auto bytes = MakeOldFile({{"A", 100, 10, 5, {95, 110}}}, 2000000000);
    // The second record's point count at offset 77 becomes -1, and the file ends where its values
    // would begin, so only A is read.
    bytes.I32(21 + 97 + 77, -1).Resize(21 + 97 + 81);
    WriteAll(dir / "o", bytes.Bytes());
    auto contents = ReadDataFile(dir / "o");
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->components.size(), 1u);
    // A tail cut inside the second record's values.
    auto cut = MakeOldFile({{"A", 100, 10, 5, {95}}, {"B", 100, 10, 5, {1, 2, 3}}})
                   .Resize(21 + 89 + 81 + 6);
    WriteAll(dir / "c", cut.Bytes());
    contents = ReadDataFile(dir / "c");
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->components.size(), 1u);
}

// Every command's --components: the rows chosen, or the message for a list that names no
// component of the file (a malformed one included, which the commands that check their usage
// first refuse before reading the file).
TEST(ComponentChoice, RowsOfAFileAndTheListsThatNameNone) {
    struct Case {
        std::optional<std::string> list;
        size_t count;
        bool malformed;
        std::vector<size_t> rows;  // empty with `error`
        std::string error;
    };
    // One-based entries become zero-based rows, sorted and without duplicates: "3,1,3" gives 0 and
    // 2. No list means all rows, which is none when the count is 0. An out-of-range list and a
    // malformed one get the same message, quoting the list as typed and the count. "", "0" and
    // "1,,2" are malformed, while "4" is only out of range.
    const Case cases[] = {
        {std::nullopt, 3, false, {0, 1, 2}, ""},
        {std::nullopt, 0, false, {}, ""},
        {"2", 3, false, {1}, ""},
        {"3,1,3", 3, false, {0, 2}, ""},
        {"4", 3, false, {}, "构件序号不对：4（共 3 个构件）"},
        {"1,4", 0, false, {}, "构件序号不对：1,4（共 0 个构件）"},
        {"1,,2", 3, true, {}, "构件序号不对：1,,2（共 3 个构件）"},
        {"", 3, true, {}, "构件序号不对：（共 3 个构件）"},
        {"0", 3, true, {}, "构件序号不对：0（共 3 个构件）"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.list.value_or("(none)") + " of " + std::to_string(k.count));
        const ComponentChoice choice(k.list);
        EXPECT_EQ(choice.Malformed(), k.malformed);
        // Malformed depends on the list alone; Rows also checks the list against the count.
        auto rows = choice.Rows(k.count);
        if (k.error.empty()) {
            ASSERT_TRUE(rows) << rows.ErrorMessage();
            EXPECT_EQ(*rows, k.rows);
        } else {
            ASSERT_FALSE(rows);
            EXPECT_EQ(rows.ErrorMessage(), k.error);
        }
    }
}

}  // namespace
}  // namespace plakon::datafile
