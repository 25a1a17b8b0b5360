#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "report/DocxFixture.h"
#include "support/TempDir.h"

namespace plakon::test {
namespace {

using report::DocxDocument;
using report::PlaceholderValues;

// The runs of a paragraph as (text, bold) pairs, empty runs left out.
std::vector<std::pair<std::string, bool>> Runs(pugi::xml_node p) {
    std::vector<std::pair<std::string, bool>> runs;
    for (pugi::xml_node r : p.children("w:r")) {
        std::string text = report::PlainText(r);
        if (!text.empty())
            runs.emplace_back(text, bool(r.child("w:rPr").child("w:b")));
    }
    return runs;
}

std::string Table(const std::vector<std::string>& rows) {
    std::string t = "<w:tbl><w:tblGrid/>";
    for (const auto& r : rows)
        t += "<w:tr>" + r + "</w:tr>";
    return t + "</w:tbl>";
}

// Why `xml` is no document a strict XML 1.0 reader accepts; empty when it is. pugixml checks
// the structure; the characters, raw or as references, are checked here, as pugixml takes any.
std::string StrictXmlFault(const std::string& xml) {
    pugi::xml_document doc;
    if (pugi::xml_parse_result r =
            doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
        !r)
        return std::string("parse: ") + r.description();
    auto allowed = [](unsigned long c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
               (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    };
    for (size_t i = 0; i < xml.size();) {
        const auto lead = static_cast<unsigned char>(xml[i]);
        const size_t n = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 0;
        if (n == 0 || i + n > xml.size())
            return "no UTF-8 at " + std::to_string(i);
        unsigned long c = n == 1 ? lead : lead & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(xml[i + k]) & 0xC0) != 0x80)
                return "no UTF-8 at " + std::to_string(i);
            c = (c << 6) | (static_cast<unsigned char>(xml[i + k]) & 0x3F);
        }
        if (!allowed(c))
            return "character " + std::to_string(c) + " at " + std::to_string(i);
        if (xml.compare(i, 2, "&#") == 0) {
            const bool hex = i + 2 < xml.size() && xml[i + 2] == 'x';
            const unsigned long ref =
                std::strtoul(xml.c_str() + i + (hex ? 3 : 2), nullptr, hex ? 16 : 10);
            if (!allowed(ref))
                return "reference " + std::to_string(ref) + " at " + std::to_string(i);
        }
        i += n;
    }
    return {};
}

// The plain text of a part as it would be written.
std::string PartText(const DocxDocument& doc, const std::string& name) {
    pugi::xml_document part;
    const std::string xml = doc.PartXml(name);
    EXPECT_TRUE(part.load_buffer(xml.data(), xml.size())) << name;
    return report::PlainText(part);
}

// Every XML part of the written document.
void ExpectStrictXml(const DocxDocument& doc) {
    auto bytes = doc.ToBytes();
    ASSERT_TRUE(bytes);
    for (const auto& [name, data] : Unzip(*bytes)) {
        if (name.ends_with(".xml")) {
            EXPECT_EQ(StrictXmlFault(data), "") << name;
        }
    }
}

TEST(DocxDocument, CharactersXmlCannotHoldAreShownAsReplacementCharacters) {
    const std::string header =
        std::string("<w:hdr ") + kWordNs + ">" + Para(WRun("{{name}}|&#1;|&#x8;")) + "</w:hdr>";
    DocxDocument doc =
        Parse(MakeDocx("<w:p w:rsidR=\"a&#2;b\">" + WRun("{{name}}/{{value}}/{{bad}}") + "</w:p>",
                       {{"word/header1.xml", header}}));
    // A component name with 0x01, a value with U+0008 and U+FFFE, bytes that are no UTF-8.
    doc.ReplacePlaceholders({{"name",
                              "梁\x01"
                              "A"},
                             {"value",
                              "1\b2\xEF\xBF\xBE"
                              "3\xEF\xBF\xBF"},
                             {"bad", "\xFF\xC3(\xED\xA0\x80"}});
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(report::PlainText(doc.Body()),
              "梁" + r + "A/1" + r + "2" + r + "3" + r + "/" + r + r + "(" + r + r + r);
    ExpectStrictXml(doc);
    EXPECT_EQ(PartText(doc, "word/header1.xml"), "梁" + r + "A|" + r + "|" + r);
}

