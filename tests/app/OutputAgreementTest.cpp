// Every rate and verdict as the five outputs print them for one data file: the component list,
// the printed pages, the report, the workbook and the CSV, each produced by the program's own
// entry points and read back from what it wrote, against each other and against the counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "app/DataSession.h"
#include "datafile/DataFileFormat.h"
#include "export/ExportCli.h"
#include "export/XlsxReader.h"
#include "platform/ProgramDirectory.h"
#include "print/PrintLayout.h"
#include "print/RecordingSurface.h"
#include "report/DocxDocument.h"
#include "report/DocxPlaceholders.h"
#include "report/DocxTables.h"
#include "report/ReportCli.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

namespace plakon::test {
namespace {

namespace fs = std::filesystem;

// A component with `pass` of its `n` points within its tolerances and the rest above or below,
// and the rate each criterion's verdict is printed with (by points), when the case is one of the
// counts near a limit.
struct Near {
    int n, pass;
    const char* at90;
    const char* at80;
};
const Near kNear[] = {
    {3, 2, "66.7%", "66.7%"},     {499, 399, "80.0%", "79.9%"}, {400, 361, "90.3%", "90.3%"},
    {209, 188, "89.9%", "90.0%"}, {499, 449, "89.9%", "90.0%"}, {404, 323, "80.0%", "79.9%"},
    {10, 7, "70.0%", "70.0%"},    {16, 1, "6.3%", "6.3%"},      {0, 0, "", ""},
    // Below 70% but rounding to it: under the 80% rule no second sample, and no "70.0%".
    {999, 699, "70.0%", "69.9%"},
};

Component NearComponent(const Near& k, int number) {
    Component c;
    c.record.SetName("近限" + std::to_string(number));
    c.record.SetRequirement({120, 8, 5});
    for (int i = 0; i < k.n; ++i) {
        c.values.push_back(int16_t(i < k.pass ? 115 + i % 14 : i % 2 ? 129 + i % 7 : 114 - i % 9));
    }
    c.record.pointCount = uint16_t(c.values.size());
    return c;
}

// Random points around random design values with random tolerances, some components without
// points, the negative tolerance stored with either sign.
std::vector<Component> RandomComponents(unsigned seed) {
    std::mt19937 random(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<Component> components(size_t(uniform(6, 14)));
    for (size_t i = 0; i < components.size(); ++i) {
        Component& c = components[i];
        c.record.SetName("板" + std::to_string(i + 1));
        const int design = uniform(80, 250), negative = uniform(1, 12);
        c.record.SetRequirement({uint16_t(design), int16_t(uniform(0, 12)),
                                 int16_t(uniform(0, 1) ? negative : -negative)});
        const int n = uniform(0, 5) == 0 ? 0 : uniform(0, 9) == 0 ? uniform(100, 400) : uniform(1, 40);
        const int spread = uniform(6, 16);
        for (int j = 0; j < n; ++j) {
            c.values.push_back(int16_t(design + uniform(-spread, spread)));
        }
        c.record.pointCount = uint16_t(n);
    }
    return components;
}

struct Way {
    const char* criterion;
    const char* judgement;
    const char* tolerances;  // by component only
    int64_t firstTotal = 0, firstPassed = 0;  // a second sample's first, of what is judged
    int Percent() const { return std::string(criterion) == "80" ? 80 : 90; }
    bool ByPoints() const { return std::string(judgement) == "points"; }
    std::string Name() const {
        return std::string(criterion) + "/" + judgement + (*tolerances ? "/" : "") + tolerances +
               (firstTotal ? " after " + std::to_string(firstPassed) + " of " +
                                 std::to_string(firstTotal)
                           : "");
    }
    std::string Params() const {
        std::string json = std::string("{\"project_name\": \"滨江花园\", \"criterion\": \"") +
                           criterion + "\", \"judgement\": \"" + judgement + "\"";
        if (*tolerances) {
            json += std::string(", \"tolerances\": \"") + tolerances + "\"";
        }
        if (firstTotal) {
            json += ", \"first_sample_total\": " + std::to_string(firstTotal) +
                    ", \"first_sample_passed\": " + std::to_string(firstPassed);
        }
        return json + "}";
    }
};
const Way kWays[] = {{"90", "points", ""},
                     {"80", "points", ""},
                     {"90", "components", "standard"},
                     {"80", "components", "standard"},
                     {"80", "components", "file"},
                     {"80", "points", "", 400, 300},
                     {"80", "components", "standard", 4, 3}};

// What one component comes to, counted here from its points.
struct Expected {
    int64_t n = 0, pass = 0, sum = 0;
};
Expected Count(const Component& c) {
    const Requirement r = c.record.GetRequirement();
    Expected e;
    for (int v : c.values) {
        e.n += 1;
        e.sum += v;
        e.pass += v >= r.design - std::abs(int(r.negative)) && v <= r.design + r.positive;
    }
    return e;
}
bool MeanPasses(const Component& c, const Expected& e, const Way& way) {
    const Requirement r = c.record.GetRequirement();
    const bool standard = std::string(way.tolerances) == "standard";
    const int64_t hi = r.design + (standard ? 10 : r.positive);
    const int64_t lo = r.design - (standard ? 5 : std::abs(int(r.negative)));
    return lo * e.n <= e.sum && e.sum <= hi * e.n;
}

// "89.9%" back to tenths of a percent.
int64_t Tenths(const std::string& rate) {
    const size_t dot = rate.find('.');
    return std::stoll(rate.substr(0, dot)) * 10 + std::stoll(rate.substr(dot + 1, 1));
}

// What a workbook's rate cell reads: its value through "0.0%", or the text its format shows.
std::string Shown(const ReadCell& cell) {
    if (cell.kind != ReadCell::Kind::Number) {
        return "";
    }
    if (cell.numberFormat == "0.0%") {
        const int64_t tenths = std::llround(cell.number * 1000 + 1e-9);
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
    }
    const std::string& f = cell.numberFormat;
    return f.size() > 2 && f.front() == '"' ? f.substr(1, f.size() - 2) : "format " + f;
}
// The same share as a spreadsheet rounds it, whatever the cell shows.
std::string Rounded(const ReadCell& cell) {
    ReadCell plain = cell;
    plain.numberFormat = "0.0%";
    return Shown(plain);
}

struct Row {
    std::string count, passed, rate, verdict;
};

// The report's component rows, one per component (a continuation under "（续）" is no new one),
// and its text.
std::vector<Row> ReportRows(const report::DocxDocument& doc) {
    std::vector<Row> rows;
    for (pugi::xml_node table : doc.Body().children("w:tbl")) {
        if (!report::PlainText(table.child("w:tr")).starts_with("构件名称")) {
            continue;
        }
        for (pugi::xml_node tr : report::TableRows(table)) {
            auto text = [&](int column) { return report::PlainText(report::CellAt(tr, column)); };
            const std::string name = text(0);
            const auto cells = tr.children("w:tc");
            // A component's rows have all twenty cells; the note and the conclusion one.
            if (std::distance(cells.begin(), cells.end()) < 20 || name.empty() ||
                name.ends_with("（续）") || name.starts_with("构件名称")) {
                continue;
            }
            rows.push_back({text(4), text(17), text(18), text(19)});
        }
    }
    return rows;
}

struct CsvLine {
    int number;
    std::string mark, verdict, basis;
};
std::vector<CsvLine> ReadCsv(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF"));
    std::vector<CsvLine> lines;
    size_t at = text.find("\r\n") + 2;  // after the header
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        std::vector<std::string> fields;
        std::stringstream line(text.substr(at, end - at));
        for (std::string f; std::getline(line, f, ',');) {
            fields.push_back(f);
        }
        EXPECT_EQ(fields.size(), 12u) << text.substr(at, end - at);
        if (fields.size() == 12) {
            lines.push_back({std::stoi(fields[0]), fields[9], fields[10], fields[11]});
        }
        at = end + 2;
    }
    return lines;
}

// The summary's first block, label by label.
std::map<std::string, ReadCell> Block(const ReadSheet& summary) {
    std::map<std::string, ReadCell> block;
    for (size_t row = 0; row + 1 < size_t(summary.frozenRows); ++row) {
        block[summary.At(row, 0).text] = summary.At(row, 1);
    }
    return block;
}

void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The printed pages' marks, √ and × counted per component in list order.
std::vector<std::pair<int, int>> PrintedMarks(const fs::path& file, int count) {
    settings::PrintSettings settings = settings::DefaultPrintSettings();
    settings.printData = 1;
    std::vector<int> all;
    for (int i = 0; i < count; ++i) {
        all.push_back(i);
    }
    print::PrintJob job(file, all, settings);
    std::vector<std::pair<int, int>> marks;
    for (int p = 1, pages = job.CountPrintPages(); p <= pages; ++p) {
        print::RecordingSurface page(4960, 7016, 600);
        job.PrintPage(page, p);
        for (const auto& t : page.texts) {
            if (t.text.starts_with("构件名(描述信息)：") && !t.text.ends_with("（续）")) {
                marks.emplace_back(0, 0);
            } else if (!marks.empty() && (t.text == "√" || t.text == "×")) {
                ++(t.text == "√" ? marks.back().first : marks.back().second);
            }
        }
    }
    return marks;
}

TEST(OutputAgreement, EveryRateAndVerdictReadsTheSameInTheListThePagesTheReportTheWorkbookAndTheCsv) {
    std::vector<std::pair<std::string, std::vector<Component>>> sets;
    std::vector<Component> allNear;
    for (size_t k = 0; k < std::size(kNear); ++k) {
        allNear.push_back(NearComponent(kNear[k], int(k + 1)));
        if (kNear[k].n > 0) {
            sets.push_back({std::to_string(kNear[k].pass) + " of " + std::to_string(kNear[k].n),
                            {allNear.back()}});
        }
    }
    sets.push_back({"all near the limits", allNear});
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        sets.push_back({"random " + std::to_string(seed), RandomComponents(seed)});
    }
    const fs::path templ = ProgramDirectory() / "Template.docx";
    for (const auto& [what, components] : sets) {
        SCOPED_TRACE(what);
        TempDir dir;
        const fs::path data = dir / "data.TKD";
        std::vector<Component> written = components;
        ASSERT_TRUE(datafile::WriteDataFile(data, written, datafile::ReportBlock{},
                                            datafile::DerivedFields::RecomputeAll));
        std::vector<Expected> expected;
        for (const Component& c : components) {
            expected.push_back(Count(c));
        }
        const size_t n = components.size();

        // The component list, as opening the file fills it.
        fs::create_directory(dir / "program");
        app::DataSession session(ProgramFiles::InOneFolder(dir / "program"));
        session.Start();
        ASSERT_TRUE(session.Open(data.string()).Done());
        const std::vector<app::ListRow>& list = session.Rows();
        ASSERT_EQ(list.size(), n);
        // The printed pages with their tables of points.
        const auto marks = PrintedMarks(data, int(n));
        ASSERT_EQ(marks.size(), n);

        for (const Way& way : kWays) {
            SCOPED_TRACE(way.Name());
            const fs::path params = dir / "p.json", docx = dir / "r.docx",
                           xlsx = dir / "b.xlsx", csv = dir / "c.csv";
            Write(params, way.Params());
            std::ostringstream out, err;
            ASSERT_EQ(report::RunReport({data.string(), "--params", params.string(), docx.string(),
                                         "--template", templ.string(), "--date", "2014-03-06"},
                                        out, err),
                      0)
                << err.str();
            ASSERT_EQ(exports::RunExport({data.string(), "--xlsx", xlsx.string(), "--csv",
                                          csv.string(), "--params", params.string()},
                                         out, err),
                      0)
                << err.str();
            auto doc = report::DocxDocument::Open(docx);
            ASSERT_TRUE(doc);
            const std::vector<Row> rows = ReportRows(*doc);
            ASSERT_EQ(rows.size(), n);
            auto sheets = ReadWorkbook(xlsx);
            ASSERT_TRUE(sheets);
            const ReadSheet summary = TableOf((*sheets)[0]);
            ASSERT_EQ(summary.rows.size(), n + 1);
            const std::vector<CsvLine> lines = ReadCsv(csv);

            int64_t judgedTotal = 0, judgedPassed = 0;
            size_t line = 0;
            for (size_t i = 0; i < n; ++i) {
                const Expected& e = expected[i];
                SCOPED_TRACE(components[i].record.Name() + ": " + std::to_string(e.pass) + " of " +
                             std::to_string(e.n));
                const ReadCell& rate = summary.At(i + 1, 12);
                const std::string verdict = summary.At(i + 1, 13).text;
                const std::string shown = Shown(rate);
                // The counts: list, pages, workbook, report, CSV.
                EXPECT_EQ(list[i].points, std::to_string(e.n));
                EXPECT_EQ(marks[i], std::make_pair(int(e.pass), int(e.n - e.pass)));
                EXPECT_EQ(summary.At(i + 1, 5).number, double(e.n));
                EXPECT_EQ(summary.At(i + 1, 11).number, double(e.pass));
                EXPECT_EQ(rows[i].count, std::to_string(e.n));
                int64_t csvLines = 0, csvPass = 0;
                for (; line < lines.size() && lines[line].number == int(i + 1); ++line) {
                    ++csvLines;
                    csvPass += lines[line].mark == "√";
                    EXPECT_EQ(lines[line].verdict, verdict);
                }
                EXPECT_EQ(csvLines, e.n);
                EXPECT_EQ(csvPass, e.pass);
                EXPECT_EQ(rows[i].verdict, verdict);
                if (e.n == 0) {
                    EXPECT_EQ(list[i].passRate, "0.0%");
                    EXPECT_EQ(rate.kind, ReadCell::Kind::Missing);
                    EXPECT_EQ(verdict, "");
                    EXPECT_EQ(rows[i].rate, "");
                    continue;
                }
                // The verdict, recomputed: by points the share against the criterion, by
                // component the mean within the tolerances used.
                const bool passes = way.ByPoints() ? e.pass * 100 >= e.n * way.Percent()
                                                   : MeanPasses(components[i], e, way);
                EXPECT_EQ(verdict, passes ? "合格" : "不合格");
                ++judgedTotal;
                judgedPassed += passes;
                // The workbook holds the exact share; the list reads it rounded half up.
                EXPECT_DOUBLE_EQ(rate.number, double(e.pass) / double(e.n));
                EXPECT_EQ(list[i].passRate, Rounded(rate));
                if (!way.ByPoints()) {
                    // The mean decides: the rate beside it is the list's, the report shows none.
                    EXPECT_EQ(shown, list[i].passRate);
                    EXPECT_EQ(rows[i].rate, "—");
                    EXPECT_EQ(rows[i].passed, "—");
                    continue;
                }
                EXPECT_EQ(rows[i].rate, shown);
                EXPECT_EQ(rows[i].passed, std::to_string(e.pass));
                // Beside its verdict a rate never reads as meeting a limit it fails, and differs
                // from the list only there, by a tenth.
                EXPECT_EQ(Tenths(shown) >= way.Percent() * 10, passes) << shown;
                if (shown != list[i].passRate) {
                    EXPECT_FALSE(passes);
                    EXPECT_EQ(Tenths(shown) + 1, Tenths(list[i].passRate));
                }
                if (what.find(" of ") != std::string::npos || what.starts_with("all")) {
                    for (const Near& k : kNear) {
                        if (k.n == e.n && k.pass == e.pass) {
                            EXPECT_EQ(shown, way.Percent() == 80 ? k.at80 : k.at90);
                        }
                    }
                }
            }
            EXPECT_EQ(line, lines.size());

            // The verdict of all: the report's conclusion and the workbook's first block.
            auto block = Block((*sheets)[0]);
            const bool points = way.ByPoints();
            const Expected sum = [&] {
                Expected s;
                for (const Expected& e : expected) {
                    s.n += e.n;
                    s.pass += e.pass;
                }
                return s;
            }();
            const int64_t total = (points ? sum.n : judgedTotal) + way.firstTotal;
            const int64_t passed = (points ? sum.pass : judgedPassed) + way.firstPassed;
            const std::string label = points ? "合格点率" : "合格率";
            const std::string overall = Shown(block[(way.firstTotal ? "两次抽样" : "") + label]);
            const std::string outcome = block["结论"].text;
            const bool pass = passed * 100 >= total * way.Percent();
            // A second sample's verdict is final.
            const bool again =
                !pass && way.Percent() == 80 && passed * 10 >= total * 7 && !way.firstTotal;
            EXPECT_EQ(outcome, pass ? "合格" : again ? "需二次抽样" : "不合格");
            EXPECT_EQ(Tenths(overall) >= way.Percent() * 10, pass) << overall;
            if (way.Percent() == 80 && !way.firstTotal) {
                EXPECT_EQ(Tenths(overall) >= 700, pass || again) << overall;
            }
            const std::string text = report::PlainText(doc->Body());
            EXPECT_NE(text.find(label + "为" + overall + "，"), std::string::npos) << overall;
            EXPECT_NE(text.find(again ? std::string("介于70%与80%之间，应再抽取相同数量的构件")
                                      : "检测结果为" + outcome + "。"),
                      std::string::npos)
                << text;
            if (components.size() == 1 && points && !way.firstTotal) {
                for (const Near& k : kNear) {
                    if (k.n == sum.n && k.pass == sum.pass) {
                        EXPECT_EQ(overall, way.Percent() == 80 ? k.at80 : k.at90);
                    }
                }
            }
            // The CSV says what it judged, as the block does.
            const std::string basis = block["判定方法"].text + "；允许偏差：" +
                                      block["允许偏差"].text + "；" + block["判定标准"].text;
            for (const CsvLine& l : lines) {
                ASSERT_EQ(l.basis, basis);
            }
        }
    }
}

}  // namespace
}  // namespace plakon::test
