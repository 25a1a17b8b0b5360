// The main window on Qt's offscreen platform: what a user sees after start, with a file
// open, and how keys and sizes behave.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <deque>

#include "app/CTKDlg.h"
#include "datafile/DataFileFormat.h"
#include "grid/CellGrid.h"
#include "instrument/InstrumentImages.h"
#include "instrument/SerialInstrumentSimulator.h"
#include "support/TempDir.h"

using namespace plakon;

namespace {

// The real window with its file dialog and message boxes answered from a script.
class ScriptedDlg : public CTKDlg {
  public:
    explicit ScriptedDlg(ProgramFiles files) : CTKDlg(std::move(files), false) {}
    std::deque<std::optional<std::string>> fileAnswers;
    std::deque<app::Answer> boxAnswers;
    std::vector<std::string> boxes;

    std::optional<std::string> AskFileName(const app::FileDialogSpec&) override {
        if (fileAnswers.empty())
            return std::nullopt;
        auto a = fileAnswers.front();
        fileAnswers.pop_front();
        return a;
    }
    app::Answer ShowMessage(const app::MessageBoxSpec& box) override {
        boxes.push_back(box.text);
        if (boxAnswers.empty())
            return app::Answer::Cancel;
        auto a = boxAnswers.front();
        boxAnswers.pop_front();
        return a;
    }
};

void WriteSample(const std::filesystem::path& path) {
    std::vector<Component> cs;
    const int16_t values[][6] = {{118, 121, 119, 131, 109, 120}, {150, 149, 151, 140, 152, 160}};
    const char* names[] = {"一层楼板A区", "二层楼板B区"};
    for (int i = 0; i < 2; ++i) {
        Component c;
        c.record.SetName(names[i]);
        c.record.SetRequirement({uint16_t(i == 0 ? 120 : 150), 8, 5});
        c.values.assign(values[i], values[i] + 6);
        cs.push_back(c);
    }
    datafile::WriteDataFile(path, cs, datafile::ReportBlock{},
                            datafile::DerivedFields::RecomputeAll);
}

QString SavePath(const char* name) {
    return QString::fromStdString((std::filesystem::temp_directory_path() / name).string());
}

}  // namespace

