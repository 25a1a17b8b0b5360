#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/DocxFixture.h"
#include "report/DocxLayout.h"
#include "report/ReportExport.h"
#include "report/ReportRows.h"
#include "support/TempDir.h"

namespace plakon::test {
namespace {

using report::RowBlock;
using report::TablePages;

std::string Show(const std::vector<RowBlock>& blocks) {
    std::string s;
    for (const RowBlock& b : blocks) {
        s += "{" + std::to_string(b.component) + "," + std::to_string(b.firstRow) + "," +
             std::to_string(b.rows) + "} ";
    }
    return s;
}

TEST(ReportLayout, ComponentsAreCutIntoRunsOfAPageOnlyWhenTheyCannotFitOne) {
    const TablePages usual{17, 21};
    struct Case {
        const char* what;
        std::vector<size_t> rows;
        TablePages pages;
        std::vector<RowBlock> blocks;
    } cases[] = {
        {"short components share a page; one that does not fit what is left goes whole",
         {8, 8, 3},
         usual,
         {{0, 0, 8}, {1, 0, 8}, {2, 0, 3}}},
        {"a component of a whole page is never split",
         {10, 21, 2},
         usual,
         {{0, 0, 10}, {1, 0, 21}, {2, 0, 2}}},
        {"a long first component fills the first page, then whole pages",
         {100},
         usual,
         {{0, 0, 17}, {0, 17, 21}, {0, 38, 21}, {0, 59, 21}, {0, 80, 20}}},
        {"the first component stays below the heading rather than leave its page empty",
         {20},
         usual,
         {{0, 0, 17}, {0, 17, 3}}},
        {"a long component fills what is left of the page",
         {5, 50},
         usual,
         {{0, 0, 5}, {1, 0, 12}, {1, 12, 21}, {1, 33, 17}}},
        {"with less than three rows left a long component begins on the next page",
         {16, 50},
         usual,
         {{0, 0, 16}, {1, 0, 21}, {1, 21, 21}, {1, 42, 8}}},
        {"a component without points takes its one row", {0, 0}, usual, {{0, 0, 1}, {1, 0, 1}}},
        {"nothing fits below the heading: the first component begins on the next page",
         {5},
         {0, 21},
         {{0, 0, 5}}},
        {"pages of one row", {3}, {1, 1}, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}},
    };
    for (const Case& c : cases) {
        const std::vector<RowBlock> blocks = report::PlanRowBlocks(c.rows, c.pages);
        EXPECT_EQ(blocks, c.blocks) << c.what << ": " << Show(blocks);
    }
}

TEST(ReportLayout, ARunGoingOnFromAnEarlierPageRepeatsTheNameAndRequirementOnly) {
    const report::ReportComponent c{"楼板A", {120, 8, 5}, {}};
    report::ReportComponent long25 = c;
    for (int i = 0; i < 25; ++i)
        long25.values.push_back(int16_t(110 + i));
    const RowBlock first{0, 0, 1}, rest{0, 1, 2};
    struct Case {
        RowBlock block;
        size_t row;
        const char* key;
        const char* text;
    } cases[] = {
        {first, 0, "name", "楼板A"},
        {first, 0, "count", "25"},
        {first, 0, "verdict", "不合格"},
        {first, 0, "points", "1~10"},
        {rest, 0, "name", "楼板A（续）"},
        {rest, 0, "design", "120"},
        {rest, 0, "plus", "+8"},
        {rest, 0, "minus", "-5"},
        {rest, 0, "count", ""},
        {rest, 0, "passed", ""},
        {rest, 0, "rate", ""},
        {rest, 0, "verdict", ""},
        {rest, 0, "points", "11~20"},
        {rest, 0, "p1", "120"},
        {rest, 0, "p10", "129*"},
        {rest, 1, "name", ""},
        {rest, 1, "design", ""},
        {rest, 1, "points", "21~25"},
        {rest, 1, "p5", "134*"},
        {rest, 1, "p6", ""},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(report::BlockValue(long25, k.block, k.row, k.key), k.text)
            << "run from row " << k.block.firstRow << ", row " << k.row << ", " << k.key;
    }
}

TEST(ReportLayout, TextWidthsCountChineseAsWideAndCutsKeepWholeCharacters) {
    EXPECT_DOUBLE_EQ(report::TextEms("楼板厚度"), 4.0);
    EXPECT_DOUBLE_EQ(report::TextEms("ＡＢ"), 2.0);  // full-width forms
    EXPECT_LT(report::TextEms("abc"), 2.0);
    EXPECT_GE(report::TextEms("WWW"), 3.0);  // wide Latin letters take their whole em
    EXPECT_EQ(report::FitToEms("检测所", 3), "检测所");
    EXPECT_EQ(report::FitToEms("华东建筑工程质量检测中心", 6), "华东建筑工…");
    const std::string mixed = report::FitToEms("ABC检测中心有限公司", 5);
    EXPECT_EQ(mixed, "ABC检…");
    EXPECT_LE(report::TextEms(mixed), 5.0);
    EXPECT_EQ(report::FitToEms("检测", 0.5), "…");
}

// Every text of a page header or footer stays on one line of a portrait page (9,070 twips of
// text) up to the longest value the parameters take: cut with "…" where it must be.
TEST(ReportLayout, PageHeadersAndFootersCutLongTextsToStayOnOneLine) {
    const std::string name = "华东建筑工程质量检测中心有限公司第三分公司";  // 21 characters
    constexpr double kPortraitTwips = 9070;
    const struct {
        const char* key;
        report::ReportField field;
        double ems;            // the cut
        std::string before;    // what shares the line, around the value
        std::string after;
        double pointSize;      // of the line's text
    } cases[] = {
        {"header_organisation", report::ReportField::TestingOrganisation,
         report::kHeaderOrganisationEms, "", "楼板厚度检测报告", 9},
        {"footer_organisation", report::ReportField::TestingOrganisation,
         report::kFooterOrganisationEms, "", "", 15},
        {"footer_report_number", report::ReportField::ReportNumber, report::kFooterReportNumberEms,
         "报告编号：", "    第 999 页  共 999 页", 9},
    };
    for (const auto& k : cases) {
        const size_t limit = size_t(report::Layout(k.field).maxChars);
        std::string wide;  // the limit in Chinese
        for (size_t i = 0; i < limit; ++i) {
            wide += name.substr(3 * (i % 21), 3);
        }
        ASSERT_EQ(report::CharCount(wide), limit);
        for (const std::string& value :
             {std::string("戊检测所"), std::string(limit, 'W'), std::string(limit, '8'), wide}) {
            SCOPED_TRACE(std::string(k.key) + " " + value);
            report::ReportEntries e = report::ReportEntries::Fresh({2014, 3, 5});
            e[k.field] = value;
            report::ReportParams params;
            params.Accept(e);
            const std::string shown = report::ReportValues(params, "2014年03月06日", {})[k.key];
            EXPECT_LE(report::TextEms(k.before + shown + k.after) * k.pointSize * 20,
                      kPortraitTwips);
            if (report::TextEms(value) <= k.ems) {
                EXPECT_EQ(shown, value);
            } else {
                EXPECT_TRUE(shown.ends_with("…")) << shown;
                EXPECT_TRUE(value.starts_with(shown.substr(0, shown.size() - 3))) << shown;
                EXPECT_GT(report::TextEms(shown), k.ems - 2) << shown;
            }
        }
    }
    // A number of digits and letters as long as the field takes needs no cut.
    report::ReportEntries e = report::ReportEntries::Fresh({2014, 3, 5});
    e[report::ReportField::ReportNumber] = std::string(50, '7');
    report::ReportParams params;
    params.Accept(e);
    EXPECT_EQ(report::ReportValues(params, "", {})["footer_report_number"], std::string(50, '7'));
}

// A document of one section: paragraphs above a table of header rows and one repeated row.
struct Page {
    int height = 16838, top = 1440, bottom = 1440;
};
std::string Section(const Page& p) {
    return "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"" + std::to_string(p.height) +
           "\"/><w:pgMar w:top=\"" + std::to_string(p.top) + "\" w:right=\"1000\" w:bottom=\"" +
           std::to_string(p.bottom) + "\" w:left=\"1000\"/></w:sectPr>";
}
// A paragraph of lines of an exact height.
std::string Line(int height, const std::string& more = "", const std::string& text = "文字") {
    return "<w:p><w:pPr>" + more + "<w:spacing w:line=\"" + std::to_string(height) +
           "\" w:lineRule=\"exact\"/></w:pPr>" + WRun(text) + "</w:p>";
}
std::string Row(int height, const std::string& cells, bool header = false) {
    return "<w:tr><w:trPr><w:trHeight w:val=\"" + std::to_string(height) + "\"/>" +
           (header ? "<w:tblHeader/>" : "") + "</w:trPr>" + cells + "</w:tr>";
}
std::string TableOf(const std::string& rows) {
    return "<w:tbl><w:tblGrid><w:gridCol w:w=\"1200\"/><w:gridCol w:w=\"8000\"/></w:tblGrid>" +
           rows + "</w:tbl>";
}
std::string TwoCells(const std::string& a, const std::string& b) {
    return "<w:tc>" + a + "</w:tc><w:tc>" + b + "</w:tc>";
}

TEST(ReportLayout, TheRowsEstimatedForAPageFitItWithoutWastingMoreThanAFewRows) {
    const std::string repeated = TwoCells(Para(WRun("{{row.name}}")), Para(WRun("{{row.p1}}")));
    const std::string header = TwoCells(Line(240), Line(240));
    // Twenty wide characters at 10 pt in a cell 1,200 wide (less its margins): five lines of 300.
    const std::string tallHeader =
        TwoCells(Line(300, "", "一二三四五六七八九十一二三四五六七八九十"), Line(240));
    const std::string styles = WordPart(
        "w:styles",
        "<w:style w:type=\"paragraph\" w:styleId=\"Base\"><w:pPr><w:spacing w:before=\"400\" "
        "w:line=\"2000\" w:lineRule=\"exact\"/></w:pPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Big\"><w:basedOn w:val=\"Base\"/></w:style>");
    const std::string newSection = "<w:p><w:pPr>" + Section({}) + "</w:pPr></w:p>";
    struct Case {
        const char* what;
        std::string above;   // the body before the table
        std::string header;  // the table's rows before the repeated one
        int rowHeight;
        Page page;
        int aboveHeight;   // what the above takes on the table's first page
        int headerHeight;  // what the header rows take on each page
        int firstOnly;     // rows above the repeated one that are not repeated
    } cases[] = {
        {"a table alone on an A4 page", "", "", 360, {}, 0, 0, 0},
        {"two repeated header rows",
         "",
         Row(500, header, true) + Row(500, header, true),
         360,
         {},
         0,
         1000,
         0},
        {"paragraphs above the table",
         Line(600) + Line(600),
         Row(400, header, true),
         400,
         {},
         1200,
         400,
         0},
        {"a row above that is not repeated",
         "",
         Row(400, header, true) + Row(700, header),
         360,
         {},
         0,
         400,
         700},
        {"a header row taller than it is set, by its wrapped text",
         "",
         Row(300, tallHeader, true),
         360,
         {},
         0,
         1500,
         0},
        {"a landscape page with wide margins", Line(500), "", 360, {11906, 1418, 1418}, 500, 0, 0},
        {"what lies before the last page break is on an earlier page",
         Line(5000) + Line(600, "<w:pageBreakBefore/>"),
         "",
         360,
         {},
         600,
         0,
         0},
        {"what lies before a section break is on an earlier page",
         Line(5000) + newSection + Line(700),
         "",
         360,
         {},
         700,
         0,
         0},
        {"a paragraph's style and the style it is based on set its height",
         "<w:p><w:pPr><w:pStyle w:val=\"Big\"/></w:pPr>" + WRun("标题") + "</w:p>",
         "",
         360,
         {},
         2400,
         0,
         0},
        {"tall rows", "", Row(400, header, true), 1500, {}, 0, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body =
            c.above + TableOf(c.header + Row(c.rowHeight, repeated)) + Section(c.page);
        report::DocxDocument doc = Parse(MakeDocx(body, {{"word/styles.xml", styles}}));
        const auto ref = doc.FindRow("row.");
        ASSERT_TRUE(ref);
        const TablePages pages = report::EstimateTablePages(doc, *ref);
        const int page = c.page.height - c.page.top - c.page.bottom;
        const int r = c.rowHeight;
        // Fits...
        EXPECT_LE(pages.pageRows * r + c.headerHeight, page) << pages.pageRows;
        EXPECT_LE(pages.firstPageRows * r + c.aboveHeight + c.headerHeight + c.firstOnly, page)
            << pages.firstPageRows;
        // ...and leaves no more than the height of a few rows, or a twentieth of the page, empty.
        const int slack = std::max(3 * r, page / 20 + r);
        EXPECT_GT(pages.pageRows * r + c.headerHeight + slack, page) << pages.pageRows;
        EXPECT_GT(pages.firstPageRows * r + c.aboveHeight + c.headerHeight + c.firstOnly + slack,
                  page)
            << pages.firstPageRows;
    }
}

// The component table of a report: its rows after the two header rows.
std::vector<pugi::xml_node> ComponentRows(const report::DocxDocument& doc) {
    for (pugi::xml_node t : doc.Body().children("w:tbl")) {
        std::vector<pugi::xml_node> rows = report::TableRows(t);
        if (report::PlainText(t.child("w:tr")).starts_with("构件名称"))
            return std::vector<pugi::xml_node>(rows.begin() + 2, rows.end());
    }
    return {};
}

bool KeepsWithNext(pugi::xml_node row) {
    std::vector<pugi::xml_node> paragraphs;
    report::CollectParagraphs(row, paragraphs);
    for (pugi::xml_node p : paragraphs)
        if (!p.child("w:pPr").child("w:keepNext"))
            return false;
    return !paragraphs.empty();
}

TEST(ReportLayout, AThousandPointComponentGoesOnPageByPageUnderItsNameAndDesign) {
    TempDir dir;
    std::vector<report::ReportComponent> components = {{"短板", {120, 8, 5}, {118, 121}},
                                                       {"长板", {150, 10, 5}, {}},
                                                       {"末板", {100, 5, 5}, {100}}};
    for (int i = 0; i < 1000; ++i)
        components[1].values.push_back(int16_t(145 + i % 16));
    report::ReportParams params;
    params.Accept(report::ReportEntries::Fresh({2014, 3, 5}));
    auto tally = report::ExportReport({PLAKON_TEMPLATE_DOCX, dir / "r.docx", "2014年03月06日"},
                                      params, components);
    ASSERT_TRUE(tally) << tally.ErrorMessage();
    EXPECT_EQ(tally->total, 1003);
    auto doc = report::DocxDocument::Open(dir / "r.docx");
    ASSERT_TRUE(doc);
    const std::vector<pugi::xml_node> rows = ComponentRows(*doc);
    ASSERT_EQ(rows.size(), 1u + 100u + 1u);
    auto text = [](pugi::xml_node row, int column) {
        return report::PlainText(report::CellAt(row, column));
    };
    // The runs of rows kept together: each begins where column 1 starts a merge, or stands alone.
    struct Run {
        size_t first, count;
    };
    std::vector<Run> runs;
    for (size_t k = 0; k < rows.size(); ++k) {
        pugi::xml_node merge = report::CellAt(rows[k], 0).child("w:tcPr").child("w:vMerge");
        if (merge && !merge.attribute("w:val"))
            ++runs.back().count;
        else
            runs.push_back({k, 1});
    }
    // The short components, and the long one in runs that each fit a landscape page (at most 22
    // rows of the template's height below its header rows) without leaving much of it empty.
    ASSERT_GE(runs.size(), 2u + 5u);
    EXPECT_EQ(runs.front().count, 1u);
    EXPECT_EQ(runs.back().count, 1u);
    size_t point = 0;
    for (size_t k = 1; k + 1 < runs.size(); ++k) {
        const Run& run = runs[k];
        SCOPED_TRACE("run " + std::to_string(k));
        EXPECT_LE(run.count, 22u);
        if (k + 2 < runs.size()) {
            EXPECT_GE(run.count, 15u);
        }
        pugi::xml_node head = rows[run.first];
        EXPECT_EQ(text(head, 0), k == 1 ? "长板" : "长板（续）");
        EXPECT_EQ(text(head, 1), "150");
        EXPECT_EQ(text(head, 2), "+10");
        EXPECT_EQ(text(head, 3), "-5");
        EXPECT_EQ(text(head, 4), k == 1 ? "1000" : "");
        EXPECT_EQ(text(head, 19), k == 1 ? "合格" : "");
        for (size_t r = run.first; r < run.first + run.count; ++r) {
            // A run is kept on one page; a page may end after its last row.
            EXPECT_EQ(KeepsWithNext(rows[r]), r + 1 < run.first + run.count) << "row " << r;
            EXPECT_TRUE(rows[r].child("w:trPr").child("w:cantSplit"));
            for (int c = 0; c < 10; ++c, ++point)
                ASSERT_EQ(text(rows[r], 6 + c), std::to_string(145 + point % 16))
                    << "point " << point + 1;
        }
    }
    EXPECT_EQ(point, 1000u);
    EXPECT_EQ(text(rows.back(), 0), "末板");
}

}  // namespace
}  // namespace plakon::test
