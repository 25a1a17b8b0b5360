#pragma once
#include <QDialog>
#include <map>

#include "report/ReportParams.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

namespace plakon::report {

// "设置报告参数": the report parameters, empty with dates on today until SetEntries shows the
// last ones.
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

    std::map<ReportField, QLineEdit*> edits_;
    QComboBox* grade_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* criterion_ = nullptr;
    QDateEdit* startDate_ = nullptr;
    QDateEdit* testDate_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace plakon::report
