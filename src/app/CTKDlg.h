#pragma once
#include <QDialog>

#include "platform/ProgramDirectory.h"
#include "settings/PileIni.h"

namespace plakon {

// The main window. It starts maximised with its caption and runs the close sequence
// (save prompt, configuration upkeep) when it closes.
class CTKDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CTKDlg(ProgramFiles files, QWidget* parent = nullptr);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    ProgramFiles files_;
    settings::Configuration config_;
};

}  // namespace plakon
