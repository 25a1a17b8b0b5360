#include <gtest/gtest.h>

#include <filesystem>

#include "report/DocxFixture.h"
#include "report/ReportExport.h"
#include "support/TempDir.h"

namespace plakon::test {
namespace {

using report::ReportComponent;
using report::ReportField;

const std::filesystem::path kTemplate = PLAKON_TEMPLATE_DOCX;

report::ReportParams Params() {
    report::ReportEntries e = report::ReportEntries::Fresh({2014, 3, 5});
    e[ReportField::ReportNumber] = "BG2014-007";
    e[ReportField::ProjectName] = "滨江花园";
    e[ReportField::Builder] = "甲建设";
    e[ReportField::Client] = "乙置业";
    e[ReportField::Supervisor] = "丙监理";
    e[ReportField::Designer] = "丁设计";
    e[ReportField::TestingOrganisation] = "戊检测所";
    e[ReportField::Staff] = "张三";
    report::ReportParams p;
    p.Accept(e);
    return p;
}

std::vector<int16_t> Points(int n, int16_t first = 100) {
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(int16_t(first + i));
    return v;
}

// The component table of a saved report: the table whose first row names its columns.
pugi::xml_node ComponentTable(const report::DocxDocument& doc) {
    for (pugi::xml_node t : doc.Body().children("w:tbl"))
        if (report::PlainText(t.child("w:tr")).starts_with("构件名称"))
            return t;
    return {};
}

const char* MergeOf(pugi::xml_node cell) {
    pugi::xml_node m = cell.child("w:tcPr").child("w:vMerge");
    return !m ? "" : m.attribute("w:val") ? m.attribute("w:val").value() : "continue";
}

TEST(ReportExport, ComponentsFillTheirRowsTenPointsEachAndMergeNameAndDesign) {
    TempDir dir;
    // Design 100, +5/-3: 97 and 105 pass, 96 and 106 do not.
    const Requirement req{100, 5, 3};
    const std::vector<ReportComponent> components = {
        {"七点", req, {97, 105, 96, 106, -5, 100, 100}},
        {"十点", req, Points(10)},
        {"十一点", req, Points(11)},
        {"二十点", req, Points(20)},
        {"二十五点", req, Points(25)},
        {"无点", {120, 5, 5}, {}},
    };
    std::vector<std::pair<int, int>> progress;
    auto tally =
        report::ExportReport({kTemplate, dir / "r.docx", "2014年03月06日"}, Params(), components,
                             [&](int k, int n) { progress.emplace_back(k, n); });
    ASSERT_TRUE(tally) << tally.ErrorMessage();
    EXPECT_EQ(progress,
              (std::vector<std::pair<int, int>>{{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
    EXPECT_EQ(tally->total, 73);
    // 97, 105, 100, 100; then values 100..105 of each longer component.
    EXPECT_EQ(tally->passed, 4 + 6 + 6 + 6 + 6);

    auto doc = report::DocxDocument::Open(dir / "r.docx");
    ASSERT_TRUE(doc);
    pugi::xml_node table = ComponentTable(*doc);
    ASSERT_TRUE(table);
    auto rows = report::TableRows(table);
    // Two header rows, then 1 + 1 + 2 + 2 + 3 + 1 rows.
    ASSERT_EQ(rows.size(), 2u + 10u);
    auto text = [&](size_t row, int column) {
        return report::PlainText(report::CellAt(rows[row], column));
    };
    // Columns: name, design, plus, minus, count, points, ten values, mean, passed, rate,
    // verdict.
    constexpr int kFirstValue = 6;
    const int perComponent[] = {0, 1, 2, 3, 4, 17, 18, 19, 16};
    struct Block {
        std::vector<const char*> once;     // the columns shown once per component
        std::vector<const char*> points;   // the points column, row by row
        std::vector<const char*> lastRow;  // the values of its last row; "*" out of tolerance
    } blocks[] = {
        {{"七点", "100", "+5", "-3", "7", "4", "57.1%", "不合格", "85.5"},
         {"1~7"},
         {"97", "105", "96*", "106*", "-5*", "100", "100", "", "", ""}},
        {{"十点", "100", "+5", "-3", "10", "6", "60.0%", "不合格", "104.5"},
         {"1~10"},
         {"100", "101", "102", "103", "104", "105", "106*", "107*", "108*", "109*"}},
        {{"十一点", "100", "+5", "-3", "11", "6", "54.5%", "不合格", "105.0"},
         {"1~10", "11"},
         {"110*", "", "", "", "", "", "", "", "", ""}},
        {{"二十点", "100", "+5", "-3", "20", "6", "30.0%", "不合格", "109.5"},
         {"1~10", "11~20"},
         {"110*", "111*", "112*", "113*", "114*", "115*", "116*", "117*", "118*", "119*"}},
        {{"二十五点", "100", "+5", "-3", "25", "6", "24.0%", "不合格", "112.0"},
         {"1~10", "11~20", "21~25"},
         {"120*", "121*", "122*", "123*", "124*", "", "", "", "", ""}},
        {{"无点", "120", "+5", "-5", "0", "0", "", "", ""},
         {""},
         {"", "", "", "", "", "", "", "", "", ""}},
    };
    size_t at = 2;
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.once[0]);
        const size_t count = b.points.size();
        for (size_t i = 0; i < b.once.size(); ++i)
            EXPECT_EQ(text(at, perComponent[i]), b.once[i]) << "column " << perComponent[i];
        for (size_t r = 0; r < count; ++r)
            EXPECT_EQ(text(at + r, 5), b.points[r]);
        if (count > 1) {
            EXPECT_EQ(text(at, kFirstValue), "100");
            EXPECT_EQ(text(at + 1, kFirstValue), "110*");
        }
        const size_t last = at + count - 1;
        for (int c = 0; c < 10; ++c)
            EXPECT_EQ(text(last, c + kFirstValue), b.lastRow[size_t(c)]) << "value " << c + 1;
        for (int column : perComponent) {
            for (size_t r = at; r <= last; ++r) {
                pugi::xml_node cell = report::CellAt(rows[r], column);
                const char* expected = count == 1 ? "" : r == at ? "restart" : "continue";
                EXPECT_STREQ(MergeOf(cell), expected) << "row " << r << " column " << column;
                if (r > at) {
                    EXPECT_EQ(report::PlainText(cell), "");
                }
            }
            EXPECT_STREQ(report::CellAt(rows[at], column)
                             .child("w:tcPr")
                             .child("w:vAlign")
                             .attribute("w:val")
                             .value(),
                         "center");
        }
        at += count;
    }
    // The conclusion is one cell, with the criterion that decided it.
    const std::string body = report::PlainText(doc->Body());
    EXPECT_NE(
        body.find("检测结论：\n\t\t本次检测的滨江花园楼板厚度共计73点，其中合格点28个，合格点率为"
                  "38.4%，滨江花园工程的楼板厚度检测结果为不合格。\n\t\t判定标准：合格点率不低于"
                  "90%为合格。"),
        std::string::npos)
        << body;
}

// Judged by component the table shows each component's mean and the tolerances it was judged
// by, its verdict is its mean's, and its points carry no mark: they are not judged one by one.
TEST(ReportExport, ByComponentTheTableShowsTheMeanAndTheTolerancesUsed) {
    const std::vector<ReportComponent> components = {
        {"A", {100, 5, 5}, {100, 100, 100, 94}},  // mean 98.5
        {"B", {100, 8, 5}, {109}},                // within +10, above its own +8
        {"C", {120, 5, 5}, {}},
    };
    struct Case {
        report::ToleranceSource tolerances;
        std::vector<std::vector<const char*>> rows;  // plus, minus, mean, passed, rate, verdict
        const char* conclusion;
        const char* within;
    } cases[] = {
        {report::ToleranceSource::Standard,
         {{"+10", "-5", "98.5", "—", "—", "合格"},
          {"+10", "-5", "109.0", "—", "—", "合格"},
          {"+10", "-5", "", "", "", ""}},
         "共计2个构件（5个测点；另有1个构件无测点，未参与判定），按各构件测点的平均值判定，其中合格"
         "构件2个，合格率为100.0%，滨江花园工程的楼板厚度检测结果为合格。",
         "在设计值+10 mm、-5 mm范围内"},
        {report::ToleranceSource::DataFile,
         {{"+5", "-5", "98.5", "—", "—", "合格"},
          {"+8", "-5", "109.0", "—", "—", "不合格"},
          {"+5", "-5", "", "", "", ""}},
         "其中合格构件1个，合格率为50.0%，滨江花园工程的楼板厚度检测结果为不合格。",
         "在设计值及数据文件中所设允许偏差范围内"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(report::ToleranceSourceKey(c.tolerances));
        TempDir dir;
        report::ReportEntries e = *Params().LastEntries();
        e.judgement = report::Judgement::Components;
        e.tolerances = c.tolerances;
        report::ReportParams params;
        params.Accept(e);
        auto tally =
            report::ExportReport({kTemplate, dir / "r.docx", "2014年03月06日"}, params, components);
        ASSERT_TRUE(tally) << tally.ErrorMessage();
        auto doc = report::DocxDocument::Open(dir / "r.docx");
        ASSERT_TRUE(doc);
        auto rows = report::TableRows(ComponentTable(*doc));
        ASSERT_EQ(rows.size(), 2u + 3u);
        for (size_t k = 0; k < c.rows.size(); ++k) {
            const int columns[] = {2, 3, 16, 17, 18, 19};
            for (size_t i = 0; i < 6; ++i)
                EXPECT_EQ(report::PlainText(report::CellAt(rows[2 + k], columns[i])), c.rows[k][i])
                    << components[k].name << " column " << columns[i];
        }
        EXPECT_EQ(report::PlainText(report::CellAt(rows[2], 9)), "94");  // no mark
        const std::string body = report::PlainText(doc->Body());
        for (const char* text : {c.conclusion, c.within, "3. 判定方法：按构件判定",
                                 "注：平均值为构件全部测点实测值的平均值", "平均值(mm)"})
            EXPECT_NE(body.find(text), std::string::npos) << text << "\n" << body;
    }
}

// A component's row and the conclusion over the same points read the same rate.
TEST(ReportRows, TheRateReadsAsInTheConclusionAndNeverMeetsTheCriterionBesideAFailure) {
    using report::Criterion;
    struct Case {
        int points, passing;
        Criterion criterion;
        const char* rate;
        const char* verdict;
    } cases[] = {
        {12, 8, Criterion::Ninety, "66.7%", "不合格"},  // as the component list shows it
        {3, 2, Criterion::Ninety, "66.7%", "不合格"},
        {499, 399, Criterion::Ninety, "80.0%", "不合格"},
        {499, 399, Criterion::Eighty, "79.9%", "不合格"},
        {400, 361, Criterion::Ninety, "90.3%", "合格"},
        {20000, 17999, Criterion::Ninety, "89.9%", "不合格"},  // 89.995 would read 90.0%
        {20000, 17999, Criterion::Eighty, "90.0%", "合格"},
        {10000, 7999, Criterion::Eighty, "79.9%", "不合格"},  // 79.99 would read 80.0%
        {10, 8, Criterion::Eighty, "80.0%", "合格"},
        {0, 0, Criterion::Ninety, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.passing) + "/" + std::to_string(c.points));
        ReportComponent component{"A", {100, 5, 5}, std::vector<int16_t>(size_t(c.points), 100)};
        std::fill(component.values.begin() + c.passing, component.values.end(), int16_t(200));
        EXPECT_EQ(report::RowValue(component, 0, "rate", c.criterion), c.rate);
        EXPECT_EQ(report::RowValue(component, 0, "verdict", c.criterion), c.verdict);
        EXPECT_EQ(report::RowValue(component, 1, "rate", c.criterion), "");
        report::Tally tally;
        report::AddToTally(component, tally);
        EXPECT_EQ(report::PassRateText(tally, c.criterion), c.rate);
    }
}

TEST(ReportExport, EveryPlaceholderOfTheTemplateIsFilled) {
    TempDir dir;
    auto tally = report::ExportReport({kTemplate, dir / "r.docx", "2014年03月06日"}, Params(),
                                      std::vector<ReportComponent>{{"A", {100, 5, 5}, {100}}});
    ASSERT_TRUE(tally);
    auto doc = report::DocxDocument::Open(dir / "r.docx");
    ASSERT_TRUE(doc);
    const std::string body = report::PlainText(doc->Body());
    for (const char* part : {"word/document.xml", "word/header1.xml", "word/header2.xml",
                             "word/footer1.xml", "word/footer2.xml"})
        EXPECT_EQ(doc->PartXml(part).find("{{"), std::string::npos) << part;
    for (const char* expected :
         {"BG2014-007", "受乙置业委托，我所对滨江花园非金属板厚度进行了检测。", "甲建设", "丙监理",
          "丁设计", "戊检测所", "2014年03月06日", "2014年03月05日", "KV楼板测厚软件", "张三",
          "合格点率为100.0%"})
        EXPECT_NE(body.find(expected), std::string::npos) << expected;
    EXPECT_NE(doc->PartXml("word/footer1.xml").find("BG2014-007"), std::string::npos);
    // The organisation heads every page, and stands at the foot of the cover.
    EXPECT_NE(doc->PartXml("word/header1.xml").find("戊检测所"), std::string::npos);
    EXPECT_NE(doc->PartXml("word/footer2.xml").find("戊检测所"), std::string::npos);
}

TEST(ReportExport, RateVerdictAndConclusionAgreeAtTheLimit) {
    struct Case {
        int64_t total, passed;
        const char* rate;
        const char* verdict;
    } cases[] = {
        {10, 9, "90.0%", "合格"},        {1, 1, "100.0%", "合格"}, {2001, 1800, "89.9%", "不合格"},
        {1999, 1799, "89.9%", "不合格"}, {0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        auto v = report::ReportValues(Params(), "2014年03月06日",
                                      report::JudgedCount::OfPoints({c.total, c.passed}));
        EXPECT_EQ(v["pass_rate"], c.rate);
        EXPECT_EQ(v["verdict"], c.verdict);
        const std::string& conclusion = v[report::kConclusionKey];
        if (c.total > 0) {
            EXPECT_NE(conclusion.find(std::string("合格点率为") + c.rate + "，"), std::string::npos)
                << conclusion;
            EXPECT_NE(conclusion.find(std::string("检测结果为") + c.verdict + "。"),
                      std::string::npos)
                << conclusion;
        } else {
            EXPECT_NE(conclusion.find("不作合格判定"), std::string::npos) << conclusion;
        }
    }
}

TEST(ReportExport, AFailedReportLeavesNoFileAndAnExistingOneUntouched) {
    TempDir dir;
    const std::vector<ReportComponent> one = {{"A", {100, 5, 5}, {100}}};
    std::vector<unsigned char> old = {'o', 'l', 'd'};
    WriteAll(dir / "old.docx", old);
    WriteAll(dir / "broken.docx", {'P', 'K', 3, 4, 1, 2, 3});
    WriteAll(dir / "plain.docx", MakeDocx(Para(WRun("{{project_name}}"))));
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep = "<w:sdt>" + deep + "</w:sdt>";
    WriteAll(dir / "deep.docx", MakeDocx(deep));
    struct Case {
        std::filesystem::path templ;
        std::filesystem::path out;
        const char* message;
    } cases[] = {
        {dir / "missing.docx", dir / "old.docx", "加载word文档模版出错!"},
        {dir / "broken.docx", dir / "old.docx",
         "加载word文档模版出错!\n报告模版不是Word文档（*.docx）的zip压缩包，无法使用。"},
        {dir / "plain.docx", dir / "old.docx",
         "加载word文档模版出错!\n报告模版中没有构件表的标记行（含{{row.…}}"
         "占位符的表格行），无法使用。"},
        // A template the engine refuses says why.
        {dir / "deep.docx", dir / "old.docx",
         "加载word文档模版出错!\n报告模版结构过深，无法使用。"},
        {kTemplate, dir / "no" / "r.docx", "创建word文档出错!"},
        {kTemplate, dir.Path(), "创建word文档出错!"},  // a folder, not a file
    };
    for (const Case& c : cases) {
        auto tally = report::ExportReport({c.templ, c.out, "2014年03月06日"}, Params(), one);
        ASSERT_FALSE(tally) << c.templ << " " << c.out;
        EXPECT_EQ(tally.ErrorMessage(), c.message);
    }
    EXPECT_EQ(ReadAll(dir / "old.docx"), old);
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
    // Nothing but the four files the test wrote.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 4);
}

// The default template with its document part changed: each (from, to) replaced once.
std::vector<unsigned char> TemplateWith(
    const std::vector<std::pair<std::string, std::string>>& changes) {
    auto parts = Unzip(ReadAll(kTemplate));
    std::string& xml = parts["word/document.xml"];
    for (const auto& [from, to] : changes) {
        const size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            xml.replace(at, from.size(), to);
    }
    return MakePackage({parts.begin(), parts.end()});
}

// A template that would drop measurements or results, or fill the wrong place, is refused
// before anything is written, each problem with its own sentence.
TEST(ReportExport, TemplatesThatWouldLoseContentAreRefusedAndSayWhy) {
    TempDir dir;
    const std::string table =
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>{{row.name}}</w:t></w:r></w:p>"
        "</w:tc></w:tr></w:tbl><w:p/>";
    std::vector<std::pair<std::string, std::string>> noRow;
    for (std::string_view key : report::RowKeys())
        noRow.emplace_back("{{row." + std::string(key) + "}}", "");
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> changes;
        const char* message;  // after "加载word文档模版出错!\n"; empty: accepted
    } cases[] = {
        {"a point column renamed",
         {{"{{row.p10}}", "{{row.p11}}"}},
         "报告模版中有未知的占位符{{row.p11}}，无法使用。"},
        {"a point column missing",
         {{"{{row.p10}}", ""}},
         "报告模版的构件表缺少{{row.p10}}，一行的测点无法全部写入，无法使用。"},
        {"a mistyped placeholder",
         {{"{{project_paragraph}}", "{{project_paragrah}}"}},
         "报告模版中有未知的占位符{{project_paragrah}}，无法使用。"},
        {"no conclusion",
         {{"{{conclusion}}", "检测结论："}},
         "报告模版中没有检测结论{{conclusion}}，也没有逐项给出检测结果，无法使用。"},
        {"the results in place of the conclusion",
         {{"{{conclusion}}", "{{total_points}}{{passed_points}}{{pass_rate}}{{verdict}}"}},
         ""},
        {"some results in place of the conclusion",
         {{"{{conclusion}}", "{{total_points}}{{passed_points}}{{pass_rate}}"}},
         "报告模版中没有检测结论{{conclusion}}，也没有逐项给出检测结果，无法使用。"},
        {"no component row", noRow,
         "报告模版中没有构件表的标记行（含{{row.…}}占位符的表格行），无法使用。"},
        {"row keys in a second table",
         {{"<w:sectPr>", table + "<w:sectPr>"}},
         "报告模版中另一个表格也有构件表的占位符{{row.name}}，无法使用。"},
        {"row keys outside any table",
         {{"<w:sectPr>", Para(WRun("{{row.design}}")) + "<w:sectPr>"}},
         "报告模版中构件表的占位符{{row.design}}不在构件表的标记行中，无法使用。"},
    };
    const std::vector<ReportComponent> one = {{"A", {100, 5, 5}, Points(12)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(dir / "t.docx", TemplateWith(c.changes));
        auto tally =
            report::ExportReport({dir / "t.docx", dir / "r.docx", "2014年03月06日"}, Params(), one);
        if (std::string(c.message).empty()) {
            ASSERT_TRUE(tally) << tally.ErrorMessage();
            auto doc = report::DocxDocument::Open(dir / "r.docx");
            ASSERT_TRUE(doc);
            EXPECT_NE(report::PlainText(doc->Body()).find("12650.0%不合格"), std::string::npos);
            std::filesystem::remove(dir / "r.docx");
            continue;
        }
        ASSERT_FALSE(tally);
        EXPECT_EQ(tally.ErrorMessage(), std::string("加载word文档模版出错!\n") + c.message);
        EXPECT_FALSE(std::filesystem::exists(dir / "r.docx"));
    }
}

// The default template's parts with some replaced or added, and the zip's bytes with each
// (from, to) name of the same length renamed after packing: libzip itself writes neither a
// name twice nor a name that leaves the package.
std::vector<unsigned char> TemplatePackage(
    const std::map<std::string, std::string>& changed,
    const std::vector<std::pair<std::string, std::string>>& renamed = {}) {
    auto parts = Unzip(ReadAll(kTemplate));
    for (const auto& [name, text] : changed)
        parts[name] = text;
    std::vector<unsigned char> bytes = MakePackage({parts.begin(), parts.end()});
    for (const auto& [from, to] : renamed) {
        EXPECT_EQ(from.size(), to.size());
        std::string text(bytes.begin(), bytes.end());
        for (size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, from.size(), to);
        bytes.assign(text.begin(), text.end());
    }
    return bytes;
}

// A template that cannot make a report says why after the program's sentence, and the report
// neither carries macros nor anything named outside its package.
TEST(ReportExport, ATemplateThatCannotServeSaysWhy) {
    TempDir dir;
    const auto parts = Unzip(ReadAll(kTemplate));
    const std::string types = parts.at("[Content_Types].xml");
    const std::string document = parts.at("word/document.xml");
    const std::string xmlDeclaration =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    ASSERT_TRUE(document.starts_with(xmlDeclaration));
    std::string macroTypes = types;
    const std::string documentType =
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
    macroTypes.replace(macroTypes.find(documentType), documentType.size(),
                       "application/vnd.ms-word.document.macroEnabled.main+xml");
    const std::string vba = "Attribute VB_Name = \"ThisDocument\"";
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        std::string reason;
    } cases[] = {
        {"no zip", {'P', 'K', 5, 6, 'x'}, "报告模版不是Word文档（*.docx）的zip压缩包，无法使用。"},
        {"an empty file", {}, "报告模版是一个空文件，无法使用。"},
        {"a document type in the document",
         TemplatePackage({{"word/document.xml", xmlDeclaration +
                                                    "<!DOCTYPE w:document [<!ENTITY a \"aaaa\">]>" +
                                                    document.substr(xmlDeclaration.size())}}),
         "报告模版的部件word/document.xml含有文档类型声明（DOCTYPE），无法使用。"},
        {"a document type in the relationships",
         TemplatePackage({{"_rels/.rels", "<!-- x --><!DOCTYPE r>" + parts.at("_rels/.rels")}}),
         "报告模版的部件_rels/.rels含有文档类型声明（DOCTYPE），无法使用。"},
        {"no main part", TemplatePackage({}, {{"word/document.xml", "word/documenX.xml"}}),
         "报告模版缺少部件word/document.xml，无法使用。"},
        {"no content types", TemplatePackage({}, {{"[Content_Types].xml", "[Content_Typex].xml"}}),
         "报告模版缺少部件[Content_Types].xml，无法使用。"},
        {"a part named twice",
         TemplatePackage({{"word/documenX.xml", document}},
                         {{"word/documenX.xml", "word/document.xml"}}),
         "报告模版中有两个同名的部件word/document.xml，无法使用。"},
        {"a part named twice in other letter case",
         TemplatePackage({{"word/Styles.xml", parts.at("word/styles.xml")}}),
         "报告模版中有两个同名的部件word/styles.xml，无法使用。"},
        {"a part named outside the package",
         TemplatePackage({{"zz/zz/evil.xml", "<x/>"}}, {{"zz/zz/evil.xml", "../../evil.xml"}}),
         "报告模版中有不合规的部件名../../evil.xml，无法使用。"},
        {"a part named from the root",
         TemplatePackage({{"zevil/x.xml", "<x/>"}}, {{"zevil/x.xml", "/evil/x.xml"}}),
         "报告模版中有不合规的部件名/evil/x.xml，无法使用。"},
        {"a macro-enabled document",
         TemplatePackage({{"[Content_Types].xml", macroTypes}, {"word/vbaProject.bin", vba}}),
         "报告模版是启用宏的Word文档，报告中不能带有宏，无法使用。请把模版另存为不启用宏的Word文档"
         "（*.docx）。"},
        {"a VBA project alone", TemplatePackage({{"word/vbaProject.bin", vba}}),
         "报告模版是启用宏的Word文档，报告中不能带有宏，无法使用。请把模版另存为不启用宏的Word文档"
         "（*.docx）。"},
    };
    const std::vector<ReportComponent> one = {{"A", {100, 5, 5}, Points(12)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(dir / "t.docx", c.bytes);
        auto tally =
            report::ExportReport({dir / "t.docx", dir / "r.docx", "2014年03月06日"}, Params(), one);
        EXPECT_FALSE(tally);
        if (!tally) {
            EXPECT_EQ(tally.ErrorMessage(), "加载word文档模版出错!\n" + c.reason);
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "r.docx"));
    }
}

}  // namespace
}  // namespace plakon::test
