// Files whose folder and name hold Chinese characters and spaces, through every command of the
// window that names a file: the names come from the dialogs and the command line as UTF-8, and
// must reach the same files on every system (on Windows a path made from such a text byte by
// byte names other files).
#include <gtest/gtest.h>

#include <algorithm>

#include "app/ControllerFixture.h"
#include "app/Texts.h"
#include "export/XlsxReader.h"
#include "report/DocxDocument.h"
#include "report/ReportExport.h"

namespace plakon::test {
namespace {

namespace fs = std::filesystem;

class ChineseNamesTest : public ControllerTest {
  protected:
    void SetUp() override {
        ControllerTest::SetUp();
        fs::copy_file(ProgramDirectory() / "Template.docx", files.ReportTemplate());
        fs::create_directory(folder);
    }
    // A file in the folder, by its UTF-8 name, and that name as a dialog gives it.
    fs::path In(const std::string& name) const { return folder / Utf8Path(name); }
    static std::string Chosen(const fs::path& path) { return PathToUtf8(path); }

    const fs::path folder = dir / "检测 数据（二〇二六）";
};

TEST_F(ChineseNamesTest, EveryCommandReachesTheFileItNames) {
    const fs::path first = In("楼板 一.TKD"), second = In("楼板 二.TKD");
    WriteAll(first, MakeDataFile({{"一层 板", 100, 10, 5, {100, 101, 94}},
                                  {"二层 板", 120, 10, 5, {120, 119}}})
                        .Bytes());
    WriteAll(second, MakeDataFile({{"三层 板", 150, 10, 5, {150, 151, 149, 160}}}).Bytes());

    // Open from the command line (a name relative to nothing else) and from the dialog.
    c.OpenDataFile(Chosen(second));
    EXPECT_EQ(view.caption, app::CaptionFor(Chosen(second)));
    view.fileAnswers.push_back(Chosen(first));
    c.OpenDataFile();
    ASSERT_TRUE(view.messages.empty()) << view.MessageTexts()[0];
    EXPECT_EQ(view.caption, app::CaptionFor(Chosen(first)));
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.RowTexts(0)[1], "一层 板");

    // Import appends the other file; save writes both back into the open one.
    view.fileAnswers.push_back(Chosen(second));
    c.ImportDataFile();
    ASSERT_EQ(view.rows.size(), 3u);
    c.SaveDataFile();
    EXPECT_EQ(File(first).Count(), 3);
    EXPECT_EQ(File(first).Name(2), "三层 板");

    // Save selected, the report and the workbook each get the default extension added to the
    // name typed, and the last two open in the desktop's program.
    c.TickRow(2, true);
    view.fileAnswers.push_back(Chosen(In("选中的 构件")));
    c.SaveSelectedComponents();
    EXPECT_EQ(File(In("选中的 构件.TKD")).Count(), 1);

    view.reportAnswers.push_back(report::ReportEntries::Fresh(report::Today()));
    view.fileAnswers.push_back(Chosen(In("检测 报告")));
    c.GenerateReport();
    const fs::path docx = In("检测 报告.docx");
    auto doc = report::DocxDocument::Open(docx);
    ASSERT_TRUE(doc) << doc.ErrorMessage();
    EXPECT_NE(report::PlainText(doc->Body()).find("三层 板"), std::string::npos);

    view.fileAnswers.push_back(Chosen(In("测点 表格")));
    c.ExportExcel();
    const fs::path xlsx = In("测点 表格.xlsx");
    auto sheets = ReadWorkbook(xlsx);
    ASSERT_TRUE(sheets);
    EXPECT_EQ((*sheets)[1].At(1, 0).text, "三层 板");  // the first point's component

    EXPECT_TRUE(view.messages.empty()) << view.MessageTexts()[0];
    EXPECT_EQ(view.opened, (std::vector<std::string>{Chosen(docx), Chosen(xlsx)}));
    // Nothing went to a file of another name beside them.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(PathToUtf8(entry.path().filename()));
    }
    std::vector<std::string> expected = {"楼板 一.TKD", "楼板 二.TKD", "选中的 构件.TKD",
                                         "检测 报告.docx", "测点 表格.xlsx"};
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace plakon::test
