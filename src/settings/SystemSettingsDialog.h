#pragma once
#include <QDialog>
#include <functional>

#include "settings/SystemSettings.h"

class QCheckBox;
class QLineEdit;

namespace plakon::settings {

// "系统设置 ": the operation password that unlocks point editing, the password change and
// the automatic-update switch.
// The session must have been opened (SystemSettingsSession::Open) before the dialog is built.
class SystemSettingsDialog : public QDialog {
    Q_OBJECT
  public:
    SystemSettingsDialog(SystemSettingsSession& session, QWidget* parent = nullptr);
    SettingsOutcome Outcome() const { return outcome_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QCheckBox* AutoUpdateBox() const { return autoUpdate_; }

    // Hook for tests: runs the password change dialog (returns true on OK) and shows the
    // confirmation box. Default: the real dialog and a message box.
    std::function<bool()> runPasswordChange;
    std::function<void(const QString& text)> showMessage;

    void reject() override;

  private:
    void OnOk();
    void OnChangePassword();

    SystemSettingsSession& session_;
    SettingsOutcome outcome_;
    QLineEdit* password_;
    QCheckBox* autoUpdate_;
};

}  // namespace plakon::settings
