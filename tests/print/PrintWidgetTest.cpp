#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWidget>
#include <algorithm>

#include "platform/OutputCheck.h"
#include "platform/Utf8.h"
#include "print/PrintFixture.h"
#include "print/PrintPreview.h"
#include "print/PrintSettingsDialog.h"
#include "support/TempDir.h"

namespace plakon::print {

class PrintWidgetTest : public QObject {
    Q_OBJECT
  private slots:
    // However the preview ends, the main window, hidden while it is open, comes back.
    void PreviewTitleAndMainWindowComingBack() {
        test::TempDir dir;
        settings::PrintSettings settings = settings::DefaultPrintSettings();
        PrintJob job(dir / "Temp.TKD", {0}, settings);
        const std::function<void(QPrintPreviewDialog&)> endings[] = {
            [](QPrintPreviewDialog& d) { d.close(); },  // close box
            [](QPrintPreviewDialog& d) {                // the tool bar's Close
                auto* close = d.findChild<QAction*>(QStringLiteral("previewClose"));
                QVERIFY(close);
                QCOMPARE(close->text(), QStringLiteral("关闭"));
                QVERIFY(d.findChild<QToolBar*>()->actions().contains(close));
                close->trigger();
            },
            [](QPrintPreviewDialog& d) { d.accept(); },  // after printing
            [](QPrintPreviewDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        };
        for (const auto& end : endings) {
            QWidget main;
            main.setWindowTitle(QStringLiteral("vadazaduzirira"));
            main.show();
            bool seen = false;
            RunPrintPreview(&main, job, {}, [&](QPrintPreviewDialog& d) {
                seen = true;
                QCOMPARE(d.windowTitle(), QStringLiteral("vadazaduzirira - (打印预览)"));
                QVERIFY(d.windowState() & Qt::WindowMaximized);
                QVERIFY(!main.isVisible());
                // Ctrl+P prints (the tool bar takes no keyboard focus).
                const QList<QAction*> actions = d.findChild<QToolBar*>()->actions();
                QVERIFY(std::any_of(actions.begin(), actions.end(), [](QAction* a) {
                    return a->shortcut() == QKeySequence(QKeySequence::Print) &&
                           a->text() == QCoreApplication::translate("QPrintPreviewDialog", "Print");
                }));
                end(d);
            });
            QVERIFY(seen);
            QVERIFY(main.isVisible());
        }
        QCOMPARE(PreviewTitle(QString()), QStringLiteral("打印预览"));
    }

    // Print to a PDF file chosen in the print dialog: never the working copy the pages come
    // from nor the open data file, under any name; nothing is written then and the job says
    // why. Any other file gets the pages.
    void PrintToFileRefusesTheFilesThatAreOpen() {
        namespace fs = std::filesystem;
        test::TempDir dir;
        const fs::path working = dir / "Temp.TKD", open = dir / "楼板.TKD";
        test::WriteWorkingCopy(working, {test::Points(5, "一号")});
        test::WriteWorkingCopy(open, {test::Points(5, "一号")});
        fs::create_hard_link(working, dir / "working-link.pdf");
        // Windows lets only some users make symbolic links; where they cannot be made, that
        // case is left out.
        std::error_code linkError;
        fs::create_symlink(open.filename(), dir / "open-link.pdf", linkError);
        const auto workingBytes = test::ReadAll(working), openBytes = test::ReadAll(open);
        settings::PrintSettings settings = settings::DefaultPrintSettings();
        std::vector<std::string> messages;
        PrintJob job(working, {0}, settings,
                     [&](const std::string& text) { messages.push_back(text); });

        struct Case {
            fs::path output;
            std::string message;  // empty: printed
        };
        const Case cases[] = {
            {working, kOutputIsInput + PathToUtf8(working)},
            {dir / "working-link.pdf", kOutputIsInput + PathToUtf8(dir / "working-link.pdf")},
            {dir / "open-link.pdf", kOutputIsInput + PathToUtf8(dir / "open-link.pdf")},
            {dir / "out.pdf", ""},
        };
        for (const Case& c : cases) {
            if (linkError && c.output.filename() == "open-link.pdf")
                continue;
            messages.clear();
            RunPrintPreview(nullptr, job, {open}, [&](QPrintPreviewDialog& d) {
                d.printer()->setOutputFormat(QPrinter::PdfFormat);
                d.printer()->setOutputFileName(QString::fromStdString(PathToUtf8(c.output)));
                d.findChild<QPrintPreviewWidget*>()->print();  // as the print dialog's OK does
                d.accept();
            });
            if (c.message.empty()) {
                QVERIFY(messages.empty());
                const auto pdf = test::ReadAll(c.output);
                QCOMPARE(std::string(pdf.begin(), pdf.begin() + 5), std::string("%PDF-"));
            } else {
                QCOMPARE(messages, std::vector<std::string>{c.message});
            }
            QVERIFY(test::ReadAll(working) == workingBytes);
            QVERIFY(test::ReadAll(open) == openBytes);
        }
        QVERIFY(linkError || fs::is_symlink(dir / "open-link.pdf"));
    }

    void SettingsDialogInterferenceThenCancel() {
        test::TempDir dir;
        const auto pile = dir / "Pile.ini";
        settings::PrintSettings inMemory = settings::DefaultPrintSettings();
        PrintSettingsSession session(pile, inMemory);
        {
            PrintSettingsDialog dialog(session);
            QCOMPARE(std::filesystem::file_size(pile), std::uintmax_t(220));
            QCOMPARE(dialog.HeaderEdit()->text(), QStringLiteral("北京澄衡仪器科技有限公司"));
            QVERIFY(dialog.Check(1061)->isChecked());
            QVERIFY(!dialog.Check(1062)->isChecked());
            QVERIFY(dialog.Check(1063)->isChecked());
            QStringList shown;
            dialog.showMessage = [&](const QString& text) { shown << text; };
            dialog.HeaderEdit()->setText(QStringLiteral("改过的页眉"));
            dialog.Check(1062)->setChecked(true);
            dialog.show();
            QTest::keyClick(&dialog, Qt::Key_Return);  // OK is the default button
            QCOMPARE(shown, QStringList{QStringLiteral("页码和页脚位置干涉，请重新设置")});
            QVERIFY(dialog.isVisible());
            dialog.reject();
        }
        QCOMPARE(inMemory, settings::DefaultPrintSettings());
        {
            // The message box itself: titled "提示" like every box of the program, with its
            // Chinese button.
            PrintSettingsDialog dialog(session);
            dialog.Check(1062)->setChecked(true);
            dialog.show();
            QString title, button;
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                title = box->windowTitle();
                button = box->buttons().value(0)->text();
                box->buttons().value(0)->click();
            });
            QTest::keyClick(&dialog, Qt::Key_Return);
            QCOMPARE(title, QStringLiteral("提示"));
            QCOMPARE(button, QStringLiteral("确定"));
            dialog.reject();
        }
        PrintSettingsDialog again(session);
        QCOMPARE(again.HeaderEdit()->text(), QStringLiteral("北京澄衡仪器科技有限公司"));
        again.Check(1063)->setChecked(false);
        again.Check(1062)->setChecked(true);
        again.FooterEdit()->setText(QStringLiteral("页脚"));
        again.show();
        QTest::keyClick(&again, Qt::Key_Return);
        QCOMPARE(again.result(), int(QDialog::Accepted));
        QCOMPARE(inMemory.footer, std::string("页脚"));
        QCOMPARE(inMemory.printPageNumber, 0);
        QCOMPARE(inMemory.printFooter, 1);
    }
};

}  // namespace plakon::print

QTEST_MAIN(plakon::print::PrintWidgetTest)
#include "PrintWidgetTest.moc"
