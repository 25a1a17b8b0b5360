#pragma once
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <vector>

namespace plakon {

enum class BoxButton { Ok, Yes, No, Cancel };

// Every message box of the program looks alike: titled "提示" unless it names its own title,
// the standard buttons labelled in Chinese whatever language the desktop speaks (the standard
// boxes would say "OK" outside a Chinese locale), Enter on the default button and Escape on
// the last one.
inline BoxButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& text, const std::vector<BoxButton>& buttons,
                                size_t defaultButton = 0) {
    QMessageBox box(icon, title.isEmpty() ? QStringLiteral("提示") : title, text,
                    QMessageBox::NoButton, parent);
    std::vector<QPushButton*> added;
    for (BoxButton b : buttons) {
        switch (b) {
            case BoxButton::Ok:
                added.push_back(box.addButton(QMessageBox::Ok));
                added.back()->setText(QStringLiteral("确定"));
                break;
            case BoxButton::Yes:
                added.push_back(box.addButton(QMessageBox::Yes));
                added.back()->setText(QStringLiteral("是(&Y)"));
                break;
            case BoxButton::No:
                added.push_back(box.addButton(QMessageBox::No));
                added.back()->setText(QStringLiteral("否(&N)"));
                break;
            case BoxButton::Cancel:
                added.push_back(box.addButton(QMessageBox::Cancel));
                added.back()->setText(QStringLiteral("取消"));
                break;
        }
    }
    if (added.empty()) {
        return BoxButton::Ok;
    }
    box.setDefaultButton(added[defaultButton < added.size() ? defaultButton : 0]);
    box.setEscapeButton(added.back());
    box.exec();
    for (size_t i = 0; i < added.size(); ++i) {
        if (box.clickedButton() == added[i]) {
            return buttons[i];
        }
    }
    return buttons.back();  // closed without a button: the escape answer
}

// A notice with the program's title and its one button.
inline void ShowNotice(QWidget* parent, const QString& text,
                       QMessageBox::Icon icon = QMessageBox::Information) {
    ShowMessageBox(parent, icon, QString(), text, {BoxButton::Ok});
}

}  // namespace plakon
