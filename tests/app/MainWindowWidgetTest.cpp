// The main window on Qt's offscreen platform: what a user sees after start, with a file
// open, and how keys and sizes behave.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

#include "app/Application.h"
#include "app/FileHandOver.h"
#include "app/MainWindow.h"
#include "app/ScriptedDlg.h"
#include "datafile/DataFileFormat.h"
#include "grid/CellGrid.h"
#include "grid/PointGrid.h"
#include "instrument/InstrumentImages.h"
#include "instrument/SerialInstrumentSimulator.h"
#include "platform/Utf8.h"
#include "print/Chart.h"
#include "support/TempDir.h"

using namespace plakon;

namespace {

using test::ScriptedDlg;

// Answers the next popup menu that opens: reads its entries into `items`, lets `before` run,
// then chooses the entry `pick` picks by keyboard. Polls, since the menu runs its own loop.
class MenuChooser {
  public:
    MenuChooser(QStringList& items, std::function<QAction*(QMenu*)> pick,
                std::function<void()> before = {}) {
        QObject::connect(&timer_, &QTimer::timeout, [this, &items, pick, before] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                timer_.stop();
                for (QAction* a : menu->actions())
                    items << a->text();
                if (before)
                    before();
                menu->setActiveAction(pick(menu));
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        timer_.start(20);
    }

  private:
    QTimer timer_;
};

// The scripted window, but with the program's own message boxes, modal as the user meets them.
class RealBoxDlg : public ScriptedDlg {
  public:
    using ScriptedDlg::ScriptedDlg;
    app::Answer ShowMessage(const app::MessageBoxSpec& box) override {
        boxes.push_back(box.text);
        return MainWindow::ShowMessage(box);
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
    QVERIFY(datafile::WriteDataFile(path, cs, datafile::ReportBlock{},
                                    datafile::DerivedFields::RecomputeAll)
                .Ok());
}

// Writes the sample as dir/a.TKD and opens it through 打开文件.
void OpenSample(ScriptedDlg& dlg, const std::filesystem::path& dir) {
    WriteSample(dir / "a.TKD");
    dlg.fileAnswers.push_back((dir / "a.TKD").string());
    dlg.Controller().OpenDataFile();
}

// A second start of the program handing a file over (HandOverFile), beside the window's
// event loop, which takes the request.
class SecondStart {
  public:
    SecondStart(const std::filesystem::path& folder, const std::filesystem::path& file,
                std::chrono::milliseconds wait)
        : thread_([this, folder, file, wait] {
              taken_ = HandOverFile(folder, QString::fromStdString(PathToUtf8(file)), wait);
              done_ = true;
          }) {}
    ~SecondStart() { thread_.join(); }
    bool Done() const { return done_; }
    bool Taken() const { return taken_; }

  private:
    std::atomic<bool> taken_ = false;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

QString SavePath(const char* name) {
    return QString::fromStdString((std::filesystem::temp_directory_path() / name).string());
}

}  // namespace

class MainWindowWidgetTest : public QObject {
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
        QCOMPARE(log->toPlainText(), QStringLiteral("=>甲"));
        // Enter in a requirement field that changed nothing leaves nothing to save: the window
        // closes without asking.
        dlg.close();
        QCOMPARE(dlg.boxes, std::vector<std::string>{});
        QVERIFY(!dlg.isVisible());
    }

    // A stray Escape, from any control, neither ends the program nor asks anything, with or
    // without changes; closing the window asks to save what changed.
    void escapeNeverClosesTheWindow() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.activateWindow();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        OpenSample(dlg, dir.Path());
        dlg.Controller().AddPoint();
        for (int id : {app::ids::kComponentList, app::ids::kPointGrid, app::ids::kDesign,
                       app::ids::kOpen, app::ids::kLog}) {
            dlg.Control(id)->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY2(dlg.isVisible(), qPrintable(QString::number(id)));
        }
        QVERIFY(dlg.boxes.empty());
        dlg.boxAnswers.push_back(app::Answer::Cancel);
        dlg.close();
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

    // On a laptop's 1000 x 640 every control is whole and apart from the others, the grid and
    // the chart having given up the height; on a large screen the chart gets its share of the
    // extra height.
    void fitsASmallScreenAndSharesALargeOne() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.setWindowState(Qt::WindowNoState);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        OpenSample(dlg, dir.Path());
        const QSize base = dlg.DialogRect(0, 0, 600, 480).size();
        QWidget* grid = dlg.Control(app::ids::kPointGrid);
        QWidget* chart = dlg.Control(app::ids::kChartArea);
        const int gridAt = grid->height(), chartAt = chart->height();
        const int gridWidthAt = grid->width();
        auto& cells = static_cast<grid::CellGrid*>(grid)->Model();
        auto columns = [&] {
            QList<int> widths;
            for (int c = 0; c < cells.ColumnCount(); ++c)
                widths << cells.ColumnWidth(c);
            return widths;
        };
        const QList<int> templateColumns = columns();
        QCOMPARE(templateColumns, (QList<int>{100, 100, 100, 100, 100}));
        const int templateStep = dlg.Controller().ChartStep();
        QCOMPARE(templateStep, print::ScreenChartStep(6));

