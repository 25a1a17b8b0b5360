#include <gtest/gtest.h>

#include "app/ControllerFixture.h"
#include "report/DocxDocument.h"
#include "report/DocxFixture.h"
#include "report/ReportExport.h"
#include "support/AllocationLimit.h"

namespace plakon::test {
namespace {

using app::Answer;
namespace fs = std::filesystem;
using report::ReportField;

constexpr const char* kProgress2 = "=>正在生成报告：共2个构件，当前第2个\r\n";
constexpr const char* kDone = "=>报告导出成功。\r\n";

class ReportCommandTest : public ControllerTest {
  protected:
    report::ReportEntries entries = report::ReportEntries::Fresh(report::Today());

    void SetUp() override {
        ControllerTest::SetUp();
        fs::copy_file(ProgramDirectory() / "Template.docx", files.ReportTemplate());
        entries[ReportField::ProjectName] = "滨江花园";
        entries[ReportField::Client] = "乙置业";
        OpenThree();
        view.log.clear();
    }
    // The dialog answered with OK, the save dialog with `name`, a template dialog with
    // `templ`.
    void Run(const std::optional<std::string>& name,
             std::optional<std::optional<std::string>> templ = std::nullopt) {
        view.reportAnswers.push_back(entries);
        view.fileAnswers.push_back(name);
        if (templ)
            view.fileAnswers.push_back(*templ);
        c.GenerateReport();
    }
    std::string Text(const fs::path& docx) {
        auto doc = report::DocxDocument::Open(docx);
        EXPECT_TRUE(doc);
        return doc ? report::PlainText(doc->Body()) : "";
    }
};

TEST_F(ReportCommandTest, TickedRowsInListOrderAreReportedOpenedAndCarriedByLaterFiles) {
    c.TickRow(2, true);
    c.TickRow(0, true);
    Run((dir / "report").string());

    ASSERT_EQ(view.fileDialogs.size(), 2u);
    EXPECT_TRUE(view.fileDialogs[1].save);
    EXPECT_EQ(view.fileDialogs[1].filter, "报告文件 (*.docx)|*.docx||");
    EXPECT_EQ(view.fileDialogs[1].defaultExtension, "docx");
    EXPECT_TRUE(view.messages.empty()) << view.MessageTexts()[0];
    EXPECT_EQ(view.log.substr(view.log.size() - std::string(kProgress2).size() -
                              std::string(kDone).size()),
              std::string(kProgress2) + kDone);
    const fs::path out = dir / "report.docx";
    EXPECT_EQ(view.opened, (std::vector<std::string>{out.string()}));
    const std::string text = Text(out);
    EXPECT_LT(text.find("\nA\n"), text.find("\nC\n"));
    EXPECT_EQ(text.find("楼板二"), std::string::npos);
    // A: 100 101 94 120 against 100 +10/-5 (2 pass); C: 200 190 210 195 205 against 200
    // +10/-5 (4 pass). A failing rate is shown rounded down, never reading better than it is.
    EXPECT_NE(text.find("共计9点，其中合格点6个，合格点率为66.7%"), std::string::npos);
    EXPECT_NE(text.find("受乙置业委托"), std::string::npos);

    // The block of the dialog's OK goes into every data file written afterwards.
    EXPECT_EQ(c.Report(), c.ReportParameters().Block());
    OpenThree("again.TKD");
    const FileView w = Working();
    EXPECT_TRUE(std::equal(c.Report().begin(), c.Report().end(), w.b.begin() + 200));
    EXPECT_EQ(FromGbkField(reinterpret_cast<const char*>(&w.b[211]), 51), "滨江花园");
}

TEST_F(ReportCommandTest, TheDialogOpensWithTheLastAcceptedEntriesAndTheirCriterion) {
    c.TickRow(0, true);
    c.TickRow(2, true);
    // Cancelled before any OK: opened fresh, and a cancel keeps nothing.
    view.reportAnswers.push_back(std::nullopt);
    c.GenerateReport();
    entries.criterion = report::Criterion::Eighty;
    Run((dir / "first.docx").string());
    view.reportAnswers.push_back(std::nullopt);
    c.GenerateReport();
    ASSERT_EQ(view.reportDialogOpenedWith.size(), 3u);
    EXPECT_FALSE(view.reportDialogOpenedWith[0]);
    EXPECT_FALSE(view.reportDialogOpenedWith[1]);
    ASSERT_TRUE(view.reportDialogOpenedWith[2]);
    EXPECT_EQ((*view.reportDialogOpenedWith[2])[ReportField::ProjectName], "滨江花园");
    EXPECT_EQ(view.reportDialogOpenedWith[2]->criterion, report::Criterion::Eighty);
    // 6 of 9 points: 66.7%, below the second sample's 70% as well.
    const std::string text = Text(dir / "first.docx");
    EXPECT_NE(text.find("合格点率为66.7%，滨江花园工程的楼板厚度检测结果为不合格。"),
              std::string::npos);
    EXPECT_NE(text.find("判定标准：合格点率不低于80%为合格；"), std::string::npos);

    // The judgement and the first sample come back with the rest, and decide the next report:
    // both components' means lie within +10/-5, and with a first sample of 7 of 10 the two
    // samples make 9 of 12.
    entries.judgement = report::Judgement::Components;
    entries.firstSample = report::Tally{10, 7};
    Run((dir / "second.docx").string());
    view.reportAnswers.push_back(std::nullopt);
    c.GenerateReport();
    ASSERT_TRUE(view.reportDialogOpenedWith.back());
    EXPECT_EQ(view.reportDialogOpenedWith.back()->judgement, report::Judgement::Components);
    EXPECT_EQ(view.reportDialogOpenedWith.back()->firstSample, (report::Tally{10, 7}));
    EXPECT_NE(Text(dir / "second.docx")
                  .find("本次为第二次抽样，检测的滨江花园楼板厚度共计2个构件（9个测点），按各构件"
                        "测点的平均值判定，其中合格构件2个；第一次抽样共计10个构件，其中合格构件"
                        "7个；两次抽样合计12个构件，其中合格构件9个，合格率为75.0%，滨江花园工程"
                        "的楼板厚度检测结果为不合格。"),
              std::string::npos);
}

TEST_F(ReportCommandTest, WithoutTicksTheSelectedRowIsReported) {
    c.ShowComponent(1);
    view.SelectListRow(1);
    Run((dir / "one.docx").string());
    const std::string text = Text(dir / "one.docx");
    EXPECT_NE(text.find("楼板二"), std::string::npos);
    EXPECT_EQ(text.find("\nA\n"), std::string::npos);
    EXPECT_NE(view.log.find("=>正在生成报告：共1个构件，当前第1个\r\n=>报告导出成功。"),
              std::string::npos);
}

TEST_F(ReportCommandTest, CancelAndOverwriteRefusalWriteNothing) {
    view.reportAnswers.push_back(std::nullopt);
    c.GenerateReport();
    EXPECT_TRUE(view.fileDialogs.size() == 1u);  // only the open of the fixture
    EXPECT_EQ(c.Report(), datafile::ReportBlock{});

    WriteAll(dir / "old.docx", {'o', 'l', 'd'});
    view.answers.push_back(Answer::No);  // do not replace; the file dialog comes back
    Run((dir / "old.docx").string(), std::optional<std::string>());
    EXPECT_EQ(view.fileDialogs.size(), 3u);
    EXPECT_EQ(view.MessageTexts(),
              (std::vector<std::string>{(dir / "old.docx").string() + "已存在。\r\n要替换它吗？"}));
    EXPECT_EQ(ReadAll(dir / "old.docx"), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_TRUE(view.opened.empty());
}

TEST_F(ReportCommandTest, AMissingTemplateIsAskedFor) {
    fs::rename(files.ReportTemplate(), dir / "elsewhere.docx");
    Run((dir / "r1.docx").string(), std::optional<std::string>());
    EXPECT_EQ(view.MessageTexts(),
              (std::vector<std::string>{"没有找到模版文档，请其查找！", "加载word文档模版出错!"}));
    EXPECT_EQ(view.fileDialogs.back().filter, "word|*.docx||");
    EXPECT_FALSE(view.fileDialogs.back().save);
    EXPECT_FALSE(fs::exists(dir / "r1.docx"));

    view.messages.clear();
    Run((dir / "r2.docx").string(), (dir / "elsewhere.docx").string());
    EXPECT_EQ(view.MessageTexts(), (std::vector<std::string>{"没有找到模版文档，请其查找！"}));
    EXPECT_TRUE(fs::exists(dir / "r2.docx"));

    // The template chosen is the report's own file under another spelling: the report would
    // take the user's template away, so nothing is written.
    const auto templ = ReadAll(dir / "elsewhere.docx");
    fs::create_directory(dir / "sub");
    view.messages.clear();
    view.answers.push_back(Answer::Yes);  // replace the existing file
    Run((dir / "elsewhere.docx").string(), (dir / "sub" / ".." / "elsewhere.docx").string());
    EXPECT_EQ(view.MessageTexts().back(),
              "输出文件不能是输入文件：" + (dir / "elsewhere.docx").string());
    EXPECT_EQ(ReadAll(dir / "elsewhere.docx"), templ);
}

TEST_F(ReportCommandTest, FailuresEndWithTheirMessageNoSuccessLineAndNoFile) {
    std::vector<unsigned char> saved;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string out;
        const char* message;
    } cases[] = {
        {"a component the working copy no longer holds whole",
         [&] {
             saved = ReadAll(files.WorkingCopy());
             fs::resize_file(files.WorkingCopy(), 1024 + 96 * 3 + 4);
             c.TickRow(2, true);
         },
         (dir / "a.docx").string(), "读临时文件失败！"},
        {"a template that is no document", [&] { WriteAll(files.ReportTemplate(), {'x'}); },
         (dir / "b.docx").string(),
         "加载word文档模版出错!\n报告模版不是Word文档（*.docx）的zip压缩包，无法使用。"},
        {"a report that cannot be saved", [] {}, (dir / "no" / "c.docx").string(),
         "创建word文档出错!"},
        {"a template whose component table holds no point",
         [&] {
             WriteAll(files.ReportTemplate(), MakeDocx("<w:tbl><w:tr>" + Cell("{{row.name}}") +
                                                       Cell("{{conclusion}}") + "</w:tr></w:tbl>"));
         },
         (dir / "d.docx").string(),
         "加载word文档模版出错!\n报告模版的构件表缺少{{row.p1}}"
         "，一行的测点无法全部写入，无法使用。"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.arrange();
        view.messages.clear();
        view.log.clear();
        Run(k.out);
        EXPECT_EQ(view.MessageTexts(), (std::vector<std::string>{k.message}));
        EXPECT_EQ(view.log.find("报告导出成功"), std::string::npos);
        EXPECT_EQ(view.log.find("正在生成报告"), std::string::npos);
        EXPECT_FALSE(fs::exists(k.out));
        EXPECT_TRUE(view.opened.empty());
        if (!saved.empty()) {
            WriteAll(files.WorkingCopy(), saved);
            saved.clear();
            c.TickRow(2, false);
        }
        fs::copy_file(ProgramDirectory() / "Template.docx", files.ReportTemplate(),
                      fs::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace plakon::test

namespace plakon::test {
namespace {

// The open data file, under its name or a link to it, is no report destination: the window
// refuses it before it asks to replace it and before anything is written.
TEST_F(ReportCommandTest, TheOpenDataIsNoReportDestination) {
    const fs::path data = c.CurrentDataFile();
    const auto before = ReadAll(data);
    std::vector<fs::path> outputs{data};
    std::error_code linkError;  // a link takes a privilege on Windows that a test may lack
    fs::create_symlink(data, dir / "link.docx", linkError);
    if (!linkError) {
        outputs.push_back(dir / "link.docx");
    }
    for (const fs::path& out : outputs) {
        SCOPED_TRACE(out.string());
        view.messages.clear();
        Run(out.string());
        EXPECT_EQ(view.MessageTexts(),
                  std::vector<std::string>{"输出文件不能是输入文件：" + out.string()});
        EXPECT_EQ(ReadAll(data), before);
        EXPECT_TRUE(view.opened.empty());
        EXPECT_EQ(view.log.find("报告导出成功"), std::string::npos);
    }
}

}  // namespace
}  // namespace plakon::test

namespace plakon::test {
namespace {

// The report is made on the window's thread: an allocation failing anywhere in it ends the
// report with a message, no success line and no file, and the program goes on.
TEST_F(ReportCommandTest, RunningOutOfMemoryEndsTheReportNotTheProgram) {
    if (!AllocationLimit::Supported())
        GTEST_SKIP() << "AddressSanitizer keeps its own operator new";
    const fs::path out = dir / "r.docx";
    Run(out.string());
    const std::string reference = Text(out);
    ASSERT_NE(reference, "");
    int outOfMemory = 0, written = 0;
    auto successLines = [&] {
        size_t n = 0;
        for (size_t at = 0; (at = view.log.find(kDone, at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    for (long allocations = 0; allocations < 40000; allocations += allocations / 4 + 5) {
        SCOPED_TRACE(allocations);
        fs::remove(out);
        view.messages.clear();
        const size_t before = successLines();
        view.reportAnswers.push_back(entries);
        view.fileAnswers.push_back(out.string());
        {
            AllocationLimit limit(allocations);
            c.GenerateReport();
        }
        if (fs::exists(out)) {
            // An allocation failing where it is made good again leaves the report whole.
            ++written;
            EXPECT_TRUE(view.messages.empty());
            EXPECT_EQ(successLines(), before + 1);
            EXPECT_EQ(Text(out), reference);
            continue;
        }
        ASSERT_EQ(view.messages.size(), 1u);
        outOfMemory += view.MessageTexts()[0] == report::kOutOfMemory;
        EXPECT_EQ(successLines(), before);
        EXPECT_EQ(view.log.find("正在生成报告", view.log.rfind(kDone) + 1), std::string::npos)
            << "no progress line stays";
    }
    EXPECT_GT(outOfMemory, 10);
    EXPECT_GT(written, 0);
}

}  // namespace
}  // namespace plakon::test
