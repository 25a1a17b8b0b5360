#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "print/PrintFixture.h"
#include "print/PrintLayout.h"
#include "print/RecordingSurface.h"
#include "support/TempDir.h"

namespace plakon::print {
namespace {

using test::MakeComponent;
using test::Points;

TEST(Pagination, SmallTwoToAPageLargeAlone) {
    struct Case {
        std::vector<int> points;
        bool printData;
        std::vector<int> firstPages;
        int pageCount;
    };
    const Case cases[] = {
        {{5, 5, 5}, true, {1, 1, 2}, 2},
        {{5, 20, 5}, true, {1, 2, 3}, 3},
        {{10, 10}, true, {1, 1}, 1},   // 10 is small
        {{11, 5}, true, {1, 2}, 2},    // 11 fills a page
        {{10, 11}, true, {1, 2}, 2},   // a small one followed by a large one stays alone
        {{120, 5}, true, {1, 4}, 4},   // 120 points: tables continue on two more pages
        {{120, 5}, false, {1, 2}, 2},  // without tables, one page for any count
        {{41}, true, {1}, 2},
        {{40}, true, {1}, 1},
        {{}, true, {}, 0},
    };
    for (const Case& c : cases) {
        Pagination p = Paginate(c.points, c.printData);
        std::vector<int> pages;
        for (const PageEntry& e : p.entries)
            pages.push_back(e.page);
        EXPECT_EQ(pages, c.firstPages) << ::testing::PrintToString(c.points);
        EXPECT_EQ(p.pageCount, c.pageCount) << ::testing::PrintToString(c.points);
    }
    EXPECT_TRUE(Paginate(std::vector<int>{5, 5}, true).entries[0].upperSlot);
    EXPECT_FALSE(Paginate(std::vector<int>{5, 5}, true).entries[1].upperSlot);
}

class PrintJobTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::filesystem::path working = dir / "Temp.TKD";
    settings::PrintSettings settings = settings::DefaultPrintSettings();
    std::vector<std::string> messages;

    PrintJob Job(std::vector<int> rows) {
        return PrintJob(working, std::move(rows), settings,
                        [this](const std::string& m) { messages.push_back(m); });
    }
    // A4 at 600 dots per inch.
    static RecordingSurface Sheet() { return RecordingSurface(4960, 7016, 600); }
    // Every page of a job.
    std::vector<RecordingSurface> PrintAll(PrintJob& job) {
        std::vector<RecordingSurface> pages;
        const int count = job.CountPrintPages();
        for (int p = 1; p <= count; ++p) {
            pages.push_back(Sheet());
            job.PrintPage(pages.back(), p);
        }
        return pages;
    }
    // The pass marks of a page from left to right: "√" written, "×" drawn as two crossing
    // strokes (a falling and a rising one of the same box) over its text.
    static std::vector<std::string> Marks(const RecordingSurface& s) {
        std::vector<std::pair<int, std::string>> marks;
        for (const auto& t : s.texts)
            if (t.text == "√")
                marks.emplace_back(t.x, t.text);
        for (const auto& l : s.lines)
            if (l.pen.width > 1 && l.x1 - l.x0 > 0 && l.y1 - l.y0 == l.x1 - l.x0)
                marks.emplace_back(l.x0, "×");
        std::sort(marks.begin(), marks.end());
        std::vector<std::string> texts;
        for (auto& m : marks)
            texts.push_back(m.second);
        return texts;
    }
    static int Count(const std::vector<RecordingSurface>& pages, const std::string& text) {
        int n = 0;
        for (const auto& s : pages)
            for (const auto& t : s.texts)
                n += t.text == text;
        return n;
    }
};

TEST_F(PrintJobTest, TableBlocksByPointCount) {
    test::WriteWorkingCopy(working, {Points(10), Points(11), Points(45)});
    const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {2, 5}};
    for (auto [row, blocks] : cases) {
        PrintJob job = Job({row});
        EXPECT_EQ(Count(PrintAll(job), "序号"), blocks) << row;
    }
}