        dlg.resize(1000, 640);
        QCoreApplication::processEvents();
        QCOMPARE(dlg.size(), QSize(1000, 640));
        dlg.grab().save(SavePath("plakon-1000x640.png"));
        const int lost = base.height() - 640;
        QCOMPARE(grid->height() + chart->height(), gridAt + chartAt - lost);
        QVERIFY(grid->height() > 100 && chart->height() > 100);
        // The blocks of the window: inside it and never on top of each other.
        std::vector<QWidget*> blocks;
        for (int id : {1000, 1001, 1002, app::ids::kComponentList, app::ids::kPointGrid,
                       app::ids::kChartArea, app::ids::kLog, app::ids::kClearLog})
            blocks.push_back(dlg.Control(id));
        for (int id = app::ids::kOpen; id <= app::ids::kSave; ++id)
            blocks.push_back(dlg.Control(id));
        for (size_t i = 0; i < blocks.size(); ++i) {
            QVERIFY2(dlg.rect().contains(blocks[i]->geometry()), qPrintable(QString::number(i)));
            for (size_t j = i + 1; j < blocks.size(); ++j)
                QVERIFY2(!blocks[i]->geometry().intersects(blocks[j]->geometry()),
                         qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
        }
        // Each field and its label inside its group box, apart, the label's text whole.
        for (int id = app::ids::kName; id <= app::ids::kBelowRate; ++id) {
            QWidget* field = dlg.Control(id);
            QWidget* group = dlg.Control(id <= app::ids::kNegative          ? 1000
                                         : id <= app::ids::kLargestNegative ? 1001
                                                                            : 1002);
            QVERIFY2(group->geometry().contains(field->geometry()),
                     qPrintable(QString::number(id)));
            QVERIFY(field->width() >=
                    field->fontMetrics().horizontalAdvance(QStringLiteral("100.0%")));
        }
        for (QLabel* label : dlg.findChildren<QLabel*>()) {
            if (label->text().isEmpty() || label == dlg.Control(app::ids::kLogo))
                continue;
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
            for (int id = app::ids::kName; id <= app::ids::kBelowRate; ++id)
                QVERIFY2(!label->geometry().intersects(dlg.Control(id)->geometry()),
                         qPrintable(label->text()));
        }

        const QSize screen = dlg.screen()->size();
        if (screen.width() < 1920 || screen.height() < 1080)
            QSKIP("the offscreen screen is smaller than 1920 x 1080");
        dlg.resize(1920, 1080);
        QCoreApplication::processEvents();
        dlg.grab().save(SavePath("plakon-1920x1080.png"));
        const int extra = 1080 - base.height();
        QVERIFY(chart->height() >= chartAt + extra / 2);
        QVERIFY(grid->height() >= gridAt + extra / 2);
        QVERIFY(chart->geometry().bottom() < dlg.Control(app::ids::kOpen)->y());
        QVERIFY(dlg.Control(app::ids::kLog)->geometry().bottom() >= 1075);  // at the bottom
        // The grid's value columns share its width, and the chart's points spread over the
        // chart as over the template's; the point drawn is the point a click finds.
        const QList<int> wide = columns();
        QCOMPARE(wide.front(), 100);
        int sum = 0;
        for (int w : wide)
            sum += w;
        QCOMPARE(sum, 500 + grid->width() - gridWidthAt);
        const int step = dlg.Controller().ChartStep();
        QVERIFY(step >= 2 * templateStep);
        const QPoint fifth = chart->geometry().topLeft() + QPoint(50 + 4 * step, 20);
        QVERIFY(dlg.Controller().ChartClick(fifth.x(), fifth.y()) == 4);
        // Back at the template's size, the template's layout.
        dlg.resize(base);
        QCoreApplication::processEvents();
        QCOMPARE(columns(), templateColumns);
        QCOMPARE(dlg.Controller().ChartStep(), templateStep);
    }

