#pragma once
#include <QDialog>
#include <map>

#include "report/ReportParams.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

namespace plakon::report {

// "设置报告参数": the report parameters, empty every time it opens, dates on today.
class CDsetReport : public QDialog {
    Q_OBJECT
  public:
    explicit CDsetReport(QWidget* parent = nullptr);
    // What the dialog holds (read after OK).
    ReportEntries Entries() const;

  private:
    void ShowBlockNote();

    std::map<ReportField, QLineEdit*> edits_;
    QComboBox* grade_ = nullptr;
    QComboBox* format_ = nullptr;
    QDateEdit* startDate_ = nullptr;
    QDateEdit* testDate_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace plakon::report
