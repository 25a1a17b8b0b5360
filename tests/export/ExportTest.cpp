/*
 * Tests the measurement export to xlsx and csv, run both through the command line and by calling
 * ExportXlsx and ExportCsv directly. Most tests start by building a fixture data file from Slab
 * descriptions with WriteSlabs. They then run the export through Cli into a TempDir and read the
 * workbook back with ReadWorkbook. Each cell is checked against values recomputed from the parsed
 * data file with ComputeStatistics, ToleranceLimits, MakePointTexts and PassRateText. Other tests
 * cover the summary's leading block of labels, splitting rows over numbered sheets, the exact csv
 * bytes, exit statuses for refused arguments, and failed writes that must leave older files
 * untouched.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "datafile/DataFileFormat.h"
#include "datafile/Fixtures.h"
#include "export/ExportCli.h"
#include "export/MeasurementExport.h"
#include "export/XlsxReader.h"
#include "model/Statistics.h"
#include "platform/CodePage.h"
#include "report/ReportParams.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

namespace plakon::test {
namespace {

namespace fs = std::filesystem;
using Kind = ReadCell::Kind;

// One component of a fixture file: the name as the GBK bytes of its field.
struct Slab {
    std::string name;
    uint16_t design = 100;
    int16_t positive = 5;
    // Stored exactly as given, so a fixture may hold either sign here; one case below writes -5 to
    // check that the export treats both signs alike.
    int16_t negative = 5;
    std::vector<int16_t> values;
};

// Writes every slab's values into one shared value area, in slab order, and gives each record its
// count and start. The file is always named data.TKD, so a second call in the same folder replaces
// it.
fs::path WriteSlabs(const TempDir& dir, const std::vector<Slab>& slabs) {
    std::vector<FixtureRecord> records;
    std::vector<int16_t> area;
    for (const Slab& s : slabs) {
        // The start is taken before this slab's values are appended: twice the number of values
        // already written. For slabs of 4 and 3 values the second starts at 8.
        records.push_back({s.name, uint16_t(s.values.size()), s.design, int32_t(2 * area.size()),
                           s.positive, s.negative});
        area.insert(area.end(), s.values.begin(), s.values.end());
    }
    const fs::path file = dir / "data.TKD";
    WriteAll(file, MakeCurrentFile(records, area).Bytes());
    return file;
}

// Runs the export in-process on string streams. Standard output is dropped, and the error stream
// is handed back only when the caller asks for it, so tests can check that a refusal printed
// something.
int Cli(const std::vector<std::string>& args, std::string* error = nullptr) {
    std::ostringstream out, err;
    const int status = exports::RunExport(args, out, err);
    if (error) {
        *error = err.str();
    }
    return status;
}

// Width of a text in widths of the digit 0: two for a Chinese character.
double Width(const std::string& utf8) {
    double w = 0;
    for (unsigned char ch : utf8) {
        w += ch < 0x80 ? 1 : ch >= 0xC0 ? 2 : 0;
    }
    return w;
}

// Checks that the header row is frozen and each header cell is bold text at least as wide as its
// label. It also checks that no cell follows the last header. The ASSERT before each width lookup
// stops the test before it indexes past the widths vector.
void ExpectHeader(const ReadSheet& sheet, const std::vector<std::string>& headers) {
    SCOPED_TRACE(sheet.name);
    EXPECT_TRUE(sheet.firstRowFrozen);
    for (size_t k = 0; k < headers.size(); ++k) {
        const ReadCell& cell = sheet.At(0, k);
        EXPECT_EQ(cell.kind, Kind::Text);
        EXPECT_EQ(cell.text, headers[k]);
        EXPECT_TRUE(cell.bold) << headers[k];
        ASSERT_GT(sheet.widths.size(), k);
        EXPECT_GE(sheet.widths[k], Width(headers[k])) << headers[k];
    }
    EXPECT_EQ(sheet.At(0, headers.size()).kind, Kind::Missing);
}

// By default a number is expected to be black and in the "General" format; callers pass red and a
// format only where the export sets them.
void ExpectNumber(const ReadCell& cell, double value, bool red = false,
                  const std::string& format = "General") {
    EXPECT_EQ(cell.kind, Kind::Number) << cell.text;
    EXPECT_NEAR(cell.number, value, 1e-9);
    EXPECT_EQ(cell.red, red) << value;
    EXPECT_EQ(cell.numberFormat, format) << value;
}

// Column positions used throughout: 0 is the row number, 1 the name, 11 the pass count, 12 the
// rate and 13 the verdict.
const std::vector<std::string> kSummary = {
    "序号",       "构件名",     "设计值(mm)", "允许正偏差(mm)", "允许负偏差(mm)", "测点数",
    "平均值(mm)", "最大值(mm)", "最小值(mm)", "最大正偏差(mm)", "最大负偏差(mm)", "合格点数",
    "合格率",     "判定"};
const std::vector<std::string> kPoints = {"构件名",   "测点号",   "厚度值(mm)",
                                          "偏差(mm)", "相对偏差", "合格"};

// What a rate cell reads: its value through "0.0%" rounded half up, or the text its format
// shows in place of the number.
std::string ShownRate(const ReadCell& cell) {
    if (cell.numberFormat == "0.0%") {
        // The tiny addend lifts a share whose exact tenths end in a half, but whose double lands
        // just below it, so that it rounds up.
        const int64_t tenths = std::llround(cell.number * 1000 + 1e-9);
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
    }
    const std::string& f = cell.numberFormat;
    return f.size() >= 2 && f.front() == '"' && f.back() == '"' ? f.substr(1, f.size() - 2)
                                                                : "format " + f;
}

// Every cell of both sheets against the components as the data file gives them, judged by
// each one's own requirement: the numbers the window shows for them.
void ExpectWorkbookHolds(const std::vector<ReadSheet>& sheets,
                         const std::vector<Component>& components) {
    ASSERT_EQ(sheets.size(), 2u);
    // The summary is taken through TableOf so that its header sits at row 0, as ExpectHeader and
    // the row arithmetic below assume; the points sheet has no block and is used as read.
    const ReadSheet summary = TableOf(sheets[0]);
    const ReadSheet& points = sheets[1];
    EXPECT_EQ(summary.name, "汇总");
    EXPECT_EQ(points.name, "测点");
    ExpectHeader(summary, kSummary);
    ExpectHeader(points, kPoints);
    // One header plus one row per component, including components without any points.
    EXPECT_EQ(summary.rows.size(), components.size() + 1);
    size_t pointRow = 1;
    for (size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        const Requirement r = c.record.GetRequirement();
        const Statistics s = ComputeStatistics(c.values, r);
        const std::string name = c.record.Name();
        SCOPED_TRACE(name);
        const size_t row = i + 1;
        ExpectNumber(summary.At(row, 0), double(row));
        // An empty name must become an empty cell, not an empty text.
        EXPECT_EQ(summary.At(row, 1).kind, name.empty() ? Kind::Missing : Kind::Text);
        EXPECT_EQ(summary.At(row, 1).text, name);
        // The name column of both sheets must be wide enough for every name, not just the headers.
        EXPECT_GE(summary.widths[1], Width(name));
        EXPECT_GE(points.widths[0], Width(name));
        ExpectNumber(summary.At(row, 2), r.design);
        ExpectNumber(summary.At(row, 3), r.positive);
        // The negative allowance always appears below zero whatever sign the file stores: 5 and -5
        // both give -5.
        ExpectNumber(summary.At(row, 4), -std::abs(int(r.negative)));
        ExpectNumber(summary.At(row, 5), double(c.values.size()));
        const Limits l = ToleranceLimits(r);
        // Out of tolerance, and so red, wherever the value stands.
        auto out = [&](double v) { return v > l.upper || v < l.lower; };
        // With no points every computed column stays empty, while the point count (0) and the pass
        // count below are still written.
        if (s.count == 0) {
            for (size_t k : {6, 7, 8, 9, 10, 12, 13}) {
                EXPECT_EQ(summary.At(row, k).kind, Kind::Missing) << kSummary[k];
            }
        } else {
            double sum = 0;
            for (int16_t v : c.values)
                sum += v;
            const double mean = sum / s.count;  // with its decimals, not cut as on screen
            ExpectNumber(summary.At(row, 6), mean, out(mean), "0.0");
            ExpectNumber(summary.At(row, 7), s.maximum, out(s.maximum));
            ExpectNumber(summary.At(row, 8), s.minimum, out(s.minimum));
            // The largest positive deviation comes from the maximum and the largest negative from
            // the minimum, so each takes that value's colour.
            ExpectNumber(summary.At(row, 9), s.largestPositive, out(s.maximum));
            ExpectNumber(summary.At(row, 10), s.largestNegative, out(s.minimum));
            // Default criterion of 90%, in integers: 9 of 10 passes, 8 of 10 and 188 of 209 do
            // not.
            const bool passes = s.pass * 10 >= s.count * 9;
            EXPECT_EQ(summary.At(row, 13).text, passes ? "合格" : "不合格");
            EXPECT_EQ(summary.At(row, 13).red, !passes);
            EXPECT_TRUE(summary.At(row, 13).centred);
            // The exact share, read as the report prints the rate beside its verdict.
            const ReadCell& rate = summary.At(row, 12);
            EXPECT_EQ(rate.kind, Kind::Number);
            EXPECT_DOUBLE_EQ(rate.number, double(s.pass) / s.count);
            // The shown rate must match the text the report prints for the same counts, so the
            // workbook and the report never disagree.
            EXPECT_EQ(ShownRate(rate), report::PassRateText({s.count, s.pass}));
            EXPECT_EQ(rate.red, !passes);
        }
        ExpectNumber(summary.At(row, 11), s.pass);

        // Components without values add no rows, so pointRow is not advanced per component.
        for (size_t j = 0; j < c.values.size(); ++j, ++pointRow) {
            const int v = c.values[j];
            const PointTexts t = MakePointTexts(int(j + 1), v, r);
            SCOPED_TRACE(j);
            EXPECT_EQ(points.At(pointRow, 0).text, name);
            ExpectNumber(points.At(pointRow, 1), double(j + 1));
            ExpectNumber(points.At(pointRow, 2), v, !t.pass);
            ExpectNumber(points.At(pointRow, 3), v - int(r.design), !t.pass);
            const ReadCell& relative = points.At(pointRow, 4);
            // A design value of 0 would make the relative deviation a division by zero.
            if (r.design == 0) {
                EXPECT_EQ(relative.kind, Kind::Missing);  // infinite: empty, never a text
            } else {
                EXPECT_EQ(relative.kind, Kind::Number);
                EXPECT_EQ(relative.numberFormat, "0.00%");
                EXPECT_EQ(relative.red, !t.pass);
                char shown[32];
                // Reproduces the two-decimal percent text that MakePointTexts gives, e.g. -0.06
                // becomes "-6.00%".
                std::snprintf(shown, sizeof shown, "%0.2f%%", relative.number * 100);
                EXPECT_EQ(shown, t.relative);
                EXPECT_DOUBLE_EQ(relative.number, double(v - int(r.design)) / r.design);
            }
            EXPECT_EQ(points.At(pointRow, 5).text, t.mark);
            EXPECT_EQ(points.At(pointRow, 5).red, !t.pass);
            EXPECT_TRUE(points.At(pointRow, 5).centred);
            EXPECT_FALSE(points.At(pointRow, 0).centred);
        }
    }
    // After the loop pointRow counts the header plus every point, so no extra rows may follow.
    EXPECT_EQ(points.rows.size(), pointRow);
}

// Each case is exported, checked by ExpectWorkbookHolds, then handed to also with the first sheet
// already cut to its table, so also indexes table rows.
struct Case {
    const char* what;
    std::vector<Slab> slabs;
    std::string components;  // --components, empty: all
    std::function<void(const std::vector<ReadSheet>&)> also;
};

TEST(ExcelExport, WorkbookHoldsEveryValueAndFormatOfTheData) {
    // Fills the name field completely, so the reader must stop at the field's end rather than at a
    // terminator.
    const std::string twentyChars = [] {
        std::string s;
        for (int i = 0; i < 20; ++i)
            s += "\xb0\xe5";  // 板: forty bytes, the whole field without a NUL
        return s;
    }();
    const Case cases[] = {
        {"the statistics of a known component",
         {{"A", 100, 5, 5, {100, 101, 94, 120}},
          {"all pass", 120, 8, 5, {118, 120, 125}},
          {"all low", 100, 5, 5, {80, 90, 93}},
          {"all high", 100, 5, 5, {106, 120}}},
         "",
         [](const std::vector<ReadSheet>& s) {
             // 100 101 94 120 against 100 +5/-5: average 103.75, 94..120, +20/-6, 2 of 4 pass.
             const std::vector<double> expected = {1,   100, 5,  -5, 4, 103.75,
                                                   120, 94,  20, -6, 2, 0.5};
             for (size_t k = 0; k < expected.size(); ++k) {
                 // k + (k > 0) skips the name column: expected[0] is checked in column 0, and
                 // expected[1] (100) in column 2.
                 EXPECT_EQ(s[0].At(1, k + (k > 0)).number, expected[k]) << kSummary[k + (k > 0)];
             }
             EXPECT_EQ(s[0].At(1, 13).text, "不合格");
             EXPECT_EQ(s[0].At(2, 13).text, "合格");
             EXPECT_FALSE(s[0].At(2, 12).red);
             // Points row 3 is A's third point, 94; (94 - 100) / 100 is -0.06.
             EXPECT_NEAR(s[1].At(3, 4).number, -0.06, 1e-7);  // 94: -6.00%
             // A maximum below the lower limit and a minimum above the upper are out too.
             EXPECT_TRUE(s[0].At(3, 7).red);
             EXPECT_TRUE(s[0].At(3, 9).red);
             EXPECT_TRUE(s[0].At(4, 8).red);
             EXPECT_TRUE(s[0].At(4, 10).red);
             EXPECT_NEAR(s[0].At(3, 6).number, 263.0 / 3, 1e-9);  // 87.666…, shown 87.7
         }},
        {"a component without points",
         {{"empty", 100, 5, 5, {}}, {"B", 100, 5, 5, {100}}},
         "",
         [](const std::vector<ReadSheet>& s) {
             // A component without points still reports 0 passed, but its rate cell is empty.
             EXPECT_EQ(s[0].At(1, 11).number, 0);
             EXPECT_EQ(s[0].At(1, 12).kind, Kind::Missing);  // no rate, as in the report
             // Row 1 of the points sheet already belongs to B, because "empty" contributes no
             // point rows.
             EXPECT_EQ(s[1].At(1, 0).text, "B");
         }},
        {"design value 0",
         {{"zero", 0, 10, 5, {0, 10, 11, -6}}},
         "",
         [](const std::vector<ReadSheet>& s) { EXPECT_EQ(s[1].rows.size(), 5u); }},
        {"the allowed negative deviation stored with either sign",
         {{"positive", 100, 10, 5, {95, 94, 110, 111}},
          {"negative", 100, 10, -5, {95, 94, 110, 111}}},
         "",
         [](const std::vector<ReadSheet>& s) {
             // Below the design value whichever sign the file stores.
             EXPECT_EQ(s[0].At(1, 4).number, -5);
             EXPECT_EQ(s[0].At(2, 4).number, -5);
             for (size_t row = 1; row <= 4; ++row) {
                 // Rows 1–4 and 5–8 are the same four values under the two stored signs, so mark
                 // and colour must match pairwise.
                 EXPECT_EQ(s[1].At(row, 5).text, s[1].At(row + 4, 5).text);
                 EXPECT_EQ(s[1].At(row, 2).red, s[1].At(row + 4, 2).red);
             }
             EXPECT_EQ(s[1].At(2, 5).text, "×");  // 94 is below 100 - 5
         }},
        {"names with every oddity a name field allows",
         {{ToGbk("<楼板&\"1\">'"), 100, 5, 5, {100}},
          {"\x01\t\x1f"
           "ctl",
           100,
           5,
           5,
           {100}},
          {"\xff\xfe"
           "bad",
           100,
           5,
           5,
           {100}},
          {"cut\xb0", 100, 5, 5, {100}},
          {twentyChars, 100, 5, 5, {100}},
          {"=1+1", 100, 5, 5, {100}},
          {"", 100, 5, 5, {100}}},
         "",
         [](const std::vector<ReadSheet>& s) {
             // The GBK bytes come back as UTF-8 text with the markup characters intact.
             EXPECT_EQ(s[0].At(1, 1).text, "<楼板&\"1\">'");
             // Control characters are kept in the cell text, not dropped.
             EXPECT_EQ(s[0].At(2, 1).text,
                       "\x01\t\x1f"
                       "ctl");
             EXPECT_EQ(s[0].At(6, 1).text, "=1+1");                   // a text, not a formula
             EXPECT_EQ(s[0].At(7, 1).kind, ReadCell::Kind::Missing);  // no name: an empty cell
         }},
        {"a subset of the components",
         {{"one", 100, 5, 5, {1}},
          {"two", 100, 5, 5, {100, 200}},
          {"three", 100, 5, 5, {}},
          {"four", 100, 5, 5, {100}}},
         "2,3",
         [](const std::vector<ReadSheet>& s) {
             EXPECT_EQ(s[0].At(1, 1).text, "two");
             // The row number counts rows of this table, not positions in the file, so "two" is 1.
             EXPECT_EQ(s[0].At(1, 0).number, 1);  // numbered as rows of this table
             EXPECT_EQ(s[0].At(2, 1).text, "three");
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh folder per case lets the final count see exactly the data file and the workbook.
        TempDir dir;
        const fs::path data = WriteSlabs(dir, k.slabs);
        const fs::path out = dir / "out.xlsx";
        std::vector<std::string> args = {data.string(), "--xlsx", out.string()};
        if (!k.components.empty()) {
            args.insert(args.end(), {"--components", k.components});
        }
        std::string error;
        ASSERT_EQ(Cli(args, &error), 0) << error;
        // Expectations come from the data file as parsed, not from the Slab values, so name bytes
        // and stored signs are judged as the export reads them.
        auto contents = datafile::ReadDataFile(data);
        ASSERT_TRUE(contents);
        std::vector<Component> chosen = contents->components;
        if (!k.components.empty()) {
            chosen.clear();
            // Numbers are 1-based and taken in the order listed, hence the subtraction of 1.
            const auto numbers = datafile::ParseComponentNumbers(k.components);
            for (int n : numbers.value())
                chosen.push_back(contents->components[size_t(n) - 1]);
        }
        auto sheets = ReadWorkbook(out);
        ASSERT_TRUE(sheets);
        ExpectWorkbookHolds(*sheets, chosen);
        (*sheets)[0] = TableOf((*sheets)[0]);
        k.also(*sheets);
        // Nothing but the data and the workbook is left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
    }
}

// The verdict asks for the report's criterion, and a failing rate never reads as meeting it:
// 188 of 209 points is 89.95%, 323 of 404 is 79.95%. The cell keeps the exact share all the
// same; only what it shows is cut.
TEST(ExcelExport, TheVerdictFollowsTheCriterionAndAFailingRateNeverReadsAsPassing) {
    // 188/209 is 0.8995…, which rounds to 90.0%, so under the default or a 90 criterion it must be
    // shown as "89.9%". Under 80 it passes and shows "90.0%". Likewise 323/404 is 0.7995…: it
    // shows "79.9%" under 80 but "80.0%" under 90, where 80.0% cannot read as passing.
    const struct {
        int count, pass;
        const char* criterion;  // empty: the default
        const char* verdict;
        const char* shown;
    } cases[] = {
        {209, 188, "", "不合格", "89.9%"},   {209, 188, "90", "不合格", "89.9%"},
        {209, 188, "80", "合格", "90.0%"},   {404, 323, "80", "不合格", "79.9%"},
        {404, 323, "90", "不合格", "80.0%"}, {10, 9, "", "合格", "90.0%"},
        {10, 8, "80", "合格", "80.0%"},      {400, 361, "", "合格", "90.3%"},
        {3, 2, "", "不合格", "66.7%"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.pass) + "/" + std::to_string(k.count) + " " + k.criterion);
        TempDir dir;
        std::vector<int16_t> values(size_t(k.count), 100);
        // The first pass values stay at 100, within 100 +5/-5, and the rest become 200, so exactly
        // pass points pass.
        std::fill(values.begin() + k.pass, values.end(), 200);
        const fs::path data = WriteSlabs(dir, {{"near", 100, 5, 5, values}});
        std::vector<std::string> args = {data.string(), "--xlsx", (dir / "o.xlsx").string()};
        if (*k.criterion) {
            args.insert(args.end(), {"--criterion", k.criterion});
        }
        ASSERT_EQ(Cli(args), 0);
        auto sheets = ReadWorkbook(dir / "o.xlsx");
        ASSERT_TRUE(sheets);
        const ReadSheet summary = TableOf((*sheets)[0]);
        const ReadCell& rate = summary.At(1, 12);
        EXPECT_EQ(summary.At(1, 13).text, k.verdict);
        EXPECT_DOUBLE_EQ(rate.number, double(k.pass) / k.count);
        EXPECT_EQ(ShownRate(rate), k.shown);
        // The rate is red exactly when the verdict fails.
        EXPECT_EQ(rate.red, std::string(k.verdict) == "不合格");
    }
}

// The summary's first block: label and value by row, above the table's header.
std::map<std::string, ReadCell> Block(const ReadSheet& summary) {
    std::map<std::string, ReadCell> block;
    for (size_t row = 0; row + 1 < size_t(summary.frozenRows); ++row) {
        if (!summary.At(row, 0).text.empty()) {
            block[summary.At(row, 0).text] = summary.At(row, 1);
        }
    }
    return block;
}

// The summary begins with the project, how it was judged, the counts, the rate and the verdict
// of all; the 判定 of each component follows the same judgement.
TEST(ExcelExport, TheSummaryBeginsWithWhatWasJudgedAndTheVerdictOfAll) {
    // A: 100 100 100 94, mean 98.5; 3 of 4 within its own +5/-5. B: 100. C: no point.
    // D: 88 89 91, mean 89.33, within +5/-12 of its own but below GB's -5.
    const std::vector<Slab> slabs = {{"A", 100, 5, 5, {100, 100, 100, 94}},
                                     {"B", 100, 5, 5, {100}},
                                     {"C", 100, 5, 5, {}},
                                     {"D", 100, 5, 12, {88, 89, 91}}};
    // texts and numbers only name the labels each case checks; any label not named is not checked.
    struct Case {
        const char* what;
        std::string params;  // empty: none
        std::vector<std::string> options;
        std::map<std::string, std::string> texts;  // label: text; "" for an empty cell
        std::map<std::string, double> numbers;     // label: number
        const char* verdict;                       // 结论
        std::vector<const char*> components;       // 判定 of A, B, C, D
    } cases[] = {
        {"by default the program's rule by points",
         "",
         {},
         {{"工程名称", ""},
          {"判定方法", "按测点判定（合格点率，本程序的判定方法）"},
          {"允许偏差", "数据文件中各构件的允许偏差"},
          {"判定标准", "合格点率不低于90%为合格"}},
         {{"构件数", 4}, {"测点数", 8}, {"合格点数", 7}, {"合格点率", 0.875}},
         "不合格",
         {"不合格", "合格", "", "合格"}},
        {"by component with GB's tolerances, from the report's parameters",
         R"({"project_name": "滨江花园", "criterion": "80", "judgement": "components"})",
         {},
         {{"工程名称", "滨江花园"},
          {"判定方法", "按构件判定（构件板厚取其全部测点的平均值）"},
          {"允许偏差", "+10、-5 mm（GB 50204-2015 表8.3.2）"}},
         {{"构件数", 4},
          {"测点数", 8},
          {"参与判定构件数", 3},
          {"合格构件数", 2},
          {"合格率", 2.0 / 3}},
         "不合格",
         {"合格", "合格", "", "不合格"}},
        {"by component with the file's tolerances, chosen on the command line",
         R"({"project_name": "滨江花园"})",
         {"--judgement", "components", "--tolerances", "file", "--criterion", "80"},
         {{"允许偏差", "数据文件中各构件的允许偏差"}},
         {{"合格构件数", 3}, {"合格率", 1}},
         "合格",
         {"合格", "合格", "", "合格"}},
        {"a rate from 70% up to 80% asks for a second sample",
         "",
         {"--criterion", "80", "--components", "1"},
         {},
         {{"合格点数", 3}, {"合格点率", 0.75}},
         "需二次抽样",
         {"不合格"}},
        {"the second sample is judged on both",
         R"({"criterion": "80", "first_sample_total": 10, "first_sample_passed": 7})",
         {"--components", "1"},
         {},
         {{"第一次抽样总数", 10},
          {"第一次抽样合格数", 7},
          {"两次抽样合计总数", 14},
          {"两次抽样合计合格数", 10},
          {"两次抽样合格点率", 10.0 / 14}},
         "不合格",
         {"不合格"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        const fs::path data = WriteSlabs(dir, slabs);
        std::vector<std::string> args = {data.string(), "--xlsx", (dir / "o.xlsx").string()};
        // Options go before --params, so the command line sees both sources together in the third
        // case.
        args.insert(args.end(), k.options.begin(), k.options.end());
        if (!k.params.empty()) {
            // The parameters reach the export only as a JSON file passed through --params.
            WriteAll(dir / "p.json", std::vector<unsigned char>(k.params.begin(), k.params.end()));
            args.insert(args.end(), {"--params", (dir / "p.json").string()});
        }
        std::string error;
        ASSERT_EQ(Cli(args, &error), 0) << error;
        auto sheets = ReadWorkbook(dir / "o.xlsx");
        ASSERT_TRUE(sheets);
        auto block = Block((*sheets)[0]);
        for (const auto& [label, text] : k.texts) {
            EXPECT_EQ(block[label].kind, text.empty() ? Kind::Missing : Kind::Text) << label;
            EXPECT_EQ(block[label].text, text) << label;
        }
        for (const auto& [label, number] : k.numbers) {
            EXPECT_EQ(block[label].kind, Kind::Number) << label;
            EXPECT_NEAR(block[label].number, number, 1e-9) << label;
        }
        const ReadCell& verdict = block["结论"];
        EXPECT_EQ(verdict.text, k.verdict);
        // Any verdict other than 合格, including a call for a second sample, is red.
        EXPECT_EQ(verdict.red, std::string(k.verdict) != "合格");
        const ReadSheet table = TableOf((*sheets)[0]);
        ExpectHeader(table, kSummary);
        for (size_t i = 0; i < k.components.size(); ++i) {
            // Component verdicts run in file order; C, with no points, has an empty verdict cell.
            EXPECT_EQ(table.At(i + 1, 13).text, k.components[i]) << slabs[i].name;
        }
    }
}

// Rows beyond what a sheet holds continue on a sheet of the same kind, each with its header.
TEST(ExcelExport, RowsContinueOnNumberedSheets) {
    TempDir dir;
    // Built directly, without a data file; the second and fourth components stay without values.
    std::vector<Component> components(4);
    for (size_t i = 0; i < components.size(); ++i) {
        components[i].record.SetName("c" + std::to_string(i + 1));
        components[i].record.SetRequirement({100, 5, 5});
    }
    components[0].values = {100, 101, 102};
    components[2].values = {103, 104, 105, 106};
    exports::ExportOptions options;
    // Three data rows per sheet, header not counted. The 4 summary rows split 3 + 1, and the 7
    // points split 3, 3 and 1, which gives the five sheet names below.
    options.sheetRows = 3;
    ASSERT_TRUE(exports::ExportXlsx(dir / "o.xlsx", components, options));
    auto sheets = ReadWorkbook(dir / "o.xlsx");
    ASSERT_TRUE(sheets);
    std::vector<std::string> names;
    for (const ReadSheet& s : *sheets) {
        names.push_back(s.name);
        ExpectHeader(TableOf(s), s.name.starts_with("汇总") ? kSummary : kPoints);
    }
    // Only the first summary sheet begins with the block.
    EXPECT_GT((*sheets)[0].frozenRows, 1);
    EXPECT_EQ((*sheets)[1].frozenRows, 1);
    EXPECT_EQ(names, (std::vector<std::string>{"汇总", "汇总(2)", "测点", "测点(2)", "测点(3)"}));
    EXPECT_EQ((*sheets)[1].rows.size(), 2u);
    EXPECT_EQ((*sheets)[1].At(1, 1).text, "c4");
    std::vector<double> values;
    for (size_t s = 2; s < 5; ++s) {
        for (size_t row = 1; row < (*sheets)[s].rows.size(); ++row)
            values.push_back((*sheets)[s].At(row, 2).number);
    }
    EXPECT_EQ(values, (std::vector<double>{100, 101, 102, 103, 104, 105, 106}));
    // The last points sheet holds c3's fourth value, 106, as point number 4; numbering continues
    // across sheets.
    EXPECT_EQ((*sheets)[4].At(1, 0).text, "c3");
    EXPECT_EQ((*sheets)[4].At(1, 1).number, 4);
}

// Each line ends with its component's verdict and what was judged, after the columns a
// laboratory system has always read.
TEST(ExcelExport, CsvHasOneLinePerPointForLaboratorySystems) {
    // The first name holds a comma and quotes, which the csv must quote and double. The second
    // looks like a formula and has design 0 with +3/2. The third has no points and must produce no
    // line.
    TempDir dir;
    const fs::path data = WriteSlabs(dir, {{ToGbk("板,\"1\""), 100, 5, -5, {94, 105}},
                                           {"=cmd", 0, 3, 2, {1}},
                                           {"none", 100, 5, 5, {}}});
    const struct {
        std::vector<std::string> options;
        const char *first, *second;  // the verdicts
        const char* basis;
    } cases[] = {
        {{}, "不合格", "合格",
         "按测点判定（合格点率，本程序的判定方法）；允许偏差：数据文件中各构件的允许偏差；"
         "合格点率不低于90%为合格"},
        // By component with GB's tolerances: 94 and 105 average 99.5, within 100 +10/-5; the
        // single 1 lies within 0 +10/-5.
        {{"--judgement", "components", "--criterion", "80"}, "合格", "合格",
         "按构件判定（构件板厚取其全部测点的平均值）；允许偏差：+10、-5 mm（GB 50204-2015 "
         "表8.3.2）；合格率（按构件计）不低于80%为合格；合格率小于80%但不小于70%时，应再抽取相同"
         "数量的构件进行检验，按两次抽样的总和判定"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.basis);
        std::vector<std::string> args = {data.string(), "--csv", (dir / "o.csv").string()};
        args.insert(args.end(), k.options.begin(), k.options.end());
        ASSERT_EQ(Cli(args), 0);
        const auto bytes = ReadAll(dir / "o.csv");
        // Each line ends with its component's verdict and the basis of the judgement; the first
        // component takes the first verdict, the second the second.
        const std::string first = std::string(",") + k.first + "," + k.basis + "\r\n";
        const std::string second = std::string(",") + k.second + "," + k.basis + "\r\n";
        // Sequence numbers follow components, the negative allowance is always written below zero,
        // the relative deviation has two decimals without "%" and is empty for design 0, and the
        // formula-like name gains a leading apostrophe.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                  "\xEF\xBB\xBF"
                  "序号,构件名,设计值(mm),允许正偏差(mm),允许负偏差(mm),测点号,厚度值(mm),偏差(mm),"
                  "相对偏差(%),合格,构件判定,判定依据\r\n"
                  "1,\"板,\"\"1\"\"\",100,5,-5,1,94,-6,-6.00,×" + first +
                  "1,\"板,\"\"1\"\"\",100,5,-5,2,105,5,5.00,√" + first +
                  "2,'=cmd,0,3,-2,1,1,1,,√" + second);
    }
}

// Status 2 marks arguments the command line refuses outright, such as component 3 of two or a
// criterion of 85. Status 1 marks inputs or outputs that fail later, such as a missing or
// unreadable file, writing over the input, or a missing folder. Every refusal prints a message and
// creates no workbook.
TEST(ExcelExport, CommandLineStatusesAndRefusalsWriteNothing) {
    TempDir dir;
    const fs::path data = WriteSlabs(dir, {{"A", 100, 5, 5, {100}}, {"B", 100, 5, 5, {100}}});
    const std::string in = data.string(), out = (dir / "o.xlsx").string();
    // One byte, which the reader cannot take as a data file.
    WriteAll(dir / "bad.TKD", {'x'});
    // A first sample of 9 of 10 is 90%, which already decides without a second sample, so the
    // export must fail on it.
    const std::string second =
        R"({"criterion": "80", "first_sample_total": 10, "first_sample_passed": 9})";
    WriteAll(dir / "second.json", std::vector<unsigned char>(second.begin(), second.end()));
    struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{in}, 2},
        {{in, "--xlsx"}, 2},
        {{in, "--xlsx", out, "--xlsx", out}, 2},
        {{in, "--pdf", out}, 2},
        {{in, "--xlsx", out, "--components", "0"}, 2},
        {{in, "--xlsx", out, "--components", "3"}, 2},
        {{in, "--xlsx", out, "--criterion", "85"}, 2},
        {{in, "--xlsx", out, "--judgement", "slabs"}, 2},
        {{in, "--xlsx", out, "--tolerances", "gb"}, 2},
        // Judged by points the tolerances are the file's.
        {{in, "--xlsx", out, "--tolerances", "standard"}, 2},
        {{in, "--xlsx", out, "--params", (dir / "missing.json").string()}, 1},
        // A second sample after a first of 90% cannot be.
        {{in, "--xlsx", out, "--params", (dir / "second.json").string()}, 1},
        {{(dir / "missing.TKD").string(), "--xlsx", out}, 1},
        {{(dir / "bad.TKD").string(), "--xlsx", out}, 1},
        {{in, "--xlsx", in}, 1},
        {{in, "--csv", (dir / "no" / "o.csv").string()}, 1},
    };
    for (const auto& k : cases) {
        std::string error;
        EXPECT_EQ(Cli(k.args, &error), k.status) << k.args.back();
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(fs::exists(out));
    }
    const auto before = ReadAll(data);
    EXPECT_EQ(ReadAll(data), before);
    // Both outputs in one run, limited to component 2, so the table's first row is B.
    EXPECT_EQ(Cli({in, "--xlsx", out, "--csv", (dir / "o.csv").string(), "--components", "2"}), 0);
    EXPECT_TRUE(fs::exists(dir / "o.csv"));
    EXPECT_EQ(TableOf((*ReadWorkbook(out))[0]).At(1, 1).text, "B");
}

#ifndef _WIN32
// An empty handler keeps SIGXFSZ from ending the process when the size limit is reached, so the
// write fails instead and the export must report it.
void IgnoreFileSizeSignal(int) {}
#endif

// A file that cannot be written, or a disk that fills up, ends with the message, no new
// file, and the old file as it was.
TEST(ExcelExport, AFailedExportLeavesTheOldFileAndNothingElse) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork and file size limits";
#else
    // 200 components of 100 points give 20000 point rows, far beyond the 20 kB limit below.
    std::vector<Component> many(200);
    for (Component& c : many) {
        c.record.SetName("楼板");
        c.record.SetRequirement({120, 8, 5});
        // Every value is 121, within 120 +8/-5.
        c.values.assign(100, 121);
    }
    TempDir dir;
    // Three-byte old files that every failing case must leave exactly as they are.
    WriteAll(dir / "old.xlsx", {'o', 'l', 'd'});
    WriteAll(dir / "old.csv", {'o', 'l', 'd'});
    struct {
        const char* what;
        std::function<Status()> run;
        const char* sentence;
    } cases[] = {
        {"workbook into a missing folder",
         [&] { return exports::ExportXlsx(dir / "no" / "x.xlsx", many); }, exports::kXlsxFailed},
        {"workbook on a full disk", [&] { return exports::ExportXlsx(dir / "old.xlsx", many); },
         exports::kXlsxFailed},
        {"csv on a full disk", [&] { return exports::ExportCsv(dir / "old.csv", many); },
         exports::kCsvFailed},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The limit and the handler are set inside the function run in the child, so the unlimited
        // export after the loop still runs normally.
        const auto outcome = RunInChild([&] {
            // The disk takes 20 kB more per file: less than either export needs.
            const rlimit limit{20000, 20000};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, IgnoreFileSizeSignal);
            auto done = k.run();
            // A success yields "written", which never starts with a failure sentence, so the
            // expectation below fails.
            return done ? std::string("written") : done.ErrorMessage();
        });
        EXPECT_TRUE(outcome.answer.starts_with(k.sentence)) << outcome.answer;
        EXPECT_EQ(ReadAll(dir / "old.xlsx"), (std::vector<unsigned char>{'o', 'l', 'd'}));
        EXPECT_EQ(ReadAll(dir / "old.csv"), (std::vector<unsigned char>{'o', 'l', 'd'}));
        // Only the two old files remain: no partial or temporary file is left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
    }
    // Without the limit the same export replaces the old file.
    ASSERT_TRUE(exports::ExportXlsx(dir / "old.xlsx", many));
    // Header plus 20000 points on the one points sheet, so the default sheet size holds them all.
    EXPECT_EQ((*ReadWorkbook(dir / "old.xlsx"))[1].rows.size(), 20001u);
#endif
}

}  // namespace
}  // namespace plakon::test
