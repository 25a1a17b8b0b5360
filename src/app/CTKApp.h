#pragma once
#include <QApplication>

#include "platform/ProgramDirectory.h"

namespace plakon {

class CTKDlg;

// The application object: prepares the process and runs the main window modally; the
// program ends when the main window has closed.
class CTKApp : public QApplication {
    Q_OBJECT
  public:
    CTKApp(int& argc, char** argv);
    // Runs the start sequence and the main window; returns the process exit code.
    int InitInstance();

  private:
    void LoadSkin(const ProgramFiles& files);
    void WatchCloseRequests(CTKDlg& dialog);
};

}  // namespace plakon