TEST(DocxDocument, PlaceholderSplitOverRunsTakesTheFirstRunsFormatting) {
    const std::string split =
        Para(WRun("名称：{{pro", "<w:b/>") + WRun("ject_na") + WRun("me}}。"));
    const std::string header = std::string("<w:hdr ") + kWordNs + ">" +
                               Para(WRun("编号{{report_") + WRun("number}}")) + "</w:hdr>";
    const std::string footer = std::string("<w:ftr ") + kWordNs + ">" +
                               Para(WRun("{{report_number}}/{{report_number}}")) + "</w:ftr>";
    DocxDocument doc = Parse(MakeDocx(
        split + Para(WRun("{{unknown}} {{ {{project_name") + WRun("}}") + WRun("{{project_name}}")),
        {{"word/header1.xml", header}, {"word/footer2.xml", footer}}));
    doc.ReplacePlaceholders({{"project_name", "滨江花园"}, {"report_number", "BG-7"}});

    pugi::xml_node first = doc.Body().child("w:p");
    EXPECT_EQ(Runs(first),
              (std::vector<std::pair<std::string, bool>>{{"名称：滨江花园", true}, {"。", false}}));
    // Unknown keys and a lone "{{" stay; two placeholders of one paragraph are both found.
    EXPECT_EQ(report::PlainText(first.next_sibling("w:p")), "{{unknown}} {{ 滨江花园滨江花园");
    EXPECT_EQ(PartText(doc, "word/header1.xml"), "编号BG-7");
    EXPECT_EQ(PartText(doc, "word/footer2.xml"), "BG-7/BG-7");
}

TEST(DocxDocument, LineBreaksInAValueStartNewParagraphsOfTheSameFormatting) {
    DocxDocument doc = Parse(MakeDocx("<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr>" +
                                      WRun("[{{text}}", "<w:i/>") + WRun("]") + "</w:p>"));
    doc.ReplacePlaceholders({{"text", "一\r\n\t\t二\n三"}});
    std::vector<std::string> paragraphs;
    for (pugi::xml_node p : doc.Body().children("w:p")) {
        EXPECT_STREQ(p.child("w:pPr").child("w:jc").attribute("w:val").value(), "both");
        EXPECT_TRUE(p.child("w:r").child("w:rPr").child("w:i"));
        EXPECT_FALSE(p.find_node([](pugi::xml_node n) { return std::string(n.name()) == "w:br"; }));
        paragraphs.push_back(report::PlainText(p));
    }
    EXPECT_EQ(paragraphs, (std::vector<std::string>{"[一", "\t\t二", "三]"}));
    // The tabs stay tabs, in the run of the placeholder.
    pugi::xml_node second = doc.Body().child("w:p").next_sibling("w:p");
    EXPECT_TRUE(second.child("w:r").child("w:tab"));
}