TEST_F(PrintJobTest, TextBlockAndPageFrame) {
    test::WriteWorkingCopy(working,
                           {MakeComponent("一号楼板", {100, 110, 94, 95, 111}, 100, 10, -5)});
    PrintJob job = Job({0});
    auto pages = PrintAll(job);
    ASSERT_EQ(pages.size(), 1u);
    const RecordingSurface& s = pages[0];
    const int mx = 4960 / 20, my = 7016 / 20, cx = 4960 / 2;
    for (const char* text :
         {"TM60900 非金属板厚度测试仪测量数据结果", "北京澄衡仪器科技有限公司", "第 1 页 共 1 页",
          "构件名(描述信息)：一号楼板", "平均值： 102 mm", "设计值： 100 mm",
          "允许最大(最小)偏差：10(-5) mm", "测点数： 5 ", "厚度最大(最小)值： 111(94) mm",
          "测量数据：(单位mm)", "统计图：(单位mm)"})
        EXPECT_NE(s.FindText(text), nullptr) << text;
    EXPECT_EQ(s.FindText("构件名(描述信息)：一号楼板")->x, mx);
    EXPECT_EQ(s.FindText("平均值： 102 mm")->x, cx);
    EXPECT_EQ(s.FindText("第 1 页 共 1 页")->x, 4960 - 5 * mx);
    // The page says what its marks judged, beside the tables' title.
    const auto* judged = s.FindText(kJudgementLine);
    ASSERT_NE(judged, nullptr);
    EXPECT_EQ(judged->x, cx);
    EXPECT_EQ(judged->y, s.FindText("测量数据：(单位mm)")->y);
    EXPECT_TRUE(s.HasLine(mx, my, 4960 - mx, my));
    // The header centred in the top margin, in the 15-point font.
    const auto* header = s.FindText("北京澄衡仪器科技有限公司");
    EXPECT_EQ(header->y, my / 2);
    EXPECT_EQ(header->font.height, 125);
    EXPECT_EQ(header->x, cx - 12 * 125 / 2);
    // Pass marks: the values on either limit (110 and 95) pass.
    EXPECT_EQ(Marks(s), (std::vector<std::string>{"√", "√", "×", "√", "×"}));
    EXPECT_NE(s.FindText("10.0%"), nullptr);
    EXPECT_NE(s.FindText("-6.0%"), nullptr);
}

TEST_F(PrintJobTest, NothingOverprints) {
    // A name of 39 bytes, the most a record holds; a component without points; failures.
    const std::string longName = "三层东侧设备平台楼板超长名称测试一二";
    test::WriteWorkingCopy(working, {MakeComponent(longName, {100, 130, 80}, 100, 10, -5),
                                     MakeComponent("空", {}, 100, 10, -5)});
    PrintJob job = Job({0, 1});
    auto pages = PrintAll(job);
    ASSERT_EQ(pages.size(), 1u);
    const RecordingSurface& s = pages[0];
    // Every text ends before the next one on its line begins.
    for (const auto& a : s.texts)
        for (const auto& b : s.texts) {
            if (&a == &b || a.x > b.x || std::abs(a.y - b.y) >= a.font.height / 2)
                continue;
            RecordingSurface measure(1, 1);
            measure.SetFont(a.font);
            EXPECT_GE(b.x, a.x + measure.TextExtent(a.text).cx)
                << a.text << " runs into " << b.text;
        }
    EXPECT_EQ(Marks(s), (std::vector<std::string>{"√", "×", "×"}));
    // The cross is no smaller and no lighter than the tick: as tall as its box, and drawn
    // heavier than the table's rules.
    const auto* tick = s.FindText("√");
    ASSERT_NE(tick, nullptr);
    int strokes = 0;
    for (const auto& l : s.lines)
        if (l.pen.width > 1 && l.x1 > l.x0 && std::abs(l.y1 - l.y0) == l.x1 - l.x0) {
            ++strokes;
            EXPECT_GE(l.x1 - l.x0, tick->font.height / 2);
        }
    EXPECT_EQ(strokes, 4);
}

