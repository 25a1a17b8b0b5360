#include "report/ReportParamsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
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
    // A date is a fact someone enters: its box is ticked first, and until then the report
    // leaves it out. A ticked box offers today.
    auto dateEdit = [&](int id, QCheckBox*& given, const char* label) {
        auto* d = new QDateEdit(today, this);
        d->setObjectName(Id(id));
        d->setDisplayFormat(kDateDisplay);
        d->setCalendarPopup(true);
        d->setEnabled(false);
        given = new QCheckBox(QString::fromUtf8(label), this);
        given->setObjectName(Id(id) + QStringLiteral("given"));
        connect(given, &QCheckBox::toggled, d, &QWidget::setEnabled);
        connect(given, &QCheckBox::toggled, this, &ReportParamsDialog::Review);
        connect(d, &QDateEdit::dateChanged, this, &ReportParamsDialog::Review);
        return d;
    };
    // Two columns of fields in the order of the block.
    for (size_t i = 0; i < kFieldCount; ++i) {
        const FieldLayout& l = kFields[i];
        QWidget* input = nullptr;
        QWidget* label = nullptr;
        switch (ReportField(i)) {
            case ReportField::StrengthGrade:
                grade_ = new QComboBox(this);
                grade_->setObjectName(Id(kGradeBox));
                // No grade until one is chosen.
                grade_->addItem(QString());
                for (const char* g : kStrengthGrades) {
                    grade_->addItem(QString::fromUtf8(g));
                }
                grade_->setCurrentIndex(0);
                input = grade_;
                break;
            case ReportField::StartDate:
                input = startDate_ = dateEdit(l.controlId, startDateGiven_, l.label);
                label = startDateGiven_;
                break;
            case ReportField::TestDate:
                input = testDate_ = dateEdit(l.controlId, testDateGiven_, l.label);
                label = testDateGiven_;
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
        grid->addWidget(label ? label : new QLabel(QString::fromUtf8(l.label), this), row, column);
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
    // What the rate counts; the program's own rule by points comes first.
    judgement_ = new QComboBox(this);
    judgement_->setObjectName(QStringLiteral("judgement"));
    for (const JudgementChoice& c : kJudgements) {
        judgement_->addItem(QString::fromUtf8(c.label), QString::fromUtf8(c.key));
    }
    auto* judgementLabel = new QLabel(QStringLiteral("判定方法："), this);
    judgementLabel->setBuddy(judgement_);
    grid->addWidget(judgementLabel, 9, 0);
    grid->addWidget(judgement_, 9, 1, 1, 3);
    tolerances_ = new QComboBox(this);
    tolerances_->setObjectName(QStringLiteral("tolerances"));
    for (const ToleranceChoice& c : kToleranceSources) {
        tolerances_->addItem(QString::fromUtf8(c.label), QString::fromUtf8(c.key));
    }
    auto* tolerancesLabel = new QLabel(QStringLiteral("构件判定的允许偏差："), this);
    tolerancesLabel->setBuddy(tolerances_);
    grid->addWidget(tolerancesLabel, 10, 0);
    grid->addWidget(tolerances_, 10, 1, 1, 3);
    // The second sample of the 80% rule, with the first one's counts.
    secondSample_ = new QCheckBox(QStringLiteral("本报告为第二次抽样"), this);
    secondSample_->setObjectName(QStringLiteral("secondSample"));
    auto spin = [this](const char* name, const QString& prefix) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QString::fromUtf8(name));
        box->setRange(0, 999999999);
        box->setPrefix(prefix);
        connect(box, &QSpinBox::valueChanged, this, &ReportParamsDialog::Review);
        return box;
    };
    firstTotal_ = spin("firstSampleTotal", QStringLiteral("第一次抽样共 "));
    firstPassed_ = spin("firstSamplePassed", QStringLiteral("其中合格 "));
    auto* sampleRow = new QHBoxLayout;
    sampleRow->addWidget(firstTotal_);
    sampleRow->addWidget(firstPassed_);
    grid->addWidget(secondSample_, 11, 0);
    grid->addLayout(sampleRow, 11, 1, 1, 3);
    for (QComboBox* box : {criterion_, judgement_, tolerances_}) {
        connect(box, &QComboBox::currentIndexChanged, this, &ReportParamsDialog::Review);
    }
    connect(secondSample_, &QCheckBox::toggled, this, &ReportParamsDialog::Review);
    grid->setColumnMinimumWidth(1, 220);
    grid->setColumnMinimumWidth(3, 220);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    ok->setObjectName(Id(kOk));
    cancel->setObjectName(Id(kCancel));
    ok->setDefault(true);
    ok_ = ok;
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Which texts the data files will keep only in part; the report has them whole.
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("dataFileNote"));
    note_->setWordWrap(true);
    note_->hide();

    // Dates that contradict each other, and a first sample that cannot be.
    warning_ = new QLabel(this);
    warning_->setObjectName(QStringLiteral("warning"));
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("color: #c00000;"));
    warning_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(note_);
    layout->addWidget(warning_);
    layout->addWidget(buttons);
    Review();
}

