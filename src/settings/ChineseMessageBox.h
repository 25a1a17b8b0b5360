#pragma once
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <vector>

namespace plakon {

enum class BoxButton { Ok, Yes, No, Cancel };  // in this order in the table below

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
        static const struct {
            QMessageBox::StandardButton standard;
            const char* text;
        } kKinds[] = {{QMessageBox::Ok, "确定"},
                      {QMessageBox::Yes, "是(&Y)"},
                      {QMessageBox::No, "否(&N)"},
                      {QMessageBox::Cancel, "取消"}};
        const auto& kind = kKinds[static_cast<int>(b)];
        added.push_back(box.addButton(kind.standard));
        added.back()->setText(QString::fromUtf8(kind.text));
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