// A paragraph made at a value's line break is no new section and no new page: the section
// break stays where the paragraph ended (its last line), the page break before it with its
// first line, and tracked changes with the paragraph they were made in.
TEST(DocxDocument, ParagraphsMadeAtLineBreaksTakeOnlyTheFormatting) {
    const std::string pPr =
        "<w:pPr><w:pStyle w:val=\"Body\"/><w:pageBreakBefore/><w:jc w:val=\"both\"/>"
        "<w:rPr><w:ins w:id=\"1\" w:author=\"a\" w:date=\"2014-01-01T00:00:00Z\"/><w:b/></w:rPr>"
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>"
        "<w:pPrChange w:id=\"2\" w:author=\"a\" w:date=\"2014-01-01T00:00:00Z\"><w:pPr/>"
        "</w:pPrChange></w:pPr>";
    const std::string rPr =
        "<w:i/><w:rPrChange w:id=\"3\" w:author=\"a\" w:date=\"2014-01-01T00:00:00Z\"><w:rPr/>"
        "</w:rPrChange>";
    DocxDocument doc = Parse(MakeDocx("<w:p>" + pPr + WRun("{{text}}", rPr) + "</w:p><w:p/>"));
    doc.ReplacePlaceholders({{"text", "一\n二\n三"}});
    std::vector<pugi::xml_node> paragraphs;
    for (pugi::xml_node p : doc.Body().children("w:p"))
        paragraphs.push_back(p);
    ASSERT_EQ(paragraphs.size(), 4u);
    const char* lines[] = {"一", "二", "三"};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        pugi::xml_node pr = paragraphs[k].child("w:pPr");
        EXPECT_EQ(report::PlainText(paragraphs[k]), lines[k]);
        EXPECT_STREQ(pr.child("w:pStyle").attribute("w:val").value(), "Body");
        EXPECT_STREQ(pr.child("w:jc").attribute("w:val").value(), "both");
        EXPECT_TRUE(pr.child("w:rPr").child("w:b"));
        EXPECT_TRUE(paragraphs[k].child("w:r").child("w:rPr").child("w:i"));
        EXPECT_EQ(bool(pr.child("w:pageBreakBefore")), k == 0);
        EXPECT_EQ(bool(pr.child("w:sectPr")), k == 2);
        EXPECT_EQ(bool(pr.child("w:pPrChange")), k == 0);
        EXPECT_EQ(bool(pr.child("w:rPr").child("w:ins")), k == 0);
        EXPECT_EQ(bool(paragraphs[k].child("w:r").child("w:rPr").child("w:rPrChange")), k == 0);
    }
    // The section's properties stay last but for the change record.
    EXPECT_STREQ(paragraphs[2].child("w:pPr").last_child().name(), "w:sectPr");
}

TEST(DocxDocument, MarkedRowIsRepeatedPerRowOfData) {
    DocxDocument doc = Parse(MakeDocx(Table({
        Cell("名称") + Cell("值", 2),
        Cell("{{row.a}}") + Cell("x{{row.b}} {{title}}", 2),
        Cell("{{after}}", 3),
    })));
    ASSERT_TRUE(doc.RepeatRow("row.", Rows({{{{"a", "一"}, {"b", "1"}}},
                                            {{{"a", "二"}}},
                                            {{{"a", "三"}, {"b", "3"}, {"other", "?"}}}})));
    EXPECT_FALSE(doc.RepeatRow("none.", Rows({})));
    // Other placeholders of the row are filled as anywhere else; its own keys are not.
    doc.ReplacePlaceholders({{"title", "T"}, {"row.a", "?"}});
    DocxDocument written = Written(doc);
    auto tr = report::TableRows(written.Body().child("w:tbl"));
    ASSERT_EQ(tr.size(), 5u);
    const char* expected[][2] = {{"名称", "值"}, {"一", "x1 T"}, {"二", "x T"}, {"三", "x3 T"}};
    for (size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(report::PlainText(report::CellAt(tr[r], 0)), expected[r][0]) << r;
        EXPECT_EQ(report::PlainText(report::CellAt(tr[r], 2)), expected[r][1]) << r;
    }
    // Keys outside the row's prefix are left for the document-wide replacement.
    EXPECT_EQ(report::PlainText(tr[4]), "{{after}}");
    EXPECT_EQ(written.PartXml("word/document.xml"), doc.PartXml("word/document.xml"));
}

