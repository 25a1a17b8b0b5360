#include "settings/SystemSettingsDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "settings/ChineseMessageBox.h"
#include "settings/DialogUnits.h"
#include "settings/PasswordDialog.h"

namespace plakon::settings {

SystemSettingsDialog::SystemSettingsDialog(SystemSettingsSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
    setWindowTitle(QStringLiteral("系统设置 "));
    DialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 186, 66).size());

    auto* label = new QLabel(QStringLiteral("操作口令 "), this);
    label->setGeometry(du.Rect(12, 16, 40, 10));
    password_ = new QLineEdit(this);
    password_->setGeometry(du.Rect(54, 14, 78, 14));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(kMaxPasswordChars);
    auto* change = new QPushButton(QStringLiteral("修改 "), this);
    change->setGeometry(du.Rect(138, 14, 36, 14));
    change->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("确定 "), this);
    ok->setGeometry(du.Rect(44, 40, 45, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消 "), this);
    cancel->setGeometry(du.Rect(98, 40, 45, 14));
    cancel->setAutoDefault(false);
    // The switch lies between the password and the buttons, where Tab reaches it in turn and
    // its focus can be seen.
    autoUpdate_ = new QCheckBox(QStringLiteral("自动更新 "), this);
    autoUpdate_->setGeometry(du.Rect(54, 28, 78, 11));
    autoUpdate_->setChecked(session_.AutoUpdateSwitch());
    setTabOrder(password_, change);
    setTabOrder(change, autoUpdate_);
    setTabOrder(autoUpdate_, ok);
    setTabOrder(ok, cancel);

    connect(ok, &QPushButton::clicked, this, &SystemSettingsDialog::OnOk);
    connect(cancel, &QPushButton::clicked, this, &SystemSettingsDialog::reject);
    connect(change, &QPushButton::clicked, this, &SystemSettingsDialog::OnChangePassword);

    runPasswordChange = [this] {
        PasswordDialog dialog(session_, this);
        return dialog.exec() == QDialog::Accepted;
    };
    showMessage = [this](const QString& text) { ShowNotice(this, text); };
}

void SystemSettingsDialog::OnOk() {
    outcome_ = session_.Confirm(password_->text().toStdString(), autoUpdate_->isChecked());
    accept();
}

void SystemSettingsDialog::reject() {
    outcome_ = session_.Cancel();
    QDialog::reject();
}

void SystemSettingsDialog::OnChangePassword() {
    if (runPasswordChange()) {
        showMessage(QStringLiteral("口令修改成功，请牢记新口令！"));
    }
}

}  // namespace plakon::settings