// A file's stored average and extremes may be out of date, and a component without points
// has none: the page prints what the points come to, as the window does, in the same places.
TEST_F(PrintJobTest, TheTextBlockPrintsWhatThePointsComeTo) {
    Component stale = MakeComponent("旧", {120, 123, 118}, 120, 8, 5);
    stale.record.average = 150;
    stale.record.maximum = 160;
    stale.record.minimum = 100;
    Component none = MakeComponent("空", {}, 100, 10, 5);
    none.record.average = 0;
    none.record.maximum = 0;
    none.record.minimum = 0;
    std::vector<Component> components{stale, none};
    ASSERT_TRUE(datafile::WriteDataFile(working, components, datafile::ReportBlock{},
                                        datafile::DerivedFields::CopyUnchanged));
    PrintJob job = Job({0, 1});
    auto pages = PrintAll(job);
    ASSERT_EQ(pages.size(), 1u);
    const RecordingSurface& s = pages[0];
    const int cx = 4960 / 2;
    for (const char* text : {"平均值： 120 mm", "厚度最大(最小)值： 123(118) mm", "平均值： —",
                             "厚度最大(最小)值： —"}) {
        ASSERT_NE(s.FindText(text), nullptr) << text;
        EXPECT_EQ(s.FindText(text)->x, cx) << text;
    }
    EXPECT_TRUE(s.TextsStartingWith("平均值： 150").empty());
    EXPECT_TRUE(s.TextsStartingWith("平均值： 0").empty());
    EXPECT_EQ(s.FindText("厚度最大(最小)值： 0(0) mm"), nullptr);
    // Each line of the block keeps its place: the figures on the lines of the name and the
    // point count.
    EXPECT_EQ(s.FindText("平均值： —")->y, s.FindText("构件名(描述信息)：空")->y);
    EXPECT_EQ(s.FindText("厚度最大(最小)值： —")->y, s.FindText("测点数： 0 ")->y);
}

TEST_F(PrintJobTest, DesignZeroShowsInfinity) {
    test::WriteWorkingCopy(working, {MakeComponent("零", {0, 5, -3}, 0, 1, 1)});
    PrintJob job = Job({0});
    auto pages = PrintAll(job);
    EXPECT_EQ(Count(pages, "∞"), 3);
    for (const auto& t : pages[0].texts)
        EXPECT_FALSE(t.text.ends_with("%")) << t.text;
}

TEST_F(PrintJobTest, HeaderOffFooterOnPageNumberOff) {
    test::WriteWorkingCopy(working, {Points(5)});
    settings.printHeader = 0;
    settings.printFooter = 1;
    settings.printPageNumber = 0;
    settings.header = "页眉文字";
    settings.footer = "页脚文字";
    PrintJob job = Job({0});
    auto pages = PrintAll(job);
    const RecordingSurface& s = pages.at(0);
    const int mx = 4960 / 20, my = 7016 / 20, ch = 125;
    EXPECT_EQ(s.FindText("页眉文字"), nullptr);
    EXPECT_TRUE(s.TextsStartingWith("第 ").empty());
    ASSERT_NE(s.FindText("页脚文字"), nullptr);
    EXPECT_EQ(s.FindText("页脚文字")->y, int(7016 - 1.5 * ch));
    EXPECT_TRUE(s.HasLine(mx, 7016 - 2 * ch, 4960 - mx, 7016 - 2 * ch));
    EXPECT_TRUE(s.HasLine(mx, my, 4960 - mx, my));
}

