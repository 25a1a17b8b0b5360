#pragma once
#include <QDialog>
#include <QString>
#include <functional>

#include "print/PrintSettingsSession.h"

class QCheckBox;
class QLineEdit;

namespace plakon::print {

// Dialog 130 "打印设置": the page header and footer texts and the five print switches, as
// stored in Pile.ini. OK stores them and puts them in force; a refused OK keeps the dialog
// open and changes nothing.
class PrintSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    PrintSettingsDialog(PrintSettingsSession& session, QWidget* parent = nullptr);

    QLineEdit* HeaderEdit() const { return header_; }
    QLineEdit* FooterEdit() const { return footer_; }
    QCheckBox* Check(int id) const;

    // How a refusal is shown; tests replace it.
    std::function<void(const QString&)> showMessage;

  private:
    void OnOk();

    PrintSettingsSession& session_;
    QLineEdit* header_ = nullptr;
    QLineEdit* footer_ = nullptr;
    QCheckBox* checks_[5] = {};
};

}  // namespace plakon::print
