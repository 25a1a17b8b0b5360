#include "settings/PasswordDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "settings/ChineseMessageBox.h"
#include "settings/DialogUnits.h"

namespace plakon::settings {

PasswordDialog::PasswordDialog(SystemSettingsSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
    setWindowTitle(QStringLiteral("修改口令"));
    DialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 170, 92).size());
    struct Row {
        const char* label;
        QLineEdit** edit;
        int id;
    };
    const Row rows[] = {{"输入原口令", &oldPassword_, 1076},
                        {"输入新口令", &newPassword_, 1072},
                        {"确认新口令", &confirmation_, 1073}};
    int y = 10;
    for (const Row& r : rows) {
        auto* label = new QLabel(QString::fromUtf8(r.label), this);
        label->setGeometry(du.Rect(10, y + 2, 50, 10));
        *r.edit = new QLineEdit(this);
        (*r.edit)->setGeometry(du.Rect(62, y, 96, 14));
        (*r.edit)->setMaxLength(kMaxPasswordChars);
        (*r.edit)->setObjectName(QString::number(r.id));
        y += 20;
    }
    auto* ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setGeometry(du.Rect(40, 70, 45, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setGeometry(du.Rect(95, 70, 45, 14));
    connect(ok, &QPushButton::clicked, this, &PasswordDialog::OnOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    showMessage = [this](const QString& text) { ShowNotice(this, text); };
}

QLineEdit* PasswordDialog::Edit(int id) const {
    return id == 1076   ? oldPassword_
           : id == 1072 ? newPassword_
           : id == 1073 ? confirmation_
                        : nullptr;
}

void PasswordDialog::OnOk() {
    PasswordChange change = session_.ChangePassword(oldPassword_->text().toStdString(),
                                                    newPassword_->text().toStdString(),
                                                    confirmation_->text().toStdString());
    if (change.clearOld) {
        oldPassword_->clear();
    }
    if (change.clearNew) {
        newPassword_->clear();
        confirmation_->clear();
    }
    if (!change.message.empty()) {
        showMessage(QString::fromStdString(change.message));
    }
    // The keyboard goes to the first field that was emptied, to be typed again.
    if (change.clearOld) {
        oldPassword_->setFocus(Qt::OtherFocusReason);
    } else if (change.clearNew) {
        newPassword_->setFocus(Qt::OtherFocusReason);
    }
    if (change.accepted) {
        accept();
    }
}

}  // namespace plakon::settings