TEST_F(PrintJobTest, LongComponentContinuesOnFollowOnPages) {
    test::WriteWorkingCopy(working, {Points(120, "长板"), Points(3, "短板")});
    PrintJob job = Job({0, 1});
    auto pages = PrintAll(job);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(Count(pages, "序号"), 12 + 1);
    EXPECT_NE(pages[1].FindText("构件名(描述信息)：长板（续）"), nullptr);
    EXPECT_NE(pages[2].FindText("构件名(描述信息)：长板（续）"), nullptr);
    EXPECT_NE(pages[1].FindText("41"), nullptr);
    EXPECT_NE(pages[2].FindText("120"), nullptr);
    EXPECT_NE(pages[2].FindText("第 3 页 共 4 页"), nullptr);
    EXPECT_NE(pages[3].FindText("构件名(描述信息)：短板"), nullptr);
    // The chart on the first page shows every point: 120 blue dots.
    auto blue = pages[0].LinesWith({PenStyle::Solid, 42, kBlue});
    EXPECT_EQ(blue.size(), 120u);
    EXPECT_TRUE(pages[1].LinesWith({PenStyle::Solid, 42, kBlue}).empty());
    // Everything stays above the bottom rule.
    for (const auto& s : pages) {
        for (const auto& t : s.texts) {
            if (!t.text.starts_with("第 ")) {
                EXPECT_LT(t.y + t.font.height, 7016 - 2 * 125) << t.text;
            }
        }
    }
}

// Extremes stored before the points were corrected would put the points off the scale.
TEST(PrintedChart, TheRangeComesFromThePoints) {
    RecordingSurface s(4000, 6000, 600);
    Page page(s);
    Component c = MakeComponent("x", {200, 210}, 100, 10, 5);
    c.record.maximum = 100;
    c.record.minimum = 95;
    PrintChart(page, 1000, c);
    const int ch = 100, yt = 1000 + ch, ya = yt + 8 * ch;
    auto blue = s.LinesWith({PenStyle::Solid, 42, kBlue});
    ASSERT_EQ(blue.size(), 2u);
    for (const auto& dot : blue) {
        EXPECT_GE(dot.y0, yt + 3 * ch / 2);
        EXPECT_LE(dot.y0, ya);
    }
}

TEST(PrintedChart, GeometryAndThinnedNumbers) {
    // W = 4000: mx = 200; 12-point ch = 100 at 600 dpi.
    auto draw = [](std::vector<int16_t> v, int16_t negative) {
        RecordingSurface s(4000, 6000, 600);
        Page page(s);
        Component c = MakeComponent("x", v, 100, 10, negative);
        EXPECT_EQ(PrintChart(page, 1000, c), 1000 + 9 * 100);
        return s;
    };
    RecordingSurface s = draw({-20, 100, 110}, 8);
    const int mx = 200, ch = 100, yt = 1000 + ch, ya = yt + 8 * ch;
    const int xe = mx + 6 * ch + 10 * ((4000 - mx - (mx + 6 * ch)) / 10);
    EXPECT_TRUE(s.HasLine(mx, ya, xe, ya));
    EXPECT_TRUE(s.HasLine(mx, yt, mx, ya));
    const int d = (xe - mx) / 40;
    EXPECT_TRUE(s.HasLine(mx + 40 * d, ya, mx + 40 * d, ya - ch / 3));
    auto blue = s.LinesWith({PenStyle::Solid, 42, kBlue});
    ASSERT_EQ(blue.size(), 3u);
    EXPECT_EQ(blue[0].x0, mx);  // point 0 on the value axis
    EXPECT_EQ(blue[2].x0, mx + 2 * d);
    // The lower limit does not depend on the sign the deviation is stored with.
    auto limits = s.LinesWith({PenStyle::Dot, 1, kRed});
    auto limitsNegative = draw({-20, 100, 110}, -8).LinesWith({PenStyle::Dot, 1, kRed});
    EXPECT_EQ(limits.at(1).y0, limitsNegative.at(1).y0);

    // 300 points: 300 divisions, numbers thinned so that neighbours never overlap.
    std::vector<int16_t> many(300, 100);
    RecordingSurface t = draw(many, 5);
    EXPECT_EQ(t.LinesWith({PenStyle::Solid, 42, kBlue}).size(), 300u);
    std::vector<const RecordingSurface::TextCall*> numbers;
    for (const auto& text : t.texts)
        if (text.y == ya + ch / 4)
            numbers.push_back(&text);
    ASSERT_GT(numbers.size(), 5u);
    EXPECT_EQ(numbers.front()->text, "1");
    for (size_t i = 1; i < numbers.size(); ++i)
        EXPECT_GT(numbers[i]->x, numbers[i - 1]->x + 3 * 100 / 2) << numbers[i]->text;
}

