#pragma once
#include <QDialog>
#include <map>

#include "report/ReportParams.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace plakon::report {

// "设置报告参数": the report parameters, empty until SetEntries shows the last ones: no grade,
// and no date until its box is ticked. How to judge: criterion, judgement, tolerances, and the
// first sample's counts when this report is the second sample. Dates that contradict each
// other are warned of, and OK stays possible; a first sample that cannot be is said, and OK
// waits until it is mended.
class ReportParamsDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ReportParamsDialog(QWidget* parent = nullptr);
    // What the dialog holds (read after OK).
    ReportEntries Entries() const;
    // Shows earlier entries: texts, grade, dates, format and criterion.
    void SetEntries(const ReportEntries& entries);

  private:
    void ShowBlockNote();
    // Enables what the choices allow and says what is wrong or doubtful.
    void Review();

    std::map<ReportField, QLineEdit*> edits_;
    QComboBox* grade_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* criterion_ = nullptr;
    QComboBox* judgement_ = nullptr;
    QComboBox* tolerances_ = nullptr;
    QCheckBox* secondSample_ = nullptr;
    QSpinBox* firstTotal_ = nullptr;
    QSpinBox* firstPassed_ = nullptr;
    QCheckBox* startDateGiven_ = nullptr;
    QCheckBox* testDateGiven_ = nullptr;
    QDateEdit* startDate_ = nullptr;
    QDateEdit* testDate_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace plakon::report
