// The settings dialogs on the offscreen platform, driving the real password logic and Pile.ini.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "settings/AboutDialog.h"
#include "settings/PasswordDialog.h"
#include "settings/SystemSettingsDialog.h"
#include "support/TempDir.h"

using namespace plakon;
using namespace plakon::settings;

class SettingsDialogsWidgetTest : public QObject {
    Q_OBJECT
  private slots:
    void okWithTheRightPasswordTogglesTheLock() {
        test::TempDir dir;
        LoadConfiguration(dir / "Pile.ini");
        AccessState access;
        struct Case {
            const char* typed;
            bool correct;
            bool lockedAfter;
        };
        // First use: the empty password is the right one; each right entry toggles the lock.
        const Case cases[] = {{"", true, false}, {"x", false, false}, {"", true, true}};
        for (const Case& c : cases) {
            SystemSettingsSession session(dir / "Pile.ini", access);
            session.Open();
            SystemSettingsDialog dialog(session);
            dialog.PasswordEdit()->setText(QString::fromUtf8(c.typed));
            QCOMPARE(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
            for (auto* b : dialog.findChildren<QPushButton*>()) {
                if (b->text() == QStringLiteral("确定 "))
                    QTest::mouseClick(b, Qt::LeftButton);
            }
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(dialog.Outcome().confirmed);
            QCOMPARE(dialog.Outcome().passwordCorrect, c.correct);
            QCOMPARE(access.pointEditingLocked, c.lockedAfter);
        }
    }

    void cancelConfirmsNothing() {
        test::TempDir dir;
        AccessState access;
        SystemSettingsSession session(dir / "Pile.ini", access);
        session.Open();
        SystemSettingsDialog dialog(session);
        dialog.show();
        dialog.grab().save(QString::fromStdString(
            (std::filesystem::temp_directory_path() / "plakon-settings.png").string()));
        dialog.AutoUpdateBox()->setChecked(false);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.Outcome().confirmed);
        QVERIFY(access.pointEditingLocked);
        QVERIFY2(!std::filesystem::exists(dir / "Pile.ini"), "nothing stored");
    }

    // Tab goes round controls that lie inside the dialog, the switch among them, and the
    // switch shows that it has the focus.
    void everyTabStopLiesInsideTheSettingsDialog() {
        test::TempDir dir;
        AccessState access;
        SystemSettingsSession session(dir / "Pile.ini", access);
        session.Open();
        SystemSettingsDialog dialog(session);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        dialog.PasswordEdit()->setFocus();
        QList<QWidget*> chain;
        for (int i = 0; i < 10 && !chain.contains(QApplication::focusWidget()); ++i) {
            chain << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(chain.size(), 5);
        QVERIFY(chain.contains(dialog.AutoUpdateBox()));
        for (QWidget* w : chain)
            QVERIFY2(dialog.rect().contains(w->geometry()), w->metaObject()->className());
        const QImage unfocused = dialog.AutoUpdateBox()->grab().toImage();
        dialog.AutoUpdateBox()->setFocus(Qt::TabFocusReason);
        QVERIFY(dialog.AutoUpdateBox()->grab().toImage() != unfocused);
        QTest::keyClick(dialog.AutoUpdateBox(), Qt::Key_Space);
        QCOMPARE(dialog.AutoUpdateBox()->isChecked(), !session.AutoUpdateSwitch());
    }

    void passwordChangeChecksInOrderAndStores() {
        test::TempDir dir;
        AccessState access;
        SystemSettingsSession session(dir / "Pile.ini", access);
        session.Open();
        PasswordDialog dialog(session);
        QStringList shown;
        dialog.showMessage = [&](const QString& text) { shown << text; };
        QPushButton* ok = nullptr;
        for (auto* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("确认"))
                ok = b;
        }
        QVERIFY(ok);
        dialog.Edit(1076)->setText("wrong");
        dialog.Edit(1072)->setText("a");
        dialog.Edit(1073)->setText("b");
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(shown.last(), QStringLiteral("原口令错误，请重新输入！"));
        QVERIFY(dialog.Edit(1076)->text().isEmpty());
        QVERIFY(dialog.isVisible() || dialog.result() != QDialog::Accepted);

        dialog.Edit(1072)->setText("Secret");
        dialog.Edit(1073)->setText("Secret");
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(PasswordText(ReadSystemSettings(dir / "Pile.ini", true).password),
                 std::string("Secret"));
        // The edits of this dialog show what is typed.
        QCOMPARE(dialog.Edit(1072)->echoMode(), QLineEdit::Normal);
    }

    // After a refusal that empties fields, the keyboard is in the first emptied one.
    void aRefusedPasswordChangeFocusesTheEmptiedField() {
        test::TempDir dir;
        AccessState access;
        SystemSettingsSession session(dir / "Pile.ini", access);
        session.Open();
        PasswordDialog dialog(session);
        QStringList shown;
        dialog.showMessage = [&](const QString& text) { shown << text; };
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.activateWindow();
        struct Case {
            const char* old;
            int focused;
            const char* message;
        };
        for (const Case& c : {Case{"", 1072, "新口令输入不一致，请重新输入！"},
                              Case{"wrong", 1076, "原口令错误，请重新输入！"}}) {
            dialog.Edit(1076)->setText(QString::fromUtf8(c.old));
            dialog.Edit(1072)->setText("abc");
            dialog.Edit(1073)->setText("abd");
            dialog.Edit(1073)->setFocus();
            QTest::keyClick(dialog.Edit(1073), Qt::Key_Return);
            QCOMPARE(shown.last(), QString::fromUtf8(c.message));
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.Edit(c.focused)));
            QVERIFY(dialog.Edit(c.focused)->text().isEmpty());
        }
    }

    void aboutBoxShowsItsTextsAndSwallowsKeys() {
        AboutDialog dialog;
        int updaterStarts = 0;
        dialog.startUpdater = [&] { ++updaterStarts; };
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.grab().save(QString::fromStdString(
            (std::filesystem::temp_directory_path() / "plakon-about.png").string()));
        QCOMPARE(dialog.Title()->text(), QStringLiteral("KV回弹仪数据分析软件 V2.10 版"));
        QCOMPARE(dialog.Product()->text(), QStringLiteral("TM-60vadazaduzirira"
                                                          "V2.10版"));
        QVERIFY(dialog.Notes()->toPlainText().startsWith(QStringLiteral("V3.01(2013-10-16):\n")));
        QTest::keyClicks(dialog.Notes(), "x1 ");
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("1075")), Qt::LeftButton);
        QCOMPARE(updaterStarts, 1);
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("1043")), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }

    // Escape and Enter close the box at every opening, wherever its focus is; the updater
    // button is reached with Tab and pressed with Space without closing it.
    void aboutBoxClosesByKeyboardEveryTime() {
        for (int opening = 0; opening < 3; ++opening) {
            for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
                AboutDialog dialog;
                int updaterStarts = 0;
                dialog.startUpdater = [&] { ++updaterStarts; };
                dialog.show();
                QVERIFY(QTest::qWaitForWindowExposed(&dialog));
                dialog.activateWindow();
                auto* update = dialog.findChild<QPushButton*>(QStringLiteral("1075"));
                update->setFocus();
                QTest::keyClick(update, Qt::Key_Space);
                QCOMPARE(updaterStarts, 1);
                QVERIFY(dialog.isVisible());
                QTest::keyClick(QApplication::focusWidget(), key);
                QVERIFY2(!dialog.isVisible(), qPrintable(QString::number(key, 16)));
            }
        }
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SettingsDialogsWidgetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SettingsDialogsWidgetTest.moc"