TEST_F(PrintJobTest, UnreadableWorkingCopyReportedOncePerJob) {
    PrintJob job = Job({0});
    EXPECT_EQ(job.CountPrintPages(), 0);
    RecordingSurface s1 = Sheet(), s2 = Sheet();
    job.PrintPage(s1, 1);
    job.PrintPage(s2, 2);
    EXPECT_EQ(messages, std::vector<std::string>{"文件读取错误！"});
    EXPECT_NE(s1.FindText("TM60900 非金属板厚度测试仪测量数据结果"), nullptr);  // the frame
    EXPECT_EQ(Job({}).CountPrintPages(), 0);
}

TEST_F(PrintJobTest, WorkingCopyReadOncePerJobUntilItChanges) {
    test::WriteWorkingCopy(working, {Points(5), Points(5), Points(5)});
    PrintJob job = Job({0, 1, 2});
    PrintAll(job);
    PrintAll(job);
    EXPECT_EQ(job.FileReads(), 1);
    test::WriteWorkingCopy(working, {Points(5, "新"), Points(20), Points(5)});
    auto pages = PrintAll(job);
    EXPECT_EQ(job.FileReads(), 2);
    EXPECT_EQ(pages.size(), 3u);
    EXPECT_NE(pages[0].FindText("构件名(描述信息)：新"), nullptr);
}

// A job is laid out once for all its pages, each page finding its own components, small ones
// two to a page and a long one continued; turning the tables off lays it out again.
TEST_F(PrintJobTest, LaidOutOnceForAllPagesEachShowingItsOwnComponents) {
    test::WriteWorkingCopy(working, {Points(3, "甲"), Points(3, "乙"), Points(95, "丙"),
                                     Points(3, "丁"), Points(3, "戊"), Points(3, "己")});
    PrintJob job = Job({0, 1, 2, 3, 4, 5});
    auto namesPerPage = [&] {
        std::vector<std::string> names;
        for (const RecordingSurface& page : PrintAll(job)) {
            std::string onPage;
            for (const auto* t : page.TextsStartingWith("构件名(描述信息)："))
                onPage += t->text.substr(std::string("构件名(描述信息)：").size()) + " ";
            names.push_back(onPage);
        }
        return names;
    };
    EXPECT_EQ(namesPerPage(), (std::vector<std::string>{"甲 乙 ", "丙 ", "丙（续） ", "丙（续） ",
                                                        "丁 戊 ", "己 "}));
    EXPECT_EQ(job.Paginations(), 1);
    settings.printData = 0;
    EXPECT_EQ(namesPerPage(), (std::vector<std::string>{"甲 乙 ", "丙 ", "丁 戊 ", "己 "}));
    EXPECT_EQ(job.Paginations(), 2);
}

TEST(PrintList, TickedRowsElseTheSelectedOne) {
    auto ticked = [](std::vector<int> rows) {
        return [rows](int r) { return std::find(rows.begin(), rows.end(), r) != rows.end(); };
    };
    EXPECT_EQ(MakePrintList(5, ticked({3, 1}), 4), (std::vector<int>{1, 3}));
    EXPECT_EQ(MakePrintList(5, ticked({}), 4), (std::vector<int>{4}));
    EXPECT_TRUE(MakePrintList(5, ticked({}), -1).empty());
}

}  // namespace
}  // namespace plakon::print
