/*
 * Tests the Excel export command through a scripted window. Each test starts with the
 * three-component fixture open and an empty log, queues the answers the dialogs will give, runs
 * ExportExcel, and reads the workbook back. It then checks which components were exported, the log
 * lines, what was handed on to be opened and the verdict column. Content reduces a workbook to the
 * names on its summary sheet and the number of point rows on its second sheet.
 */
#include <gtest/gtest.h>

#include "app/ControllerFixture.h"
#include "export/XlsxReader.h"

namespace plakon::test {
namespace {

using app::Answer;
namespace fs = std::filesystem;

// Success line of an export; the tests compare the end of the log against it.
constexpr const char* kDone = "=>导出Excel表格成功。\r\n";

class ExportCommandTest : public ControllerTest {
  protected:
    void SetUp() override {
        ControllerTest::SetUp();
        OpenThree();
        // After this the log holds only the export's own lines, so ends_with checks see nothing
        // from the open.
        view.log.clear();
    }
    // A nullopt answer cancels the save dialog.
    void Run(const std::optional<std::string>& name) {
        view.fileAnswers.push_back(name);
        c.ExportExcel();
    }
    // The names on the summary sheet, and the number of point rows.
    std::pair<std::vector<std::string>, size_t> Content(const fs::path& file) {
        auto sheets = ReadWorkbook(file);
        EXPECT_TRUE(sheets);
        // An unreadable workbook, or one without two sheets, gives an empty pair, and the caller's
        // comparison fails.
        if (!sheets || sheets->size() != 2) {
            return {};
        }
        std::vector<std::string> names;
        const ReadSheet summary = TableOf((*sheets)[0]);
        for (size_t row = 1; row < summary.rows.size(); ++row)
            names.push_back(summary.At(row, 1).text);
        // The point sheet's header row is not counted: A's 4 points plus C's 5 give 9.
        return {names, (*sheets)[1].rows.size() - 1};
    }
};

TEST_F(ExportCommandTest, TickedRowsInListOrderAreExportedLoggedAndOpened) {
    c.TickRow(2, true);
    c.TickRow(0, true);
    Run((dir / "table").string());

    // The first dialog was OpenThree's open; the second is the export's save.
    ASSERT_EQ(view.fileDialogs.size(), 2u);
    EXPECT_TRUE(view.fileDialogs[1].save);
    EXPECT_EQ(view.fileDialogs[1].filter, "Excel 工作簿 (*.xlsx)|*.xlsx||");
    EXPECT_EQ(view.fileDialogs[1].defaultExtension, "xlsx");
    EXPECT_TRUE(view.messages.empty()) << view.MessageTexts()[0];
    EXPECT_TRUE(
        view.log.ends_with(std::string("=>正在导出Excel表格：共2个构件，当前第2个\r\n") + kDone))
        << view.log;
    const fs::path out = dir / "table.xlsx";
    EXPECT_EQ(view.opened, (std::vector<std::string>{out.string()}));
    // The ticks were made as row 2 and then row 0, yet A comes before C.
    EXPECT_EQ(Content(out), std::make_pair(std::vector<std::string>{"A", "C"}, size_t(9)));
}

TEST_F(ExportCommandTest, WithoutTicksTheShownRowAndAnExistingFileIsReplacedWhenAllowed) {
    c.ShowComponent(1);
    WriteAll(dir / "old.xlsx", {'o', 'l', 'd'});
    view.answers.push_back(Answer::No);  // keep it: the dialog comes back, and is cancelled
    view.fileAnswers.push_back((dir / "old.xlsx").string());
    // The queued old.xlsx answers the first dialog; Run's nullopt answers the dialog shown again
    // after No.
    Run(std::nullopt);
    EXPECT_EQ(ReadAll(dir / "old.xlsx"), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_TRUE(view.opened.empty());

    view.answers.push_back(Answer::Yes);
    Run((dir / "old.xlsx").string());
    // With no ticks, only the shown row 1 is exported, and its 3 points make 3 rows.
    EXPECT_EQ(Content(dir / "old.xlsx"),
              std::make_pair(std::vector<std::string>{"楼板二"}, size_t(3)));
    EXPECT_NE(view.log.find(kDone), std::string::npos);
}

// Where no program takes workbooks (a Windows without a spreadsheet program), the workbook is
// written all the same, and the log says why nothing opened.
TEST_F(ExportCommandTest, AWorkbookNoProgramOpensStaysWrittenAndTheLogSaysSo) {
    c.ShowComponent(0);
    view.openTakesIt = false;
    Run((dir / "table").string());
    const fs::path out = dir / "table.xlsx";
    // The file is still passed to the view's open even though the view refuses it.
    EXPECT_EQ(view.opened, (std::vector<std::string>{out.string()}));
    EXPECT_TRUE(view.messages.empty()) << view.MessageTexts()[0];
    EXPECT_EQ(Content(out), std::make_pair(std::vector<std::string>{"A"}, size_t(4)));
    EXPECT_TRUE(view.log.ends_with(
        std::string(kDone) + "=>文件已保存，但系统中没有能打开它的程序：" + out.string() + "\r\n"))
        << view.log;
}

// The workbook judges as the report was last asked to, and names the project entered then.
TEST_F(ExportCommandTest, TheVerdictFollowsTheReportsCriterionAndJudgement) {
    c.TickRow(2, true);  // C: 4 of 5 points pass
    std::string project;
    auto verdict = [&](const char* name) {
        Run((dir / name).string());
        auto sheets = ReadWorkbook(dir / name);
        if (!sheets)
            return std::string("no workbook");
        project = (*sheets)[0].At(0, 1).text;  // the block's first row: 工程名称
        // Row 1 of the summary table is the first exported component, and column 13 holds its
        // verdict.
        return TableOf((*sheets)[0]).At(1, 13).text;
    };
    auto answer = [&](const report::ReportEntries& entries) {
        view.reportAnswers.push_back(entries);
        view.fileAnswers.push_back(std::nullopt);  // no report written
        c.GenerateReport();
    };
    // C passes 80.0% of its points: it fails before any report answer and passes once the Eighty
    // criterion is set.
    EXPECT_EQ(verdict("ninety.xlsx"), "不合格");
    EXPECT_EQ(project, "");
    report::ReportEntries entries;
    entries.criterion = report::Criterion::Eighty;
    // The report is cancelled at its file dialog, but the export still takes the entries just
    // given.
    answer(entries);
    EXPECT_EQ(verdict("eighty.xlsx"), "合格");
    // A: 2 of 4 points within +10/-5, but a mean of 103.75.
    c.TickRow(2, false);
    c.TickRow(0, true);
    EXPECT_EQ(verdict("points.xlsx"), "不合格");
    entries[report::ReportField::ProjectName] = "滨江花园";
    entries.judgement = report::Judgement::Components;
    answer(entries);
    EXPECT_EQ(verdict("components.xlsx"), "合格");
    EXPECT_EQ(project, "滨江花园");
}

TEST_F(ExportCommandTest, FailuresEndWithTheirMessageNoSuccessLineAndNoFile) {
    const fs::path data = c.CurrentDataFile();
    const auto working = ReadAll(files.WorkingCopy());
    struct Case {
        const char* what;
        std::function<void()> arrange;
        fs::path out;
        std::string message;  // the beginning of the one message shown
    } cases[] = {
        {"a component the working copy no longer holds whole",
         [&] {
             // After the truncation, the 96-byte records of all three components remain, but only
             // 4 bytes of the point area, which cuts off C's values.
             fs::resize_file(files.WorkingCopy(), 1024 + 96 * 3 + 4);
             c.TickRow(2, true);
         },
         dir / "a.xlsx", "读临时文件失败！"},
        {"a file that cannot be written", [&] { WriteAll(files.WorkingCopy(), working); },
         dir / "no" / "b.xlsx", "导出Excel表格失败："},
        // Refused before the overwrite question: no question is scripted.
        {"the open data file", [] {}, data, "输出文件不能是输入文件："},
    };
    const auto before = ReadAll(data);
    // The cases run in order, and each keeps the tick and state left by the one before.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.arrange();
        view.messages.clear();
        view.log.clear();
        Run(k.out.string());
        ASSERT_EQ(view.MessageTexts().size(), 1u);
        EXPECT_TRUE(view.MessageTexts().back().starts_with(k.message))
            << view.MessageTexts().back();
        EXPECT_EQ(view.log.find("Excel"), std::string::npos);
        // Only the open data file may exist already, and the final check shows it is untouched.
        EXPECT_TRUE(k.out == data || !fs::exists(k.out));
        EXPECT_TRUE(view.opened.empty());
    }
    EXPECT_EQ(ReadAll(data), before);
}

// Nothing is open, so nothing is ticked or selected.
TEST_F(ControllerTest, ExportWithNothingChosenIsSaidBeforeAnyDialog) {
    c.ExportExcel();
    EXPECT_TRUE(view.fileDialogs.empty());
    EXPECT_EQ(view.MessageTexts(), (std::vector<std::string>{"请先勾选或选中要导出的构件！"}));
}

}  // namespace
}  // namespace plakon::test
