#pragma once
#include <QDialog>

#include "settings/SystemSettings.h"

class QLineEdit;

namespace plakon::settings {

// "修改口令": changes the operation password after its four checks.
class PasswordDialog : public QDialog {
    Q_OBJECT
  public:
    PasswordDialog(SystemSettingsSession& session, QWidget* parent = nullptr);
    QLineEdit* Edit(int id) const;

    // Hook for tests: how the dialog shows a refusal. Defaults to a message box.
    std::function<void(const QString& text)> showMessage;

  private:
    void OnOk();

    SystemSettingsSession& session_;
    QLineEdit* oldPassword_;
    QLineEdit* newPassword_;
    QLineEdit* confirmation_;
};

}  // namespace plakon::settings