    void showsAnOpenFile() {
        test::TempDir dir;
        WriteSample(dir / "楼板.TKD");
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.setWindowState(Qt::WindowNoState);
        dlg.resize(1280, 900);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.fileAnswers.push_back(PathToUtf8(dir / "楼板.TKD"));
        QTest::mouseClick(static_cast<QPushButton*>(dlg.Control(app::ids::kOpen)), Qt::LeftButton);
        QCOMPARE(dlg.windowTitle(),
                 QString::fromStdString("TM-60系列vadazaduzirira" + std::string("V2.10") + " - " +
                                        PathToUtf8(dir / "楼板.TKD")));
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

    // A data file opened from the file manager while the program runs on the same folder (a
    // second start) opens in the running window, as 打开文件 would open it; while one of the
    // window's dialogs is open it waits, and the second start withdraws it when not taken.
    void aFileOpenedWhileTheProgramRunsOpensInItsWindow() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        HandedOverFiles handedOver(
            dir.Path(), [&] { return dlg.CanOpenHandedOverFile(); },
            [&](const std::string& name) { dlg.OpenHandedOverFile(name); });
        const auto captionFor = [](const std::filesystem::path& file) {
            return QString::fromStdString("TM-60系列vadazaduziriraV2.10 - " + PathToUtf8(file));
        };
        const auto requestsLeft = [&] {
            return QDir(QString::fromStdString(PathToUtf8(dir.Path())))
                .entryList({QStringLiteral("*.plakon-open*")}, QDir::Files | QDir::Hidden);
        };
        // (Built from UTF-8, as the names are on every system.)
        const std::filesystem::path one = dir.Path() / u8"一号楼 三层.TKD";
        const std::filesystem::path two = dir.Path() / u8"二号楼.TKD";
        WriteSample(one);
        WriteSample(two);

        SecondStart first(dir.Path(), one, std::chrono::seconds(10));
        QTRY_VERIFY_WITH_TIMEOUT(first.Done(), 10000);
        QVERIFY(first.Taken());
        QCOMPARE(dlg.windowTitle(), captionFor(one));
        QCOMPARE(static_cast<QTableWidget*>(dlg.Control(app::ids::kComponentList))->rowCount(), 2);

        // A dialog of the window is open: the file waits until it is answered.
        QMessageBox box(QMessageBox::Information, "提示", "正在等待", QMessageBox::Ok, &dlg);
        box.setModal(true);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        SecondStart waiting(dir.Path(), two, std::chrono::seconds(10));
        QTest::qWait(500);
        QVERIFY(!waiting.Done());
        QCOMPARE(dlg.windowTitle(), captionFor(one));
        box.close();
        QTRY_VERIFY_WITH_TIMEOUT(waiting.Done(), 10000);
        QVERIFY(waiting.Taken());
        QCOMPARE(dlg.windowTitle(), captionFor(two));

        // Not taken in time (the dialog stays open): withdrawn, and never opened afterwards.
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        SecondStart refused(dir.Path(), one, std::chrono::milliseconds(300));
        QTRY_VERIFY_WITH_TIMEOUT(refused.Done(), 10000);
        QVERIFY(!refused.Taken());
        QCOMPARE(requestsLeft(), QStringList());
        box.close();
        QTest::qWait(500);
        QCOMPARE(dlg.windowTitle(), captionFor(two));
        QVERIFY(dlg.boxes.empty());
    }

    // The whole read-records command through the real window: the scan finds the simulated
    // instrument on a pseudo-terminal, the worker reports through the window's thread, and the
    // window stays responsive with its buttons off until the end.
    void readsTheInstrumentThroughTheWindow() {
#ifdef _WIN32
        QSKIP("the serial instrument simulator needs a pseudo-terminal, which Windows lacks");
#endif
        test::TempDir dir;
        std::vector<instrument::SerialRecord> records;
        for (int i = 0; i < 12; ++i) {
            records.push_back(
                {"S" + std::to_string(i), std::vector<int16_t>(40, int16_t(100 + i)), 0});
        }
        instrument::SerialSimulatorOptions options;
        options.bytesPerSecond = 40000;  // slow enough to see the window while it works
        instrument::SerialInstrumentSimulator simulator(
            instrument::BuildSerialMemory(records).value(), options);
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
        // Every command is off but the read button, which stops the download meanwhile.
        for (int id = app::ids::kOpen; id <= app::ids::kSave; ++id)
            QCOMPARE(dlg.Control(id)->isEnabled(), id == app::ids::kReadInstrument);
        auto* read = static_cast<QPushButton*>(dlg.Control(app::ids::kReadInstrument));
        QCOMPARE(read->text(), QStringLiteral("取消读取 "));
        // Nothing is edited while the download's data is on its way; the list can be looked
        // through.
        for (int id = app::ids::kName; id <= app::ids::kNegative; ++id)
            QVERIFY(!dlg.Control(id)->isEnabled());
        QVERIFY(!dlg.Control(app::ids::kPointGrid)->isEnabled());
        QVERIFY(dlg.Control(app::ids::kComponentList)->isEnabled());
        dlg.grab().save(SavePath("plakon-during-download.png"));
        // The records arriving: a bar beside the log and passing lines in it.
        auto* progress = static_cast<QProgressBar*>(dlg.Control(app::ids::kProgress));
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && progress->value() > 0, 10000);
        QVERIFY(static_cast<QPlainTextEdit*>(dlg.Control(app::ids::kLog))
                    ->toPlainText()
                    .contains(QStringLiteral("=>正在读取仪表记录：已接收")));
        dlg.grab().save(SavePath("plakon-downloading.png"));
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.Instrument().Running(), 20000);
        QCOMPARE(read->text(), QStringLiteral("读取仪表记录 "));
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
        QVERIFY(!progress->isVisible());
        for (int id : {app::ids::kReport, app::ids::kPrintPreview})
            QVERIFY2(dlg.Control(id)->isEnabled(), qPrintable(QString::number(id)));
        dlg.grab().save(SavePath("plakon-after-download.png"));
    }