// A group's rows: the merged keys' cells one cell over the group, centred; every row kept on
// one page and with the next row of its group; values written as text, whatever they hold.
TEST(DocxDocument, GroupsOfRowsAreMergedAndKeptTogether) {
    const std::string row = "<w:tr><w:trPr><w:trHeight w:val=\"400\"/></w:trPr>" +
                            Cell("{{row.name}}") +
                            "<w:tc><w:p><w:pPr><w:pStyle w:val=\"N\"/><w:jc w:val=\"center\"/>"
                            "</w:pPr>" +
                            WRun("{{row.v}}", "<w:b/>") + "</w:p></w:tc></w:tr>";
    DocxDocument doc = Parse(MakeDocx("<w:tbl>" + row + "</w:tbl>"));
    ASSERT_TRUE(doc.RepeatRow(
        "row.", Rows({{{{"name", "甲"}, {"v", "1"}}, {{"v", "2"}}, {{"v", "3"}}},
                      {{{"name", "乙 & <丙>"}, {"v", "a\tb\r\nc\x01"}}},
                      {{{"name", "{{row.name}}"}, {"v", "x"}}, {{"name", "hidden"}, {"v", "y"}}}},
                     {"name"})));
    ExpectStrictXml(doc);
    DocxDocument written = Written(doc);
    auto tr = report::TableRows(written.Body().child("w:tbl"));
    ASSERT_EQ(tr.size(), 6u);
    struct Expected {
        const char* merge;  // of the name cell
        bool keepNext;
        const char* name;
        const char* value;
    } expected[] = {
        {"restart", true, "甲", "1"},           {"continue", true, "", "2"},
        {"continue", false, "", "3"},           {"", false, "乙 & <丙>", "a\tb\nc\xEF\xBF\xBD"},
        {"restart", true, "{{row.name}}", "x"}, {"continue", false, "", "y"},
    };
    for (size_t r = 0; r < tr.size(); ++r) {
        SCOPED_TRACE(r);
        const Expected& e = expected[r];
        EXPECT_TRUE(tr[r].child("w:trPr").child("w:cantSplit"));
        EXPECT_TRUE(tr[r].child("w:trPr").child("w:trHeight"));
        pugi::xml_node name = report::CellAt(tr[r], 0);
        pugi::xml_node merge = name.child("w:tcPr").child("w:vMerge");
        EXPECT_STREQ(!merge                     ? ""
                     : merge.attribute("w:val") ? merge.attribute("w:val").value()
                                                : "continue",
                     e.merge);
        if (std::string(e.merge) == "restart") {
            EXPECT_STREQ(name.child("w:tcPr").child("w:vAlign").attribute("w:val").value(),
                         "center");
        }
        EXPECT_EQ(report::PlainText(name), e.name);
        pugi::xml_node value = report::CellAt(tr[r], 1);
        EXPECT_EQ(report::PlainText(value), e.value);
        EXPECT_EQ(Runs(value.child("w:p")).front().second, true) << "the run's formatting";
        for (pugi::xml_node cell : {name, value}) {
            pugi::xml_node pPr = cell.child("w:p").child("w:pPr");
            EXPECT_EQ(bool(pPr.child("w:keepNext")), e.keepNext);
        }
        // Schema order: the style, then keepNext.
        EXPECT_STREQ(value.child("w:p").child("w:pPr").first_child().name(), "w:pStyle");
    }
}

TEST(DocxDocument, FilledValuesAreTextAndNeverFilledAgain) {
    // Component names that look like placeholders, next to a placeholder of the same run and
    // completing one with the template text after them.
    DocxDocument doc = Parse(MakeDocx(Table({
        Cell("{{row.name}} {{project_name}}"),
        Cell("{{row.name}}date}}"),
        Cell("{{conclusion}}"),
    })));
    ASSERT_TRUE(doc.RepeatRow("row.", Rows({{{{"name", "{{conclusion}}"}}},
                                            {{{"name", "{{report_date}}"}}},
                                            {{{"name", "{{row.name}}{{"}}}})));
    ASSERT_TRUE(doc.RepeatRow("row.", Rows({{{{"name", "{{report_"}}}})));
    auto conclusion = doc.FindRow("conclusion");
    ASSERT_TRUE(conclusion);
    EXPECT_EQ(report::PlainText(report::TableRows(conclusion->table)[conclusion->row]),
              "{{conclusion}}")
        << "the row of the template, not a component's";
    doc.ReplacePlaceholders({{"conclusion", "结论"},
                             {"report_date", "2014年03月05日"},
                             {"project_name", "滨江花园"},
                             {"row.name", "?"}});
    std::vector<std::string> texts;
    // The written document outlives the loop: its nodes are read after the range is made.
    const DocxDocument written = Written(doc);
    for (pugi::xml_node tr : report::TableRows(written.Body().child("w:tbl")))
        texts.push_back(report::PlainText(tr));
    EXPECT_EQ(texts,
              (std::vector<std::string>{"{{conclusion}} 滨江花园", "{{report_date}} 滨江花园",
                                        "{{row.name}}{{ 滨江花园", "{{report_date}}", "结论"}));
    ExpectStrictXml(doc);
}

