// The report parameter dialog on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "report/ReportParamsDialog.h"

namespace plakon::test {
namespace {

using report::ReportField;

QApplication& App() {
    static int argc = 1;
    static char name[] = "report_widget_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

QLineEdit* Edit(report::ReportParamsDialog& dialog, ReportField f) {
    return dialog.findChild<QLineEdit*>(QString::number(report::Layout(f).controlId));
}

TEST(ReportParamsDialog, TakesTextsUpToTheReportsLimitsAndSaysWhatTheDataFileKeeps) {
    App();
    report::ReportParamsDialog dialog;
    auto* note = dialog.findChild<QLabel*>(QStringLiteral("dataFileNote"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isHidden());

    struct Case {
        ReportField field;
        QString text;
        const char* note;  // empty: the data file keeps it whole
    } cases[] = {
        {ReportField::ReportNumber, "JC-LB-2024-000315",
         "报告编号：数据文件中只保存前10个字节，报告中为全文。"},
        {ReportField::Staff, "张伟、李娜、王小明",
         "参检人员：数据文件中只保存前16个字节，报告中为全文。"},
        {ReportField::ProjectName, QString(28, QChar(0x697C)),  // 楼
         "工程名称：数据文件中只保存前50个字节，报告中为全文。"},
        {ReportField::Builder, "甲建设", ""},
    };
    for (const Case& c : cases) {
        QLineEdit* edit = Edit(dialog, c.field);
        ASSERT_TRUE(edit) << report::Layout(c.field).key;
        edit->setText(c.text);
    }
    const report::ReportEntries entries = dialog.Entries();
    const std::string shown = note->text().toStdString();
    EXPECT_FALSE(note->isHidden());
    for (const Case& c : cases) {
        SCOPED_TRACE(report::Layout(c.field).key);
        EXPECT_EQ(entries[c.field], c.text.toStdString());
        if (*c.note) {
            EXPECT_NE(shown.find(c.note), std::string::npos) << shown;
        }
    }
    EXPECT_EQ(shown.find("施工单位"), std::string::npos) << shown;

    // Every edit stops at its field's limit, and the note goes when all fits again.
    for (size_t i = 0; i < report::kFieldCount; ++i) {
        QLineEdit* edit = Edit(dialog, ReportField(i));
        if (!edit)
            continue;
        const int limit = report::kFields[i].maxChars;
        edit->setText(QString(limit + 5, QChar(0x697C)));
        EXPECT_EQ(dialog.Entries().texts[i], QString(limit, QChar(0x697C)).toStdString())
            << report::kFields[i].key;
        edit->setText("A");
    }
    EXPECT_TRUE(note->isHidden());
    auto* format = dialog.findChild<QComboBox*>(QStringLiteral("1084"));
    ASSERT_TRUE(format);
    format->setEditText(QString(report::kMaxFormatChars + 5, 'F'));
    EXPECT_EQ(dialog.Entries().formatText, std::string(size_t(report::kMaxFormatChars), 'F'));
}

TEST(ReportParamsDialog, OpensWithTheEntriesItIsGiven) {
    report::ReportEntries last = report::ReportEntries::Fresh({2014, 3, 5});
    last[report::ReportField::ProjectName] = "滨江花园";
    last[report::ReportField::Staff] = "张伟、李娜、王小明";
    last[report::ReportField::StrengthGrade] = "C35";
    last[report::ReportField::TestDate] = "2015年01月02日";
    last.formatText = "其他格式";
    last.criterion = report::Criterion::Eighty;
    App();
    report::ReportParamsDialog dialog;
    dialog.SetEntries(last);
    const report::ReportEntries shown = dialog.Entries();
    EXPECT_EQ(shown.texts, last.texts);
    EXPECT_EQ(shown.formatText, "其他格式");
    EXPECT_EQ(shown.criterion, report::Criterion::Eighty);
}

}  // namespace
}  // namespace plakon::test
