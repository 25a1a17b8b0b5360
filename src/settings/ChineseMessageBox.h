#pragma once
#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace plakon {

// A notice with the program's title and its Chinese button, whatever language the desktop
// speaks: the standard boxes would label their button "OK" outside a Chinese locale.
inline void ShowNotice(QWidget* parent, const QString& text,
                       QMessageBox::Icon icon = QMessageBox::Information) {
    QMessageBox box(icon, QStringLiteral("提示"), text, QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace plakon