TEST(DocxDocument, SpansBeyondAnyTableAreRefused) {
    for (const char* span : {"2147483647", "99999999999", "-1", "1001"}) {
        for (const char* where : {"<w:tcPr><w:gridSpan w:val=\"%s\"/></w:tcPr>",
                                  "<w:trPr><w:gridBefore w:val=\"%s\"/></w:trPr>"}) {
            std::string pr = where;
            pr.replace(pr.find("%s"), 2, span);
            const bool row = pr.starts_with("<w:trPr>");
            const std::string xml = "<w:tbl><w:tr>" + (row ? pr : "") + "<w:tc>" + (row ? "" : pr) +
                                    Para(WRun("{{row.a}}")) +
                                    "</w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>";
            auto doc = DocxDocument::FromBytes(MakeDocx(xml));
            ASSERT_FALSE(doc) << pr;
            EXPECT_EQ(doc.ErrorMessage(), "报告模版中表格的合并列数无效，无法使用。");
        }
    }
    // Spans a word processor makes are taken.
    EXPECT_TRUE(DocxDocument::FromBytes(MakeDocx(
        Table({"<w:trPr><w:gridBefore w:val=\"1\"/></w:trPr>" + Cell("a", 63) + Cell("b")}))));
}

TEST(DocxDocument, CellsMergeVerticallyAndHorizontally) {
    DocxDocument doc = Parse(MakeDocx(Table({
        Cell("A") + Cell("1") + Cell("p") + Cell("q"),
        Cell("") + Cell("") + Cell("r") + Cell("s"),
        Cell("") + Cell("tail") + Cell("t", 2),
    })));
    pugi::xml_node table = doc.Body().child("w:tbl");
    auto tr = report::TableRows(table);

    ASSERT_TRUE(report::MergeVertically(table, 0, 3, 0));
    ASSERT_TRUE(report::MergeVertically(table, 0, 3, 1));
    report::SetVerticalAlignment(report::CellAt(tr[0], 1), report::VerticalAlignment::Center);
    pugi::xml_node top = report::CellAt(tr[0], 1);
    EXPECT_STREQ(top.child("w:tcPr").child("w:vMerge").attribute("w:val").value(), "restart");
    // Schema order: width, merge, alignment.
    std::vector<std::string> order;
    for (pugi::xml_node c : top.child("w:tcPr").children())
        order.push_back(c.name());
    EXPECT_EQ(order, (std::vector<std::string>{"w:tcW", "w:vMerge", "w:vAlign"}));
    for (size_t r = 1; r < 3; ++r) {
        pugi::xml_node below = report::CellAt(tr[r], 0);
        ASSERT_TRUE(below.child("w:tcPr").child("w:vMerge"));
        EXPECT_FALSE(below.child("w:tcPr").child("w:vMerge").attribute("w:val"));
        EXPECT_TRUE(below.child("w:p")) << "a continued cell keeps its paragraph";
    }
    // Text of a lower cell moves up into the merged cell.
    EXPECT_EQ(report::PlainText(top), "1\ntail");
    EXPECT_EQ(report::PlainText(report::CellAt(tr[2], 1)), "");

    // Across a cell that spans two columns: the spans and widths add up.
    ASSERT_TRUE(report::MergeHorizontally(tr[0], 1, 3));
    EXPECT_EQ(report::RowGridColumns(tr[0]), 4);
    pugi::xml_node wide = report::CellAt(tr[0], 3);
    EXPECT_EQ(wide, report::CellAt(tr[0], 1));
    EXPECT_STREQ(wide.child("w:tcPr").child("w:gridSpan").attribute("w:val").value(), "3");
    EXPECT_EQ(wide.child("w:tcPr").child("w:tcW").attribute("w:w").as_int(), 300);
    EXPECT_EQ(report::PlainText(wide), "1\ntail\np\nq");
    // A range ending inside a spanning cell, or beyond the row, is refused untouched.
    EXPECT_FALSE(report::MergeHorizontally(tr[2], 0, 3));
    EXPECT_FALSE(report::MergeHorizontally(tr[1], 2, 5));
    EXPECT_EQ(report::RowGridColumns(tr[2]), 4);
    EXPECT_EQ(report::RowGridColumns(tr[1]), 4);
    EXPECT_EQ(report::PlainText(report::CellAt(tr[1], 3)), "s");
}