class CTKDlgWidgetTest : public QObject {
    Q_OBJECT
  private slots:
    void startsWithItsCaptionButtonsAndConfiguration() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("vadazaduzirira"));
        for (int id = app::ids::kOpen; id <= app::ids::kSave; ++id) {
            bool expected = id != app::ids::kReport && id != app::ids::kPrintPreview;
            QCOMPARE(dlg.Control(id)->isEnabled(), expected);
        }
        QVERIFY(std::filesystem::exists(dir / "Pile.ini"));
        QVERIFY(std::filesystem::exists(dir / "Temp.TKD"));
        auto* name = static_cast<QLineEdit*>(dlg.Control(app::ids::kName));
        QCOMPARE(name->maxLength(), 40);
        QCOMPARE(static_cast<QLineEdit*>(dlg.Control(app::ids::kDesign))->maxLength(), 4);
        QCOMPARE(static_cast<QLineEdit*>(dlg.Control(app::ids::kNegative))->maxLength(), 3);
        // The about button lies below the window, as on the template.
        QVERIFY(dlg.Control(app::ids::kAbout)->geometry().top() >
                dlg.DialogRect(0, 0, 600, 480).height());
    }

    void enterNeverClosesTheWindowAndTheLogCannotBeTyped() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::keyClick(&dlg, Qt::Key_Return);
        QTest::keyClick(dlg.Control(app::ids::kName), Qt::Key_Return);
        QVERIFY(dlg.isVisible());
        auto* log = static_cast<QPlainTextEdit*>(dlg.Control(app::ids::kLog));
        dlg.Controller().AppendLog("=>甲\r\n", true);
        log->setFocus();
        QTest::keyClicks(log, "abc");
        QTest::keyClick(log, Qt::Key_Delete);
        QCOMPARE(log->toPlainText(), QStringLiteral("=>甲\n"));
        // Enter in a requirement field marks the data modified, so Escape's close sequence
        // asks first; No closes.
        dlg.boxAnswers.push_back(app::Answer::No);
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCOMPARE(dlg.boxes.back(), std::string("当前构件发生了变化，是否保存?"));
        QVERIFY(!dlg.isVisible());
    }

    void escapeAsksToSaveModifiedData() {
        test::TempDir dir;
        WriteSample(dir / "a.TKD");
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        dlg.fileAnswers.push_back((dir / "a.TKD").string());
        dlg.Controller().OpenDataFile();
        dlg.Controller().AddPoint();
        dlg.boxAnswers.push_back(app::Answer::Cancel);
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.boxes.back(), std::string("当前构件发生了变化，是否保存?"));
        dlg.boxAnswers.push_back(app::Answer::No);
        dlg.close();
        QVERIFY(!dlg.isVisible());
    }

    void resizeSpreadsTheButtons() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.setWindowState(Qt::WindowNoState);
        const QSize base = dlg.DialogRect(0, 0, 600, 480).size();
        const QSize screen = dlg.screen()->size();
        if (base.width() + 320 > screen.width() || base.height() > screen.height()) {
            QSKIP("the offscreen screen is smaller than the window");
        }
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        std::map<int, int> before;
        for (int id = app::ids::kOpen; id <= app::ids::kSave; ++id)
            before[id] = dlg.Control(id)->x();
        const QRect grid = dlg.Control(app::ids::kPointGrid)->geometry();
        const QRect chart = dlg.Control(app::ids::kChartArea)->geometry();
        dlg.resize(base.width() + 320, base.height());
        QCoreApplication::processEvents();
        for (int k = 1; k <= 7; ++k) {
            int id = app::ids::kOpen + k - 1;
            QCOMPARE(dlg.Control(id)->x() - before[id], 40 * k);
        }
        QCOMPARE(dlg.Control(app::ids::kPointGrid)->width(), grid.width() + 320);
        QCOMPARE(dlg.Control(app::ids::kChartArea)->width(), chart.width() + 320);
        QCOMPARE(dlg.Control(app::ids::kChartArea)->height(), chart.height());
    }

    void showsAnOpenFile() {
        test::TempDir dir;
        WriteSample(dir / "楼板.TKD");
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.setWindowState(Qt::WindowNoState);
        dlg.resize(1280, 900);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.fileAnswers.push_back((dir / "楼板.TKD").string());
        QTest::mouseClick(static_cast<QPushButton*>(dlg.Control(app::ids::kOpen)), Qt::LeftButton);
        QCOMPARE(dlg.windowTitle(),
                 QString::fromStdString("TM-60系列vadazaduzirira" + std::string("V2.10") + " - " +
                                        (dir / "楼板.TKD").string()));
        auto* list = static_cast<QTableWidget*>(dlg.Control(app::ids::kComponentList));
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("一层楼板A区"));
        QCOMPARE(static_cast<QLineEdit*>(dlg.Control(app::ids::kDesign))->text(),
                 QStringLiteral("120"));
        QCOMPARE(static_cast<QLineEdit*>(dlg.Control(app::ids::kPassRate))->text(),
                 QStringLiteral("66.7%"));
        QCOMPARE(dlg.PointGridWidget()->Model().RowCount(), 7);
        QVERIFY(dlg.Control(app::ids::kReport)->isEnabled());
        auto* log = static_cast<QPlainTextEdit*>(dlg.Control(app::ids::kLog));
        QVERIFY(log->toPlainText().contains(QStringLiteral("=>打开文件成功；共2个构件。")));
        dlg.grab().save(SavePath("plakon-main-window.png"));

        // A click on the second row shows it.
        QRect row = list->visualRect(list->model()->index(1, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(static_cast<QLineEdit*>(dlg.Control(app::ids::kName))->text(),
                 QStringLiteral("二层楼板B区"));
        QCOMPARE(static_cast<QLineEdit*>(dlg.Control(app::ids::kDesign))->text(),
                 QStringLiteral("150"));
        dlg.grab().save(SavePath("plakon-main-window-2.png"));
    }

    // The whole read-records command through the real window: the scan finds the simulated
    // instrument on a pseudo-terminal, the worker reports through the window's thread, and the
    // window stays responsive with its buttons off until the end.
    void readsTheInstrumentThroughTheWindow() {
        test::TempDir dir;
        std::vector<instrument::SerialRecord> records;
        for (int i = 0; i < 12; ++i) {
            records.push_back(
                {"S" + std::to_string(i), std::vector<int16_t>(40, int16_t(100 + i)), 0});
        }
        instrument::SerialSimulatorOptions options;
        options.bytesPerSecond = 40000;  // slow enough to see the window while it works
        instrument::SerialInstrumentSimulator simulator(instrument::BuildSerialMemory(records),
                                                        options);
        std::string error;
        QVERIFY2(simulator.Start(&error), error.c_str());
        std::filesystem::create_directories(dir / "ports");
        std::filesystem::create_symlink(simulator.DevicePath(), dir / "ports" / "COM2");
        qputenv("PLAKON_PORTS_DIR", QByteArray::fromStdString((dir / "ports").string()));
        qputenv("PLAKON_USB_IDS", "ffff:fffe");

        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        qunsetenv("PLAKON_PORTS_DIR");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.fileAnswers.push_back((dir / "down.TKD").string());
        QTest::mouseClick(static_cast<QPushButton*>(dlg.Control(app::ids::kReadInstrument)),
                          Qt::LeftButton);
        QVERIFY(dlg.Instrument().Running());
        // The worker switches all seven buttons off through the window's own thread, which
        // keeps serving events meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.Control(app::ids::kOpen)->isEnabled(), 5000);
        QVERIFY(dlg.Instrument().Running());
        for (int id = app::ids::kOpen; id <= app::ids::kSave; ++id)
            QVERIFY(!dlg.Control(id)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.Instrument().Running(), 20000);
        QCOMPARE(dlg.Instrument().Wait(), instrument::DownloadOutcome::Success);
        QCoreApplication::processEvents();
        auto* list = static_cast<QTableWidget*>(dlg.Control(app::ids::kComponentList));
        QCOMPARE(list->rowCount(), 12);
        QCOMPARE(list->item(11, 1)->text(), QStringLiteral("S11"));
        QVERIFY(dlg.Control(app::ids::kOpen)->isEnabled());
        auto* log = static_cast<QPlainTextEdit*>(dlg.Control(app::ids::kLog));
        QVERIFY(log->toPlainText().contains(QStringLiteral("读取仪表记录成功。")));
        QCOMPARE(static_cast<QLineEdit*>(dlg.Control(app::ids::kPointCount))->text(),
                 QStringLiteral("40"));
        QVERIFY(std::filesystem::exists(dir / "down.TKD"));
        dlg.grab().save(SavePath("plakon-after-download.png"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CTKDlgWidgetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CTKDlgWidgetTest.moc"
