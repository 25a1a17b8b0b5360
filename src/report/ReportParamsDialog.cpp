#include "report/ReportParamsDialog.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace plakon::report {
namespace {

constexpr int kGradeBox = 1049;
constexpr int kFormatBox = 1084;
constexpr int kOk = 1043;
constexpr int kCancel = 1045;
const QString kDateDisplay = QStringLiteral("yyyy年MM月dd日");

QString Id(int id) {
    return QString::number(id);
}

Date FromQDate(const QDate& d) {
    return {d.year(), d.month(), d.day()};
}

}  // namespace

ReportParamsDialog::ReportParamsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("设置报告参数"));
    auto* grid = new QGridLayout;
    const QDate today = QDate::currentDate();
    auto dateEdit = [&](int id) {
        auto* d = new QDateEdit(today, this);
        d->setObjectName(Id(id));
        d->setDisplayFormat(kDateDisplay);
        d->setCalendarPopup(true);
        return d;
    };
    // Two columns of fields in the order of the block.
    for (size_t i = 0; i < kFieldCount; ++i) {
        const FieldLayout& l = kFields[i];
        QWidget* input = nullptr;
        switch (ReportField(i)) {
            case ReportField::StrengthGrade:
                grade_ = new QComboBox(this);
                grade_->setObjectName(Id(kGradeBox));
                for (const char* g : kStrengthGrades) {
                    grade_->addItem(QString::fromUtf8(g));
                }
                grade_->setCurrentIndex(0);
                input = grade_;
                break;
            case ReportField::StartDate:
                input = startDate_ = dateEdit(l.controlId);
                break;
            case ReportField::TestDate:
                input = testDate_ = dateEdit(l.controlId);
                break;
            default: {
                auto* edit = new QLineEdit(this);
                edit->setObjectName(Id(l.controlId));
                // Qt counts UTF-16 units: a character beyond the BMP takes two of the limit.
                edit->setMaxLength(l.maxChars);
                edit->setToolTip(QStringLiteral("数据文件中只保存前%1个字节")
                                     .arg(BlockTextBytes(ReportField(i))));
                connect(edit, &QLineEdit::textChanged, this, &ReportParamsDialog::ShowBlockNote);
                edits_[ReportField(i)] = edit;
                input = edit;
            }
        }
        const int row = int(i % 8);
        const int column = int(i / 8) * 2;
        grid->addWidget(new QLabel(QString::fromUtf8(l.label), this), row, column);
        grid->addWidget(input, row, column + 1);
    }
    format_ = new QComboBox(this);
    format_->setObjectName(Id(kFormatBox));
    format_->setEditable(true);
    format_->addItem(QString::fromUtf8(kDefaultFormat));
    format_->setCurrentIndex(0);
    format_->lineEdit()->setMaxLength(kMaxFormatChars);
    grid->addWidget(new QLabel(QStringLiteral("报告格式："), this), 7, 2);
    grid->addWidget(format_, 7, 3);
    // The rule the verdict follows; the program's own 90% comes first.
    criterion_ = new QComboBox(this);
    criterion_->setObjectName(QStringLiteral("criterion"));
    for (const CriterionChoice& c : kCriteria) {
        criterion_->addItem(QString::fromUtf8(c.label), QString::fromUtf8(c.key));
    }
    auto* criterionLabel = new QLabel(QStringLiteral("判定标准："), this);
    criterionLabel->setBuddy(criterion_);
    grid->addWidget(criterionLabel, 8, 0);
    grid->addWidget(criterion_, 8, 1, 1, 3);
    grid->setColumnMinimumWidth(1, 220);
    grid->setColumnMinimumWidth(3, 220);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    ok->setObjectName(Id(kOk));
    cancel->setObjectName(Id(kCancel));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Which texts the data files will keep only in part; the report has them whole.
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("dataFileNote"));
    note_->setWordWrap(true);
    note_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(note_);
    layout->addWidget(buttons);
}

void ReportParamsDialog::ShowBlockNote() {
    QStringList lines;
    for (const auto& [field, edit] : edits_) {
        const std::string line = BlockCutNote(field, edit->text().toStdString());
        if (!line.empty()) {
            lines << QString::fromStdString(line);
        }
    }
    note_->setText(lines.join(QLatin1Char('\n')));
    note_->setVisible(!lines.isEmpty());
}

ReportEntries ReportParamsDialog::Entries() const {
    ReportEntries e;
    for (const auto& [field, edit] : edits_) {
        e[field] = edit->text().toStdString();
    }
    e[ReportField::StrengthGrade] = grade_->currentText().toStdString();
    e[ReportField::StartDate] = DateText(FromQDate(startDate_->date()));
    e[ReportField::TestDate] = DateText(FromQDate(testDate_->date()));
    e.formatText = format_->currentText().toStdString();
    e.criterion = CriterionFromKey(criterion_->currentData().toString().toStdString())
                      .value_or(Criterion::Ninety);
    return e;
}

void ReportParamsDialog::SetEntries(const ReportEntries& entries) {
    for (const auto& [field, edit] : edits_) {
        edit->setText(QString::fromStdString(entries[field]));
    }
    const int grade = grade_->findText(QString::fromStdString(entries[ReportField::StrengthGrade]));
    grade_->setCurrentIndex(grade >= 0 ? grade : 0);
    // The dates were written "yyyy年MM月dd日"; one that does not read as such leaves today.
    auto setDate = [](QDateEdit* edit, const std::string& text) {
        const QDate d = QDate::fromString(QString::fromStdString(text), kDateDisplay);
        if (d.isValid()) {
            edit->setDate(d);
        }
    };
    setDate(startDate_, entries[ReportField::StartDate]);
    setDate(testDate_, entries[ReportField::TestDate]);
    format_->setCurrentText(QString::fromStdString(entries.formatText));
    criterion_->setCurrentIndex(
        criterion_->findData(QString::fromUtf8(CriterionKey(entries.criterion))));
}

}  // namespace plakon::report