void ReportParamsDialog::Review() {
    if (!ok_) {
        return;  // still being built
    }
    const bool byComponent = judgement_->currentData().toString() ==
                             QString::fromUtf8(JudgementKey(Judgement::Components));
    tolerances_->setEnabled(byComponent);
    const bool eighty =
        criterion_->currentData().toString() == QString::fromUtf8(CriterionKey(Criterion::Eighty));
    if (!eighty) {
        secondSample_->setChecked(false);
    }
    secondSample_->setEnabled(eighty);
    const QString unit = byComponent ? QStringLiteral(" 个构件") : QStringLiteral(" 点");
    for (QSpinBox* box : {firstTotal_, firstPassed_}) {
        box->setEnabled(secondSample_->isChecked());
        box->setSuffix(unit);
    }
    const ReportEntries e = Entries();
    QStringList lines;
    const std::string problem = JudgingProblem(e.GetJudging());
    if (!problem.empty()) {
        lines << QString::fromStdString(problem);
    }
    for (const std::string& w : DateWarnings(e, FromQDate(QDate::currentDate()))) {
        lines << QString::fromStdString(w);
    }
    warning_->setText(lines.join(QLatin1Char('\n')));
    warning_->setVisible(!lines.isEmpty());
    ok_->setEnabled(problem.empty());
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
    if (startDateGiven_->isChecked()) {
        e[ReportField::StartDate] = DateText(FromQDate(startDate_->date()));
    }
    if (testDateGiven_->isChecked()) {
        e[ReportField::TestDate] = DateText(FromQDate(testDate_->date()));
    }
    e.formatText = format_->currentText().toStdString();
    e.criterion = CriterionFromKey(criterion_->currentData().toString().toStdString())
                      .value_or(Criterion::Ninety);
    e.judgement = JudgementFromKey(judgement_->currentData().toString().toStdString())
                      .value_or(Judgement::Points);
    e.tolerances = ToleranceSourceFromKey(tolerances_->currentData().toString().toStdString())
                       .value_or(ToleranceSource::Standard);
    if (secondSample_->isChecked()) {
        e.firstSample = Tally{firstTotal_->value(), firstPassed_->value()};
    }
    return e;
}

void ReportParamsDialog::SetEntries(const ReportEntries& entries) {
    for (const auto& [field, edit] : edits_) {
        edit->setText(QString::fromStdString(entries[field]));
    }
    const int grade = grade_->findText(QString::fromStdString(entries[ReportField::StrengthGrade]));
    grade_->setCurrentIndex(grade >= 0 ? grade : 0);
    // The dates were written "yyyy年MM月dd日"; one that does not read as such, or none, leaves
    // the date out.
    auto setDate = [](QCheckBox* given, QDateEdit* edit, const std::string& text) {
        const std::optional<Date> d = ParseDateText(text);
        given->setChecked(d.has_value());
        if (d) {
            edit->setDate(QDate(d->year, d->month, d->day));
        }
    };
    setDate(startDateGiven_, startDate_, entries[ReportField::StartDate]);
    setDate(testDateGiven_, testDate_, entries[ReportField::TestDate]);
    format_->setCurrentText(QString::fromStdString(entries.formatText));
    criterion_->setCurrentIndex(
        criterion_->findData(QString::fromUtf8(CriterionKey(entries.criterion))));
    judgement_->setCurrentIndex(
        judgement_->findData(QString::fromUtf8(JudgementKey(entries.judgement))));
    tolerances_->setCurrentIndex(
        tolerances_->findData(QString::fromUtf8(ToleranceSourceKey(entries.tolerances))));
    secondSample_->setChecked(entries.firstSample.has_value());
    if (entries.firstSample) {
        firstTotal_->setValue(int(std::min<int64_t>(entries.firstSample->total, 999999999)));
        firstPassed_->setValue(int(std::min<int64_t>(entries.firstSample->passed, 999999999)));
    }
    Review();
}

}  // namespace plakon::report
