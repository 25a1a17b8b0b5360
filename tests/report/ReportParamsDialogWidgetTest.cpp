// The report parameter dialog on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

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
    last.judgement = report::Judgement::Components;
    last.tolerances = report::ToleranceSource::DataFile;
    last.firstSample = report::Tally{10, 7};
    App();
    report::ReportParamsDialog dialog;
    dialog.SetEntries(last);
    const report::ReportEntries shown = dialog.Entries();
    EXPECT_EQ(shown.texts, last.texts);
    EXPECT_EQ(shown.formatText, "其他格式");
    EXPECT_EQ(shown.criterion, report::Criterion::Eighty);
    EXPECT_EQ(shown.judgement, report::Judgement::Components);
    EXPECT_EQ(shown.tolerances, report::ToleranceSource::DataFile);
    EXPECT_EQ(shown.firstSample, (report::Tally{10, 7}));
    // Entries without dates or grade open without them.
    last = report::ReportEntries{};
    dialog.SetEntries(last);
    EXPECT_EQ(dialog.Entries().texts, last.texts);
    EXPECT_FALSE(dialog.Entries().firstSample);
}

template <typename T>
T* Child(QDialog& dialog, const char* name) {
    T* child = dialog.findChild<T*>(QString::fromUtf8(name));
    EXPECT_TRUE(child) << name;
    return child;
}

// Opened fresh the dialog holds nothing anyone entered: no grade, no date until its box is
// ticked, and the program's own rule by points.
TEST(ReportParamsDialog, OpensWithNothingEnteredAndTakesOnlyWhatIsEntered) {
    App();
    report::ReportParamsDialog dialog;
    const report::ReportEntries fresh = dialog.Entries();
    for (size_t i = 0; i < report::kFieldCount; ++i)
        EXPECT_EQ(fresh.texts[i], "") << report::kFields[i].key;
    EXPECT_EQ(fresh.criterion, report::Criterion::Ninety);
    EXPECT_EQ(fresh.judgement, report::Judgement::Points);
    EXPECT_FALSE(fresh.firstSample);
    auto* start = Child<QCheckBox>(dialog, "1046given");
    auto* startDate = Child<QDateEdit>(dialog, "1046");
    auto* grade = Child<QComboBox>(dialog, "1049");
    ASSERT_TRUE(start && startDate && grade);
    EXPECT_FALSE(startDate->isEnabled());
    start->setChecked(true);
    EXPECT_TRUE(startDate->isEnabled());
    startDate->setDate(QDate(2014, 3, 5));
    grade->setCurrentText(QStringLiteral("C30"));
    EXPECT_EQ(dialog.Entries()[report::ReportField::StartDate], "2014年03月05日");
    EXPECT_EQ(dialog.Entries()[report::ReportField::StrengthGrade], "C30");
    EXPECT_EQ(dialog.Entries()[report::ReportField::TestDate], "");
}

// Dates that cannot both be right are warned of and OK stays; a first sample the rule does not
// allow is said and OK waits. The tolerances and the second sample are offered only where they
// apply.
TEST(ReportParamsDialog, WarnsOfImpossibleDatesAndRefusesAnImpossibleFirstSample) {
    App();
    report::ReportParamsDialog dialog;
    auto* warning = Child<QLabel>(dialog, "warning");
    auto* ok = Child<QPushButton>(dialog, "1043");
    auto* criterion = Child<QComboBox>(dialog, "criterion");
    auto* judgement = Child<QComboBox>(dialog, "judgement");
    auto* tolerances = Child<QComboBox>(dialog, "tolerances");
    auto* second = Child<QCheckBox>(dialog, "secondSample");
    auto* total = Child<QSpinBox>(dialog, "firstSampleTotal");
    auto* passed = Child<QSpinBox>(dialog, "firstSamplePassed");
    ASSERT_TRUE(warning && ok && criterion && judgement && tolerances && second && total && passed);
    EXPECT_TRUE(warning->isHidden());

    Child<QCheckBox>(dialog, "1046given")->setChecked(true);
    Child<QCheckBox>(dialog, "1047given")->setChecked(true);
    Child<QDateEdit>(dialog, "1046")->setDate(QDate(2014, 3, 6));
    Child<QDateEdit>(dialog, "1047")->setDate(QDate(2014, 3, 5));
    EXPECT_FALSE(warning->isHidden());
    EXPECT_EQ(warning->text().toStdString(),
              "开工日期（2014年03月06日）晚于检测日期（2014年03月05日），请核对。");
    EXPECT_TRUE(ok->isEnabled());
    // A test day after today: the report, made today, would come before it.
    Child<QDateEdit>(dialog, "1046")->setDate(QDate(2014, 3, 1));
    Child<QDateEdit>(dialog, "1047")->setDate(QDate::currentDate().addDays(1));
    EXPECT_NE(warning->text().toStdString().find("早于检测日期"), std::string::npos);
    EXPECT_TRUE(ok->isEnabled());
    Child<QDateEdit>(dialog, "1047")->setDate(QDate(2014, 3, 5));
    EXPECT_TRUE(warning->isHidden());

    EXPECT_FALSE(tolerances->isEnabled());
    judgement->setCurrentIndex(judgement->findData(QStringLiteral("components")));
    EXPECT_TRUE(tolerances->isEnabled());
    EXPECT_FALSE(second->isEnabled());
    criterion->setCurrentIndex(criterion->findData(QStringLiteral("80")));
    ASSERT_TRUE(second->isEnabled());
    second->setChecked(true);
    EXPECT_FALSE(ok->isEnabled());  // a first sample of nothing
    EXPECT_EQ(warning->text().toStdString(), "第一次抽样的总数应大于0。");
    total->setValue(10);
    passed->setValue(9);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(warning->text().toStdString(),
              "第一次抽样的合格率为90.0%，不在70%与80%之间，不作二次抽样。");
    passed->setValue(7);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(warning->isHidden());
    EXPECT_EQ(dialog.Entries().firstSample, (report::Tally{10, 7}));
    EXPECT_TRUE(total->suffix().contains(QStringLiteral("构件")));
    // Back to the 90% rule: no second sample.
    criterion->setCurrentIndex(criterion->findData(QStringLiteral("90")));
    EXPECT_FALSE(second->isChecked());
    EXPECT_FALSE(dialog.Entries().firstSample);
    EXPECT_TRUE(ok->isEnabled());
}

}  // namespace
}  // namespace plakon::test