    // Data that was only imported into the empty window can be reported and previewed at once,
    // as can the data of another import after it.
    void importedDataCanBeReportedAtOnce() {
        test::TempDir dir;
        WriteSample(dir / "a.TKD");
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto enabled = [&] {
            return dlg.Control(app::ids::kReport)->isEnabled() &&
                   dlg.Control(app::ids::kPrintPreview)->isEnabled();
        };
        QVERIFY(!dlg.Control(app::ids::kReport)->isEnabled());
        QVERIFY(!dlg.Control(app::ids::kPrintPreview)->isEnabled());
        for (int rows : {2, 4}) {
            dlg.fileAnswers.push_back((dir / "a.TKD").string());
            dlg.Controller().ImportDataFile();
            QCOMPARE(static_cast<QTableWidget*>(dlg.Control(app::ids::kComponentList))->rowCount(),
                     rows);
            QVERIFY(enabled());
        }
        dlg.boxAnswers.push_back(app::Answer::No);
    }

    // A value still in a requirement field when Escape is pressed is entered first, so the
    // close sequence offers to save it and Yes writes it into the file.
    void closingEntersTheFieldBeingTypedBeforeAskingToSave() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        OpenSample(dlg, dir.Path());
        auto* design = static_cast<QLineEdit*>(dlg.Control(app::ids::kDesign));
        dlg.activateWindow();
        design->setFocus();
        QVERIFY(design->hasFocus());
        design->selectAll();
        QTest::keyClicks(design, "130");
        dlg.boxAnswers.push_back(app::Answer::Yes);
        dlg.close();
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.boxes.back(), std::string("当前构件发生了变化，是否保存?"));
        auto saved = datafile::ReadDataFile(dir / "a.TKD");
        QVERIFY(saved.Ok());
        QCOMPARE(int(saved->components[0].record.design), 130);
    }

    // The list moves as a list does: the keyboard's current row is the component shown, and
    // Tab leaves the list. Ctrl+O opens a file; results are no Tab stops; the window keeps the
    // template's size at least; the log shows its newest line at the bottom.
    void keyboardListLogAndMinimumSize() {
        test::TempDir dir;
        WriteSample(dir / "a.TKD");
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.setWindowState(Qt::WindowNoState);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.minimumSize(), QSize(1000, 640));
        QCOMPARE(dlg.Control(app::ids::kAverage)->focusPolicy(), Qt::ClickFocus);

        dlg.fileAnswers.push_back((dir / "a.TKD").string());
        dlg.activateWindow();
        QTest::keyClick(&dlg, Qt::Key_O, Qt::ControlModifier);
        auto* list = static_cast<QTableWidget*>(dlg.Control(app::ids::kComponentList));
        QCOMPARE(list->rowCount(), 2);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(static_cast<QLineEdit*>(dlg.Control(app::ids::kName))->text(),
                 QStringLiteral("二层楼板B区"));
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(!list->hasFocus());

        auto* log = static_cast<QPlainTextEdit*>(dlg.Control(app::ids::kLog));
        for (int i = 1; i <= 12; ++i)
            dlg.Controller().AppendLog("=>第" + std::to_string(i) + "行\r\n", true);
        QCoreApplication::processEvents();
        QVERIFY(log->toPlainText().endsWith(QStringLiteral("=>第12行")));
        // The last line is the bottom one in view, with no empty space below it.
        QTextCursor end(log->document());
        end.movePosition(QTextCursor::End);
        const QRect box = log->cursorRect(end);
        QVERIFY(box.bottom() <= log->viewport()->height());
        QVERIFY(box.bottom() > log->viewport()->height() - box.height() * 2);
        dlg.boxAnswers.push_back(app::Answer::No);
    }

    // Values typed one after the other into the grid, a refused one among them: after the
    // message and a good value, the next digit starts the next edit without the mouse.
    void typingIntoTheGridGoesOnAfterARefusedValue() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        OpenSample(dlg, dir.Path());
        dlg.Controller().Access().pointEditingLocked = false;
        grid::CellGrid* grid = dlg.PointGridWidget();
        grid::CellGridModel& model = grid->Model();
        dlg.activateWindow();
        grid->setFocus();
        model.SetFocusCell(2, 1);
        // Each key goes where the keyboard is: the grid, then its in-place editor.
        auto type = [&](const char* text) {
            for (const char* c = text; *c; ++c)
                QTest::keyClick(QApplication::focusWidget(), *c);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        };
        type("40000");
        QVERIFY(!dlg.boxes.empty());
        QCOMPARE(dlg.boxes.back(), std::string("测点值必须是0到32767之间的整数，请重新输入！"));
        type("125");
        QCOMPARE(model.GetItemText(2, 1), QStringLiteral("125").toStdString());
        QTest::keyClick(QApplication::focusWidget(), '7');
        QVERIFY(model.IsEditing());
        // Closed while the value is still being typed: it is entered, and Yes saves it.
        dlg.boxAnswers.push_back(app::Answer::Yes);
        dlg.close();
        QVERIFY(!dlg.isVisible());
        auto saved = datafile::ReadDataFile(dir / "a.TKD");
        QVERIFY(saved.Ok());
        QCOMPARE(int(saved->components[0].values[1]), 7);
    }

    // A file dialog opens in the folder last used, not in the program's working directory.
    void fileDialogsOpenInTheFolderLastUsed() {
        test::TempDir dir;
        // The desktop's settings of this run alone, never the user's: in a file on every system
        // (Windows keeps its native settings in the registry, under an organisation's name).
        QCoreApplication::setOrganizationName(QStringLiteral("PlakonTest"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(PathToUtf8(dir / "settings")));
        std::filesystem::create_directory(dir / "site");
        const QString site = QDir(QString::fromStdString(PathToUtf8(dir / "site"))).absolutePath();
        QSettings().setValue(QStringLiteral("files/lastFolder"), site);
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        app::FileDialogSpec spec;
        spec.filter = "数据文件 (*.TKD)|*.TKD||";
        QString seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                    seen = dialog->directory().absolutePath();
                    dialog->reject();
                }
            }
        });
        poll.start(20);
        QVERIFY(!dlg.MainWindow::AskFileName(spec));
        QCOMPARE(seen, site);
    }

    // The program runs its main window until the close sequence ends it: the print preview,
    // which hides the window while it is open, hands back a running window, not an ended
    // program.
    void thePreviewHandsBackARunningWindow() {
        test::TempDir dir;
        WriteSample(dir / "a.TKD");
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.fileAnswers.push_back((dir / "a.TKD").string());
        bool hiddenDuringPreview = false;
        bool shownAfterPreview = false;
        QTimer closePreview;
        connect(&closePreview, &QTimer::timeout, [&] {
            QPrintPreviewDialog* preview = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QPrintPreviewDialog*>(w); d && d->isVisible()) {
                    preview = d;
                }
            }
            if (preview) {
                hiddenDuringPreview = !dlg.isVisible();
                preview->reject();
                closePreview.stop();
                QTimer::singleShot(100, &dlg, [&] {
                    shownAfterPreview = dlg.isVisible();
                    dlg.boxAnswers.push_back(app::Answer::No);
                    dlg.close();
                });
            }
        });
        QTimer::singleShot(0, &dlg, [&] {
            dlg.Controller().OpenDataFile();
            closePreview.start(20);
            QTest::mouseClick(static_cast<QPushButton*>(dlg.Control(app::ids::kPrintPreview)),
                              Qt::LeftButton);
        });
        QTimer::singleShot(20000, &dlg, [&] { QCoreApplication::quit(); });  // never hang
        RunMainWindow(*qApp, dlg);
        QVERIFY(hiddenDuringPreview);
        QVERIFY(shownAfterPreview);
        QVERIFY(!dlg.isVisible());
    }

    // The list by keyboard: typed digits are no search (they were meant for a value), Home and
    // End go to the first and last component, and the Menu key and Shift+F10 open the list's
    // and the grid's menus at the current row, whose commands then act there.
    void listAndGridMenusAndKeysByKeyboard() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        OpenSample(dlg, dir.Path());
        dlg.activateWindow();
        auto* list = static_cast<QTableWidget*>(dlg.Control(app::ids::kComponentList));
        auto* name = static_cast<QLineEdit*>(dlg.Control(app::ids::kName));
        list->setFocus();
        QTest::keyClicks(list, "2");
        QTest::sendKeyEvent(QTest::Click, list, Qt::Key_unknown, QStringLiteral("二"),
                            Qt::NoModifier);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(name->text(), QStringLiteral("一层楼板A区"));
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(name->text(), QStringLiteral("二层楼板B区"));
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(name->text(), QStringLiteral("一层楼板A区"));

        // Each menu that opens: its items and where it stands; then the action to take in it.
        struct Opened {
            QStringList items;
            QPoint at;
        };
        std::vector<Opened> opened;
        QString choose;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            Opened o{{}, menu->pos()};
            QAction* pick = nullptr;
            for (QAction* a : menu->actions()) {
                o.items << a->text();
                if (a->text() == choose)
                    pick = a;
            }
            opened.push_back(o);
            if (pick) {
                menu->setActiveAction(pick);
                QTest::keyClick(menu, Qt::Key_Return);  // chosen as a user chooses it
            } else {
                menu->close();
            }
        });
        poll.start(10);
        auto press = [&](QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods) {
            const size_t before = opened.size();
            QTest::keyClick(w, key, mods);
            QTRY_VERIFY_WITH_TIMEOUT(opened.size() > before || w == nullptr, 2000);
        };
        const QStringList listItems{QStringLiteral("全选"), QStringLiteral("导入文件"),
                                    QStringLiteral("另存选中构件"),
                                    QStringLiteral("导出Excel表格…")};
        QTest::keyClick(list, Qt::Key_End);
        press(list, Qt::Key_Menu, Qt::NoModifier);
        QCOMPARE(opened.back().items, listItems);
        const QRect row = list->visualRect(list->currentIndex());
        QVERIFY(qAbs(opened.back().at.y() - list->viewport()->mapToGlobal(row.bottomLeft()).y()) <
                row.height());
        choose = QStringLiteral("全选");
        press(list, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(opened.back().items, listItems);
        QCOMPARE(list->item(0, 0)->checkState(), Qt::Checked);
        QCOMPARE(list->item(1, 0)->checkState(), Qt::Checked);

        // The grid's menu, while point editing is unlocked, at the focus cell's row.
        dlg.Controller().Access().pointEditingLocked = false;
        grid::CellGrid* grid = dlg.PointGridWidget();
        grid->setFocus();
        grid->Model().SetFocusCell(3, 1);
        choose = QStringLiteral("增加测点");
        press(grid, Qt::Key_Menu, Qt::NoModifier);
        QCOMPARE(opened.back().items,
                 (QStringList{QStringLiteral("删除测点"), QStringLiteral("增加测点")}));
        QCOMPARE(static_cast<QLineEdit*>(dlg.Control(app::ids::kPointCount))->text(),
                 QStringLiteral("7"));
        QVERIFY(dlg.Controller().Session().Current().values.size() == 7u);
        // Locked again: the keys open no menu, as a right click opens none.
        dlg.Controller().Access().pointEditingLocked = true;
        grid->setFocus();
        const size_t before = opened.size();
        QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
        QTest::qWait(100);
        QCOMPARE(opened.size(), before);
        dlg.boxAnswers.push_back(app::Answer::No);
    }

    // Tab goes round controls the user sees, and the list, the grid and the log, which show no
    // focus of their own beyond their selection, are framed in the highlight colour while
    // they have it.
    void everyTabStopIsSeenWithItsFocus() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        OpenSample(dlg, dir.Path());
        dlg.activateWindow();
        dlg.Control(app::ids::kName)->setFocus();
        QList<QWidget*> chain;
        for (int i = 0; i < 40; ++i) {
            QWidget* focused = QApplication::focusWidget();
            if (chain.contains(focused))
                break;
            chain << focused;
            // The grid keeps Tab for its cells; Ctrl+Tab leaves it.
            QTest::keyClick(focused, Qt::Key_Tab,
                            focused == dlg.Control(app::ids::kPointGrid) ? Qt::ControlModifier
                                                                         : Qt::NoModifier);
        }
        for (QWidget* w : chain)
            QVERIFY2(w->isVisible() && dlg.rect().contains(w->geometry()),
                     w->metaObject()->className());
        for (int id : {app::ids::kComponentList, app::ids::kPointGrid, app::ids::kLog,
                       app::ids::kOpen, app::ids::kSave, app::ids::kClearLog})
            QVERIFY2(chain.contains(dlg.Control(id)), qPrintable(QString::number(id)));
        QVERIFY(!chain.contains(dlg.Control(app::ids::kAbout)));
        // And back out of the grid with Ctrl+Shift+Tab, to the list before it.
        dlg.Control(app::ids::kPointGrid)->setFocus();
        QTest::keyClick(dlg.Control(app::ids::kPointGrid), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), dlg.Control(app::ids::kComponentList));

        auto frame = [](QWidget* w) { return w->grab().toImage().pixelColor(0, w->height() / 2); };
        for (int id : {app::ids::kComponentList, app::ids::kPointGrid, app::ids::kLog}) {
            QWidget* w = dlg.Control(id);
            const QColor highlight = w->palette().color(QPalette::Highlight);
            w->setFocus();
            QVERIFY2(frame(w) == highlight, qPrintable(QString::number(id)));
            dlg.Control(app::ids::kName)->setFocus();
            QVERIFY2(frame(w) != highlight, qPrintable(QString::number(id)));
        }
        dlg.boxAnswers.push_back(app::Answer::No);
    }

    // Tab on the grid's last cell and Shift+Tab on its first leave the grid for the next and the
    // previous control, as Ctrl+Tab and Ctrl+Shift+Tab do; inside, Tab and the arrows move.
    void tabLeavesTheGridAtItsEnds() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        OpenSample(dlg, dir.Path());
        dlg.activateWindow();
        grid::CellGrid* grid = dlg.PointGridWidget();
        grid::CellGridModel& model = grid->Model();
        const int lastRow = model.RowCount() - 1;
        const int lastCol = model.ColumnCount() - 1;
        auto from = [&](int row, int col, Qt::Key key, Qt::KeyboardModifiers mods) {
            grid->setFocus();
            model.SetFocusCell(row, col);
            QTest::keyClick(grid, key, mods);
            return QApplication::focusWidget();
        };
        QWidget* next = from(1, 1, Qt::Key_Tab, Qt::ControlModifier);
        QWidget* previous = from(1, 1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(next != grid && previous != grid);
        QCOMPARE(previous, dlg.Control(app::ids::kComponentList));
        QCOMPARE(from(lastRow, lastCol, Qt::Key_Tab, Qt::NoModifier), next);
        QCOMPARE(from(1, 1, Qt::Key_Backtab, Qt::ShiftModifier), previous);
        QCOMPARE(from(1, 1, Qt::Key_Tab, Qt::NoModifier), static_cast<QWidget*>(grid));
        QCOMPARE(model.FocusCell(), (grid::CellId{1, 2}));
        QCOMPARE(from(lastRow, lastCol, Qt::Key_Right, Qt::NoModifier),
                 static_cast<QWidget*>(grid));
        QCOMPARE(from(1, 1, Qt::Key_Up, Qt::NoModifier), static_cast<QWidget*>(grid));
        dlg.boxAnswers.push_back(app::Answer::No);
    }

    // The window's message boxes look alike: "提示" unless a title is named, the same Chinese
    // buttons, Enter on the default one, Escape on the last.
    void messageBoxesShareOneLook() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        struct Case {
            app::MessageBoxSpec box;
            Qt::Key key;
            QString title;
            QStringList buttons;
            app::Answer answer;
        };
        const QStringList yesNoCancel{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)"),
                                      QStringLiteral("取消")};
        const Case cases[] = {
            {{"读文件失败！", "", app::Buttons::Ok, app::Icon::None, 0},
             Qt::Key_Escape,
             QStringLiteral("提示"),
             {QStringLiteral("确定")},
             app::Answer::Ok},
            {{"当前构件发生了变化，是否保存?", "提示", app::Buttons::YesNoCancel,
              app::Icon::Question, 1},
             Qt::Key_Return,
             QStringLiteral("提示"),
             yesNoCancel,
             app::Answer::No},
            {{"当前构件发生了变化，是否保存?", "提示", app::Buttons::YesNoCancel,
              app::Icon::Question, 1},
             Qt::Key_Escape,
             QStringLiteral("提示"),
             yesNoCancel,
             app::Answer::Cancel},
            {{"文件打开失败！", "Plakon", app::Buttons::Ok, app::Icon::Warning, 0},
             Qt::Key_Return,
             QStringLiteral("Plakon"),
             {QStringLiteral("确定")},
             app::Answer::Ok},
        };
        for (const Case& c : cases) {
            QString title;
            QStringList buttons;
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                title = box->windowTitle();
                for (QAbstractButton* b : box->buttons())
                    buttons << b->text();
                QTest::keyClick(box, c.key);
            });
            const app::Answer answer = dlg.MainWindow::ShowMessage(c.box);
            QCOMPARE(title, c.title);
            std::sort(buttons.begin(), buttons.end());
            QStringList expected = c.buttons;
            std::sort(expected.begin(), expected.end());
            QCOMPARE(buttons, expected);
            QCOMPARE(int(answer), int(c.answer));
        }
    }

    // A right-click on the window's background opens the window's menu with its about item; on
    // the point grid it opens the grid's menu or nothing, never the window's.
    void rightClickOpensTheWindowMenuOnItsBackgroundOnly() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        OpenSample(dlg, dir.Path());
        QStringList popups;  // each popup's items, joined
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                QStringList items;
                for (QAction* a : popup->actions())
                    items << a->text();
                popups << items.join('|');
                popup->close();
            }
        });
        closer.start(20);

        // The background: a point with no control under it, or only a frame or a label.
        std::optional<QPoint> background;
        for (int y = 5; y < dlg.height() && !background; y += 5) {
            for (int x = 5; x < dlg.width() && !background; x += 5) {
                QWidget* child = dlg.childAt(x, y);
                if (!child || qobject_cast<QGroupBox*>(child) || qobject_cast<QLabel*>(child))
                    background = QPoint(x, y);
            }
        }
        QVERIFY(background);
        QContextMenuEvent onWindow(QContextMenuEvent::Mouse, *background,
                                   dlg.mapToGlobal(*background));
        QApplication::sendEvent(&dlg, &onWindow);
        QTest::qWait(100);
        QCOMPARE(popups, QStringList{QStringLiteral("关于 TK(&A)...")});

        popups.clear();
        QWidget* viewport = dlg.PointGridWidget()->viewport();
        const QPoint at(20, 40);  // a point row, while editing is locked
        QContextMenuEvent onGrid(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &onGrid);
        QTest::qWait(100);
        QCOMPARE(popups, QStringList{});
    }

    // A value out of range brings the real warning; Enter closes it. Typing in the grid goes
    // on from there by keyboard alone: the next value is stored, and so is the one after it.
    void typingGoesOnAfterARangeWarningClosedWithEnter() {
        test::TempDir dir;
        RealBoxDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        OpenSample(dlg, dir.Path());
        dlg.Controller().Access().pointEditingLocked = false;
        grid::CellGrid* grid = dlg.PointGridWidget();
        grid->setFocus();
        grid->Model().SetFocusCell(2, grid::kPointValueColumn);
        int boxes = 0;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                ++boxes;
                QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
                QTest::keyClick(focus, Qt::Key_Return);
            }
        });
        answer.start(20);
        // Keys go to the widget that has the window's focus, active or not (the offscreen
        // platform does not give the window back its activation after a modal box).
        auto type = [&](const char* keys) {
            for (const char* c = keys; *c; ++c)
                QTest::keyClick(dlg.focusWidget(), *c);
            QTest::keyClick(dlg.focusWidget(), Qt::Key_Return);
        };
        type("99999");
        QCOMPARE(boxes, 1);
        QCOMPARE(grid->Model().GetItemText(2, 1), std::string("121"));
        type("105");
        QCOMPARE(grid->Model().GetItemText(2, 1), std::string("105"));
        QVERIFY(!grid->Model().IsEditing());
        QTest::keyClick(dlg.focusWidget(), '7');
        QVERIFY(grid->Model().IsEditing());
        QTest::keyClick(dlg.focusWidget(), Qt::Key_Return);
        QCOMPARE(grid->Model().GetItemText(2, 1), std::string("7"));
        QCOMPARE(boxes, 1);
    }

    // The about box (with the online update) is reached from the keyboard: F1 anywhere, and
    // the Menu key on a control that has no menu of its own.
    void theAboutBoxHasAKeyboardRoute() {
        struct AboutDlg : ScriptedDlg {
            using ScriptedDlg::ScriptedDlg;
            int abouts = 0;
            void RunAbout() override { ++abouts; }
        };
        test::TempDir dir;
        AboutDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.activateWindow();
        QWidget* open = dlg.Control(app::ids::kOpen);
        open->setFocus();
        QTest::keyClick(open, Qt::Key_F1);
        QCOMPARE(dlg.abouts, 1);
        QStringList items;
        MenuChooser chooser(items, [](QMenu* menu) { return menu->actions().front(); });
        // The Menu key as the desktop delivers it, to the button that has the focus.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, open->rect().center(),
                                  open->mapToGlobal(open->rect().center()));
        QApplication::sendEvent(open, &menuKey);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.abouts, 2, 2000);
        QCOMPARE(items, QStringList{QStringLiteral("关于 TK(&A)...")});
    }

    // The component list's menu ends with the Excel export, which asks for the workbook.
    void listMenuEndsWithTheExcelExport() {
        test::TempDir dir;
        ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        OpenSample(dlg, dir.Path());
        QStringList texts;
        MenuChooser chooser(
            texts, [](QMenu* menu) { return menu->actions().back(); },
            [&] { dlg.fileAnswers.push_back(std::nullopt); });  // the save dialog is cancelled
        QTableWidget* list = dlg.findChild<QTableWidget*>();
        QVERIFY(list);
        emit list->customContextMenuRequested(QPoint(10, 10));
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("全选"), QStringLiteral("导入文件"),
                              QStringLiteral("另存选中构件"), QStringLiteral("导出Excel表格…")}));
        QVERIFY(dlg.fileAnswers.empty());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    MainWindowWidgetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowWidgetTest.moc"
