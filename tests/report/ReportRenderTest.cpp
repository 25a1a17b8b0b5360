// The report as a word processor lays it out: converted to PDF by LibreOffice, when it is
// installed, and read back page by page with pdftotext.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "report/ReportExport.h"
#include "support/TempDir.h"

namespace plakon::test {
namespace {

using report::ReportField;

bool Installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const std::filesystem::path& p) {
    std::string q = "'";
    for (char ch : p.string())
        q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// `count` characters: the start, then wide characters.
std::string Text(const std::string& start, size_t count) {
    static const std::string filler = "华东建筑工程质量检测中心有限公司滨江花园二期住宅楼地下车库";
    std::string s = start;
    size_t n = 0;
    for (char ch : s)
        n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    for (size_t k = 0; n < count; k = (k + 3) % filler.size(), ++n)
        s += filler.substr(k, 3);  // one character of three bytes
    return s;
}

std::string WithoutSpaces(const std::string& s) {
    std::string out;
    for (char ch : s)
        if (ch != ' ' && ch != '\n' && ch != '\t' && ch != '\r')
            out += ch;
    return out;
}

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

// Every parameter as long as it may be, a component of 1,000 points between two short ones:
// the cover stays one page, the header one line, and each page of the long component names it.
TEST(ReportRender, LongTextsAndALongComponentLayOutAsPlanned) {
    if (!Installed("soffice") || !Installed("pdftotext"))
        GTEST_SKIP() << "LibreOffice (soffice) or pdftotext is not installed";
    TempDir dir;
    report::ReportEntries e = report::ReportEntries::Fresh({2014, 3, 5});
    for (size_t i = 0; i < report::kFieldCount; ++i)
        e.texts[i] = Text("项" + std::to_string(i), size_t(report::kFields[i].maxChars));
    e[ReportField::StartDate] = "2014年03月01日";
    e[ReportField::TestDate] = "2014年03月05日";
    e[ReportField::ProjectName] = Text("甲工程", 100);
    e[ReportField::Client] = Text("乙委托", 100);
    e[ReportField::Supervisor] = Text("丙监理", 100);
    e[ReportField::TestingOrganisation] = Text("丁检测", 100);
    e[ReportField::ReportNumber] = Text("戊编号", 50);
    report::ReportParams params;
    params.Accept(e);
    std::vector<report::ReportComponent> components = {{"短板", {120, 8, 5}, {118, 121}},
                                                       {"长板", {150, 10, 5}, {}},
                                                       {"末板", {100, 5, 5}, {100}}};
    for (int i = 0; i < 1000; ++i)
        components[1].values.push_back(int16_t(145 + i % 16));
    auto tally = report::ExportReport({PLAKON_TEMPLATE_DOCX, dir / "r.docx", "2014年03月06日"},
                                      params, components);
    ASSERT_TRUE(tally) << tally.ErrorMessage();

    // A layout that never settles is a failure, not a hang: LibreOffice is stopped after minutes.
    const std::string convert = "timeout -k 10 300 soffice -env:UserInstallation=file://" +
                                (dir / "profile").string() +
                                " --headless --convert-to pdf --outdir " + Quoted(dir.Path()) +
                                " " + Quoted(dir / "r.docx") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(convert.c_str()), 0) << "LibreOffice did not convert the report";
    ASSERT_EQ(
        std::system(
            ("pdftotext -layout " + Quoted(dir / "r.pdf") + " " + Quoted(dir / "r.txt")).c_str()),
        0);
    std::ifstream in(dir / "r.txt");
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> pages;
    std::stringstream split(all.str());
    for (std::string page; std::getline(split, page, '\f');)
        pages.push_back(page);
    ASSERT_GE(pages.size(), 7u);

    // The cover: every field, the organisation again at its foot, nothing of the next page.
    const std::string cover = WithoutSpaces(pages[0]);
    EXPECT_NE(cover.find("报告日期"), std::string::npos) << pages[0];
    EXPECT_NE(cover.find("甲工程"), std::string::npos);
    EXPECT_NE(cover.find("乙委托"), std::string::npos);
    EXPECT_NE(cover.find("丙监理"), std::string::npos);
    EXPECT_EQ(Count(cover, "丁检测"), 2u) << pages[0];
    EXPECT_EQ(cover.find("工程概况"), std::string::npos);

    // The header of every further page: the organisation, cut, and the title on one line.
    for (size_t p = 1; p < pages.size(); ++p) {
        std::istringstream lines(pages[p]);
        std::string first;
        while (std::getline(lines, first) && WithoutSpaces(first).empty()) {
        }
        const std::string line = WithoutSpaces(first);
        EXPECT_TRUE(line.starts_with("丁检测") && line.ends_with("楼板厚度检测报告") &&
                    line.find("…") != std::string::npos)
            << "page " << p + 1 << ": " << first;
    }

    // No page stands nearly empty, and every page showing points of the long component names it:
    // the first as it is, the others with （续）. Only the long component has points past 2.
    const std::regex range("([0-9]+)~([0-9]+)");
    int longPages = 0;
    for (size_t p = 1; p < pages.size(); ++p) {
        size_t lines = 0;
        std::istringstream in(pages[p]);
        for (std::string line; std::getline(in, line);)
            lines += !WithoutSpaces(line).empty();
        EXPECT_GT(lines, 6u) << "page " << p + 1 << " is nearly empty:\n" << pages[p];
        bool holdsLong = false, holdsFirst = false;
        for (std::sregex_iterator m(pages[p].begin(), pages[p].end(), range), end; m != end; ++m) {
            holdsLong = holdsLong || std::stoi((*m)[2]) > 2;
            holdsFirst = holdsFirst || (*m)[0] == "1~10";
        }
        if (holdsLong) {
            ++longPages;
            const std::string text = WithoutSpaces(pages[p]);
            EXPECT_NE(text.find(holdsFirst ? "长板" : "长板（续）"), std::string::npos)
                << "page " << p + 1 << ":\n"
                << pages[p];
        }
    }
    EXPECT_GE(longPages, 5);
}

}  // namespace
}  // namespace plakon::test