TEST(DocxDocument, SavedDocumentKeepsItsWhitespaceAndPartsAndReplacesAtomically) {
    TempDir dir;
    DocxDocument doc = Parse(MakeDocx(Para(WRun("  two  spaces ")) + Para(WRun("{{k}}")),
                                      {{"word/media/image1.png", std::string("\x89PNG\0\1", 6)}}));
    doc.ReplacePlaceholders({{"k", " v "}});
    ASSERT_TRUE(doc.Save(dir / "out.docx"));
    auto again = DocxDocument::Open(dir / "out.docx");
    ASSERT_TRUE(again);
    EXPECT_EQ(report::PlainText(again->Body()), "  two  spaces \n v ");
    EXPECT_EQ(doc.PartXml("word/document.xml"), again->PartXml("word/document.xml"));
    // Nothing is left beside the saved file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

    // Saving into a folder that does not exist fails and creates nothing.
    EXPECT_FALSE(doc.Save(dir / "missing" / "out.docx"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(DocxDocument, WhatIsNoWordDocumentIsRefused) {
    TempDir dir;
    const std::vector<unsigned char> notZip = {'P', 'K', 3, 4, 0, 0};
    EXPECT_FALSE(DocxDocument::FromBytes(notZip));
    EXPECT_FALSE(DocxDocument::FromBytes({}));
    // A zip without the document part, and one whose document is not XML.
    auto noBody = MakeDocx("");
    EXPECT_TRUE(DocxDocument::FromBytes(noBody));
    EXPECT_FALSE(DocxDocument::FromBytes(MakeDocx("<w:p>")));
    EXPECT_FALSE(DocxDocument::Open(dir / "none.docx"));
}

// Templates come from outside: one built to exhaust the stack or the memory is refused with
// its own message, and the program goes on.
TEST(DocxDocument, TemplatesTooDeepOrTooLargeAreRefused) {
    auto nested = [](const std::string& open, const std::string& close, size_t n) {
        std::string xml;
        for (size_t i = 0; i < n; ++i)
            xml += open;
        xml += Para(WRun("{{k}}"));
        for (size_t i = 0; i < n; ++i)
            xml += close;
        return xml;
    };
    const std::string deep = nested("<w:sdt>", "</w:sdt>", 500000);
    const std::string deepParagraphs = nested("<w:p>", "</w:p>", 500000);
    const std::string hdr = std::string("<w:hdr ") + kWordNs + ">";
    const std::string big(30u << 20, ' ');  // three of them pass 64 MiB
    const std::string bigXml = "<w:p>" + std::string(9u << 20, ' ') + "</w:p>";
    const struct {
        const char* what;
        std::vector<unsigned char> docx;
        const char* message;
    } cases[] = {
        {"nested body", MakeDocx(deep), "报告模版结构过深，无法使用。"},
        {"nested paragraphs", MakeDocx(deepParagraphs), "报告模版结构过深，无法使用。"},
        {"nested header", MakeDocx("", {{"word/header1.xml", hdr + deep + "</w:hdr>"}}),
         "报告模版结构过深，无法使用。"},
        {"parts inflating beyond 64 MiB",
         MakeDocx(
             "", {{"word/media/a.bin", big}, {"word/media/b.bin", big}, {"word/media/c.bin", big}}),
         "报告模版过大，无法使用。"},
        {"document beyond 8 MiB", MakeDocx(bigXml), "报告模版过大，无法使用。"},
    };
    for (const auto& c : cases) {
        auto doc = DocxDocument::FromBytes(c.docx);
        ASSERT_FALSE(doc) << c.what;
        EXPECT_EQ(doc.ErrorMessage(), c.message) << c.what;
    }
    // Nesting a word processor makes is taken and filled.
    DocxDocument fine =
        Parse(MakeDocx(nested("<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", 60)));
    fine.ReplacePlaceholders({{"k", "v"}});
    EXPECT_EQ(report::PlainText(fine.Body()), "v");
}

// pugixml takes its memory from the functions set here; after `budget` allocations it gets none.
struct ScarceMemory {
    static inline int budget = 0;
    static void* Allocate(size_t size) { return budget-- > 0 ? std::malloc(size) : nullptr; }
    explicit ScarceMemory(int allocations) {
        budget = allocations;
        pugi::set_memory_management_functions(Allocate, std::free);
    }
    ~ScarceMemory() { pugi::set_memory_management_functions(std::malloc, std::free); }
};

TEST(DocxDocument, RunningOutOfMemoryWritesNoDocument) {
    TempDir dir;
    std::string runs;
    for (int i = 0; i < 2000; ++i)
        runs += "{{k}}";
    for (int allowed : {0, 2}) {
        DocxDocument doc = Parse(MakeDocx(Para(WRun(runs)) + Table({Cell("{{row.a}}")})));
        {
            ScarceMemory scarce(allowed);
            doc.ReplacePlaceholders({{"k", "值\n"}});
            doc.RepeatRow("row.", Rows({std::vector<TestRows::Row>(1000, {{"a", "x"}})}));
        }
        auto bytes = doc.ToBytes();
        ASSERT_FALSE(bytes) << allowed;
        EXPECT_EQ(bytes.ErrorMessage(), "内存不足，无法创建文档。");
        EXPECT_FALSE(doc.Save(dir / "out.docx"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.docx"));
    }
}

// Rows are made as the document is written: memory running out there too writes nothing.
TEST(DocxDocument, RunningOutOfMemoryWhileRowsAreWrittenWritesNoDocument) {
    struct Exhausting : TestRows {
        using TestRows::TestRows;
        std::string Value(size_t group, size_t row, std::string_view key) const override {
            if (group == 500)
                throw std::bad_alloc();
            return TestRows::Value(group, row, key);
        }
    };
    TempDir dir;
    DocxDocument doc = Parse(MakeDocx(Table({Cell("{{row.a}}")})));
    ASSERT_TRUE(
        doc.RepeatRow("row.", std::make_unique<Exhausting>(
                                  std::vector<std::vector<TestRows::Row>>(1000, {{{"a", "x"}}}))));
    auto bytes = doc.ToBytes();
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.ErrorMessage(), "内存不足，无法创建文档。");
    EXPECT_FALSE(doc.Save(dir / "out.docx"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}

// A template saved as such (.dotx) makes a document; its main part is the one the package's
// relationships name, wherever it lies, with the headers beside it.
TEST(DocxDocument, TemplatePackagesBecomeDocumentsFoundThroughTheirRelationships) {
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/doc/main.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml\"/></Types>";
    const std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"/doc/main.xml\"/></Relationships>";
    DocxDocument doc = Parse(MakePackage({
        {"[Content_Types].xml", types},
        {"_rels/.rels", rels},
        {"word/document.xml",
         WordPart("w:document", "<w:body>" + Para(WRun("decoy")) + "</w:body>")},
        {"doc/main.xml", WordPart("w:document", "<w:body>" + Para(WRun("{{k}}")) + "</w:body>")},
        {"doc/header1.xml", WordPart("w:hdr", Para(WRun("{{k}}")))},
    }));
    doc.ReplacePlaceholders({{"k", "值"}});
    EXPECT_EQ(report::PlainText(doc.Body()), "值");
    auto parts = Unzip(*doc.ToBytes());
    EXPECT_NE(parts["doc/header1.xml"].find("值"), std::string::npos);
    EXPECT_NE(parts["word/document.xml"].find("decoy"), std::string::npos) << "left as it was";
    const std::string& written = parts["[Content_Types].xml"];
    EXPECT_NE(written.find("wordprocessingml.document.main+xml"), std::string::npos) << written;
    EXPECT_EQ(written.find("template.main"), std::string::npos) << written;
    // A document's content types are written as they were read.
    DocxDocument plain = Parse(MakeDocx(Para(WRun("x"))));
    EXPECT_EQ(Unzip(*plain.ToBytes())["[Content_Types].xml"],
              Unzip(MakeDocx(""))["[Content_Types].xml"]);
}

}  // namespace
}  // namespace plakon::test
