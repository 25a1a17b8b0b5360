// Random sequences of what an inspector does in the real window (mouse and keyboard on the
// list, the requirement fields, the point grid and its menu, ticks, save, shortcuts pressed
// while still typing, downloads with edits attempted while they run), checked after every
// step against a reference model kept in plain vectors. Faults that single operations never
// show come from one operation after another: a batch change that renamed a component, a
// point deletion after keyboard moves that switched the shown component, a value typed and
// then lost to Ctrl+O.
//
// PLAKON_SEQUENCE_SEED replays one seed; PLAKON_SEQUENCE_STEPS sets the steps per seed.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <random>
#include <sstream>

#include "app/ScriptedDlg.h"
#include "app/SlabModel.h"
#include "app/Texts.h"
#include "datafile/DataFileFormat.h"
#include "grid/CellGrid.h"
#include "grid/CellGridModel.h"
#include "instrument/InstrumentImages.h"
#include "instrument/SerialInstrumentSimulator.h"
#include "support/TempDir.h"

using namespace plakon;

namespace {

using test::Slab;
#ifdef _WIN32
constexpr bool kCanSimulateTheInstrument = false;
#else
constexpr bool kCanSimulateTheInstrument = true;
#endif
using ModelComponent = Slab;

// What the window must hold: the components, the one shown, the ticks.
struct Model {
    std::vector<ModelComponent> components;
    int current = 0;
    std::vector<bool> ticked;
};

std::vector<ModelComponent> StartComponents() {
    std::vector<ModelComponent> cs;
    for (int i = 0; i < 8; ++i) {
        ModelComponent c;
        c.name = std::to_string(i / 3 + 1) + "层楼板" + std::to_string(i % 3 + 1);
        c.design = 120 + 10 * (i % 3);
        c.positive = 8;
        c.negative = 5;
        for (int j = 0; j < 3 + i % 4; ++j)
            c.values.push_back(int16_t(c.design - 6 + 3 * j));
        cs.push_back(c);
    }
    return cs;
}

void WriteModel(const std::filesystem::path& path, const std::vector<ModelComponent>& model) {
    std::vector<Component> cs = test::ComponentsOf(model);
    QVERIFY(datafile::WriteDataFile(path, cs, datafile::ReportBlock{},
                                    datafile::DerivedFields::RecomputeAll)
                .Ok());
}

// The window shown at an inspector's size with these components written to `file` and open.
bool OpenInWindow(test::ScriptedDlg& dlg, const std::filesystem::path& file,
                  const std::vector<ModelComponent>& components) {
    WriteModel(file, components);
    dlg.resize(1400, 900);
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg))
        return false;
    dlg.fileAnswers.push_back(file.string());
    dlg.Controller().OpenDataFile();
    return true;
}

// The serial instrument the window finds: a link named COM2 in the folder of ports that the
// window is started with ($PLAKON_PORTS_DIR), and no USB instrument.
struct InstrumentPorts {
    test::TempDir folder;
    InstrumentPorts() {
        qputenv("PLAKON_PORTS_DIR", QByteArray::fromStdString(folder.Path().string()));
        qputenv("PLAKON_USB_IDS", "ffff:fffe");
    }
    ~InstrumentPorts() { qunsetenv("PLAKON_PORTS_DIR"); }
    void Attach(const instrument::SerialInstrumentSimulator& simulator) {
        std::filesystem::remove(folder / "COM2");
        std::filesystem::create_symlink(simulator.DevicePath(), folder / "COM2");
    }
};

class Driver {
  public:
    Driver(const std::filesystem::path& dir, unsigned seed, InstrumentPorts& ports)
        : dir_(dir), ports_(ports), dlg_(ProgramFiles::InOneFolder(dir)), random_(seed) {
        model_.components = StartComponents();
        model_.ticked.assign(model_.components.size(), false);
        WriteModel(dataFile_, model_.components);
        dlg_.resize(1400, 900);
        dlg_.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg_));
        dlg_.fileAnswers.push_back(dataFile_.string());
        dlg_.Controller().OpenDataFile();
        dlg_.Controller().Access().pointEditingLocked = false;
        list_ = static_cast<QTableWidget*>(dlg_.Control(app::ids::kComponentList));
    }

    // One random step; its description goes to the trail.
    void Step() {
        const int n = int(model_.components.size());
        switch (Pick(13)) {
            case 0:
            case 1:
                ClickRow(Pick(n));
                break;
            case 2:
                KeyInList(Pick(2) ? Qt::Key_Down : Qt::Key_Up);
                break;
            case 3:
                Tick(Pick(n));
                break;
            case 4:
                EditField();
                break;
            case 5:
            case 6:
                EditPoint();
                break;
            case 7:
                PointMenu(Pick(3) == 0 ? "增加测点" : "删除测点");
                break;
            case 8:
                ClickGridCell();
                break;
            case 9:
            case 10:
                TypeThenShortcut();
                break;
            case 11:
                // The serial instrument simulator needs a pseudo-terminal, which Windows lacks.
                if (Pick(4) == 0 && kCanSimulateTheInstrument)
                    Download();
                else
                    Save();
                break;
            default:
                Save();
                break;
        }
    }

    // The invariants; the failure names the steps that led there.
    void Check() {
        const ModelComponent& shown = model_.components[size_t(model_.current)];
        std::string why =
            test::FileDiffers(dlg_.Controller().Files().WorkingCopy(), model_.components);
        if (why.empty() && list_->currentRow() != model_.current)
            why = "the list marks row " + std::to_string(list_->currentRow() + 1) +
                  ", the shown component is " + std::to_string(model_.current + 1);
        if (why.empty() && dlg_.FieldText(app::Field::Name) != shown.name)
            why = "the name field shows \"" + dlg_.FieldText(app::Field::Name) + "\", not \"" +
                  shown.name + "\"";
        if (why.empty() && dlg_.FieldText(app::Field::Design) != std::to_string(shown.design))
            why = "the design field shows " + dlg_.FieldText(app::Field::Design);
        const grid::CellGridModel& g = dlg_.PointGridWidget()->Model();
        if (why.empty() && g.RowCount() != int(shown.values.size()) + 1)
            why = "the grid has " + std::to_string(g.RowCount() - 1) + " points, not " +
                  std::to_string(shown.values.size());
        for (size_t j = 0; why.empty() && j < shown.values.size(); ++j) {
            if (g.GetItemText(int(j) + 1, 1) != std::to_string(shown.values[j]))
                why =
                    "grid row " + std::to_string(j + 1) + " shows " + g.GetItemText(int(j) + 1, 1);
        }
        for (int r = 0; why.empty() && r < list_->rowCount(); ++r) {
            if (list_->item(r, 1)->text().toStdString() != model_.components[size_t(r)].name)
                why = "list row " + std::to_string(r + 1) + " is named " +
                      list_->item(r, 1)->text().toStdString();
        }
        if (!why.empty())
            QFAIL(qPrintable(QString::fromStdString(why + "\nafter:\n" + trail_.str())));
    }

  private:
    int Pick(int n) { return int(random_() % unsigned(n)); }
    void Note(const std::string& what) {
        // Message boxes that the previous step showed belong to the trail too.
        for (; boxesSeen_ < dlg_.boxes.size(); ++boxesSeen_)
            trail_ << "    (message: " << dlg_.boxes[boxesSeen_] << ")\n";
        trail_ << "  " << what << "\n";
    }
    ModelComponent& Shown() { return model_.components[size_t(model_.current)]; }

    void ClickRow(int row) {
        Note("click list row " + std::to_string(row + 1));
        list_->scrollToItem(list_->item(row, 1));
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, {},
                          list_->visualItemRect(list_->item(row, 1)).center());
        model_.current = row;
    }

    void KeyInList(Qt::Key key) {
        Note(key == Qt::Key_Down ? "Down in the list" : "Up in the list");
        list_->setFocus();
        QTest::keyClick(list_, key);
        const int last = int(model_.components.size()) - 1;
        model_.current = std::clamp(model_.current + (key == Qt::Key_Down ? 1 : -1), 0, last);
    }

    void Tick(int row) {
        const bool on = !model_.ticked[size_t(row)];
        Note(std::string(on ? "tick" : "untick") + " row " + std::to_string(row + 1));
        list_->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        model_.ticked[size_t(row)] = on;
    }

    // A new name, design value or deviation typed into its field and entered with Enter (or
    // left there, for a command to take); with ticked rows the batch question is answered
    // either way.
    void EditField(bool enter = true) {
        const int which = Pick(4);
        const int id = app::ids::kName + which;
        std::string text;
        if (which == 0)
            text = "改" + std::to_string(Pick(100));
        else if (which == 1)
            text = std::to_string(90 + 10 * Pick(6));
        else
            text = std::to_string(Pick(12));
        const bool anyTicked =
            std::find(model_.ticked.begin(), model_.ticked.end(), true) != model_.ticked.end();
        const bool yes = Pick(2) == 0;
        auto* edit = static_cast<QLineEdit*>(dlg_.Control(id));
        const char* names[] = {"name", "design", "positive deviation", "negative deviation"};
        const ModelComponent before = Shown();
        const int fieldValue = which == 0 ? 0 : std::stoi(text);
        const int old = which == 1 ? before.design : which == 2 ? before.positive : before.negative;
        // A field acts only on a change; only a changed value is offered to the ticked rows.
        const bool acts = which == 0 ? text != before.name : fieldValue != old;
        const bool asks = acts && which > 0 && anyTicked;
        Note(std::string("type ") + text + " into the " + names[which] + " field" +
             (enter ? ", Enter" : "") + (asks ? (yes ? ", answer 是" : ", answer 否") : ""));
        if (asks)
            dlg_.boxAnswers.push_back(yes ? app::Answer::Yes : app::Answer::No);
        edit->setFocus();
        edit->selectAll();
        // Typed over the selection (QTest types ASCII only, the names are Chinese).
        edit->insert(QString::fromStdString(text));
        if (enter)
            QTest::keyClick(edit, Qt::Key_Return);
        if (!acts)
            return;
        ModelComponent edited = before;
        if (which == 0)
            edited.name = text;
        else if (which == 1)
            edited.design = fieldValue;
        else if (which == 2)
            edited.positive = fieldValue;
        else
            edited.negative = fieldValue;
        Shown() = edited;
        if (asks && yes) {
            // Ticked components take the requirement shown, and keep their names.
            for (size_t r = 0; r < model_.components.size(); ++r) {
                if (model_.ticked[r]) {
                    model_.components[r].design = edited.design;
                    model_.components[r].positive = edited.positive;
                    model_.components[r].negative = edited.negative;
                }
            }
        }
    }

    std::optional<QPoint> CellCentre(int row) {
        grid::CellGrid* grid = dlg_.PointGridWidget();
        grid->Model().EnsureVisible(row, 1);
        auto rect = grid->Model().CellRect(row, 1);
        if (!rect)
            return std::nullopt;
        return QPoint(rect->x + rect->width / 2, rect->y + rect->height / 2);
    }

    void ClickGridCell() {
        const int row = 1 + Pick(int(Shown().values.size()));
        Note("click grid row " + std::to_string(row));
        if (auto at = CellCentre(row))
            QTest::mouseClick(dlg_.PointGridWidget()->viewport(), Qt::LeftButton, {}, *at);
    }

    // A click on a value cell, a new value typed, Enter (or the editor left open).
    void EditPoint(bool enter = true) {
        const int row = 1 + Pick(int(Shown().values.size()));
        const int value = 80 + Pick(100);
        Note("type " + std::to_string(value) + " into grid row " + std::to_string(row) +
             (enter ? ", Enter" : ""));
        auto at = CellCentre(row);
        if (!at)
            return;
        grid::CellGrid* grid = dlg_.PointGridWidget();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, *at);
        // A click on the cell that has the focus opens it for editing with its text; the user
        // leaves that editor to type over the value.
        if (grid->Model().IsEditing())
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        for (char c : std::to_string(value))
            QTest::keyClick(QApplication::focusWidget(), c);
        if (enter)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        Shown().values[size_t(row - 1)] = int16_t(value);
    }

    // A value still being typed (field or grid cell, no Enter) when Ctrl+S or Ctrl+O is
    // pressed counts as entered: Ctrl+S saves it; Ctrl+O asks to save it (answered 是) and
    // opens the data file again.
    void TypeThenShortcut() {
        if (Pick(3) == 0)
            EditPoint(false);
        else
            EditField(false);
        const bool open = Pick(2) == 0;
        Note(open ? "Ctrl+O, answer 是 to the save question, open the data file again" : "Ctrl+S");
        if (open) {
            dlg_.boxAnswers.push_back(app::Answer::Yes);  // when the data was changed
            dlg_.fileAnswers.push_back(dataFile_.string());
        }
        QTest::keyClick(QApplication::focusWidget(), open ? Qt::Key_O : Qt::Key_S,
                        Qt::ControlModifier);
        dlg_.boxAnswers.clear();
        dlg_.fileAnswers.clear();
        if (open) {
            model_.current = 0;
            model_.ticked.assign(model_.components.size(), false);
        }
        CheckSaved();
    }

    // The read-records command against a serial instrument, slow enough to try edits while it
    // runs: a value typed into the design field and into a grid cell, Ctrl+S and the list
    // menu's import. They are all refused (nothing is taken that the download then replaces),
    // and the downloaded components become the open data. Data changed before is saved first
    // (the save question answered 是).
    void Download() {
        std::vector<instrument::SerialRecord> records;
        std::vector<ModelComponent> expected;
        for (int i = 2 + Pick(3); i > 0; --i) {
            ModelComponent c;
            c.name = "D" + std::to_string(Pick(1000));
            for (int j = 30 + Pick(20); j > 0; --j)
                c.values.push_back(int16_t(100 + Pick(40)));
            records.push_back({c.name, c.values, 0});
            expected.push_back(c);
        }
        instrument::SerialSimulatorOptions options;
        options.bytesPerSecond = 3840;  // the instrument's own line speed
        instrument::SerialInstrumentSimulator simulator(
            instrument::BuildSerialMemory(records).value(), options);
        std::string error;
        QVERIFY2(simulator.Start(&error), error.c_str());
        ports_.Attach(simulator);
        const std::filesystem::path destination =
            dir_ / ("down" + std::to_string(++downloads_) + ".TKD");
        Note("download " + std::to_string(records.size()) +
             " components (answer 是 to the save question); meanwhile type into the design "
             "field and a grid cell, Ctrl+S, import from the list menu");
        dlg_.boxAnswers.push_back(app::Answer::Yes);  // when the data was changed
        dlg_.fileAnswers.push_back(destination.string());
        QTest::mouseClick(static_cast<QPushButton*>(dlg_.Control(app::ids::kReadInstrument)),
                          Qt::LeftButton);
        dlg_.boxAnswers.clear();
        CheckSaved();
        QVERIFY2(dlg_.Instrument().Running(), "the download did not start");
        const size_t boxes = dlg_.boxes.size();

        auto* design = static_cast<QLineEdit*>(dlg_.Control(app::ids::kDesign));
        const QString designBefore = design->text();
        QTest::mouseClick(design, Qt::LeftButton);
        QTest::keyClicks(QApplication::focusWidget(), "77");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(design->text(), designBefore);
        grid::CellGrid* grid = dlg_.PointGridWidget();
        if (auto at = CellCentre(1)) {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, *at);
            QTest::keyClicks(QApplication::focusWidget(), "99");
            QVERIFY(!grid->Model().IsEditing());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        // The list's menu from the keyboard, its import chosen.
        const std::string source = (dir_ / "import.TKD").string();
        WriteModel(source, StartComponents());
        dlg_.fileAnswers.push_back(source);
        list_->setFocus();
        QTimer::singleShot(0, list_, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions()) {
                if (action->text() == QStringLiteral("导入文件"))
                    menu->setActiveAction(action);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QTest::keyClick(list_, Qt::Key_Menu);
        // The offscreen platform gives the window its activation back only when asked.
        dlg_.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg_));
        QCOMPARE(dlg_.fileAnswers.size(), size_t(1));  // no file was asked for
        dlg_.fileAnswers.clear();
        // Ctrl+S and the import were refused with a message.
        QCOMPARE(std::count(dlg_.boxes.begin() + long(boxes), dlg_.boxes.end(),
                            std::string(app::texts::kDownloadBusy)),
                 2L);

        QTRY_VERIFY_WITH_TIMEOUT(!dlg_.Instrument().Running(), 30000);
        QCOMPARE(dlg_.Instrument().Wait(), instrument::DownloadOutcome::Success);
        QCoreApplication::processEvents();
        model_.components = expected;
        model_.current = 0;
        model_.ticked.assign(expected.size(), false);
        dataFile_ = destination;
        CheckSaved();
    }

    // Right-click on a grid row, then an item of the grid's menu.
    void PointMenu(const std::string& item) {
        std::vector<int16_t>& values = Shown().values;
        const int row = 1 + Pick(int(values.size()));
        const bool add = item == "增加测点";
        if (!add && values.size() < 2)
            return;
        if (add && values.size() >= 12)
            return;
        Note("right-click grid row " + std::to_string(row) + ", " + item);
        auto at = CellCentre(row);
        if (!at)
            return;
        grid::CellGrid* grid = dlg_.PointGridWidget();
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, *at);
        auto* menu = qobject_cast<QMenu*>(grid->OpenMenu());
        QVERIFY(menu);
        for (QAction* action : menu->actions()) {
            if (action->text().toStdString() == item)
                action->trigger();
        }
        menu->close();
        if (add)
            values.push_back(0);
        else
            values.erase(values.begin() + (row - 1));
    }

    void Save() {
        Note("save");
        QTest::mouseClick(static_cast<QPushButton*>(dlg_.Control(app::ids::kSave)), Qt::LeftButton);
        CheckSaved();
    }

    // The data file holds what the model holds.
    void CheckSaved() {
        std::string why = test::FileDiffers(dataFile_, model_.components);
        if (!why.empty())
            QFAIL(qPrintable(
                QString::fromStdString("the saved file: " + why + "\nafter:\n" + trail_.str())));
    }

    std::filesystem::path dir_;
    InstrumentPorts& ports_;
    std::filesystem::path dataFile_ = dir_ / "slabs.TKD";
    int downloads_ = 0;
    test::ScriptedDlg dlg_;
    std::mt19937 random_;
    Model model_;
    QTableWidget* list_ = nullptr;
    std::ostringstream trail_;
    size_t boxesSeen_ = 0;
};

}  // namespace

class WindowSequenceWidgetTest : public QObject {
    Q_OBJECT
  private slots:
    void randomSequencesKeepTheWindowTheWorkingCopyAndTheFileInStep() {
        const unsigned steps = test::EnvNumber("PLAKON_SEQUENCE_STEPS", 150);
        const unsigned only = test::EnvNumber("PLAKON_SEQUENCE_SEED", 0);
        const unsigned first = only ? only : 1;
        const unsigned last = only ? only : 12;
        InstrumentPorts ports;
        for (unsigned seed = first; seed <= last; ++seed) {
            test::TempDir dir;
            Driver driver(dir.Path(), seed, ports);
            if (QTest::currentTestFailed())
                return;
            for (unsigned s = 0; s < steps; ++s) {
                driver.Step();
                if (!QTest::currentTestFailed())
                    driver.Check();
                if (QTest::currentTestFailed()) {
                    qWarning("seed %u failed at step %u (PLAKON_SEQUENCE_SEED=%u replays it)", seed,
                             s + 1, seed);
                    return;
                }
            }
        }
    }

    // After keyboard moves in the list, deleting a point acts on the component shown, which
    // stays shown, and the next value typed goes into it.
    void aDeletionAfterKeyboardMovesStaysWithTheShownComponent() {
        test::TempDir dir;
        const auto start = StartComponents();
        test::ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        QVERIFY(OpenInWindow(dlg, dir / "slabs.TKD", start));
        dlg.Controller().Access().pointEditingLocked = false;
        auto* list = static_cast<QTableWidget*>(dlg.Control(app::ids::kComponentList));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(4, 1)).center());
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(dlg.FieldText(app::Field::Name), start[6].name);
        grid::CellGrid* grid = dlg.PointGridWidget();
        auto centre = [&](int row) {
            auto r = grid->Model().CellRect(row, 1);
            return r ? QPoint(r->x + r->width / 2, r->y + r->height / 2) : QPoint();
        };
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre(2));
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, centre(5));
        auto* menu = qobject_cast<QMenu*>(grid->OpenMenu());
        QVERIFY(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("删除测点"))
                action->trigger();
        }
        menu->close();
        QCOMPARE(dlg.FieldText(app::Field::Name), start[6].name);
        QCOMPARE(list->currentRow(), 6);
        QCOMPARE(grid->Model().RowCount(), int(start[6].values.size()));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre(2));
        if (grid->Model().IsEditing())
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        for (char ch : std::string("150"))
            QTest::keyClick(QApplication::focusWidget(), ch);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        auto expected = start;
        expected[6].values.erase(expected[6].values.begin() + 4);
        expected[6].values[1] = 150;
        const std::string why = test::FileDiffers(dlg.Controller().Files().WorkingCopy(), expected);
        QVERIFY2(why.empty(), why.c_str());
    }

    // After 增加测点 and 删除测点 the keyboard stays in the grid: the value typed next goes
    // into the new point, and into the point that took the deleted one's place.
    void aValueTypedAfterAddingOrDeletingAPointLandsInTheGrid() {
        test::TempDir dir;
        const auto start = StartComponents();
        WriteModel(dir / "slabs.TKD", start);
        test::ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.resize(1400, 900);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.fileAnswers.push_back((dir / "slabs.TKD").string());
        dlg.Controller().OpenDataFile();
        dlg.Controller().Access().pointEditingLocked = false;
        grid::CellGrid* grid = dlg.PointGridWidget();
        auto centre = [&](int row) {
            auto r = grid->Model().CellRect(row, 1);
            return r ? QPoint(r->x + r->width / 2, r->y + r->height / 2) : QPoint();
        };
        auto menuThenType = [&](int row, const QString& item, const std::string& value) {
            QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, centre(row));
            auto* menu = qobject_cast<QMenu*>(grid->OpenMenu());
            QVERIFY(menu);
            for (QAction* action : menu->actions()) {
                if (action->text() == item)
                    action->trigger();
            }
            menu->close();
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid));
            for (char ch : value)
                QTest::keyClick(QApplication::focusWidget(), ch);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        };
        auto expected = start;  // the first component is shown, with 3 points
        menuThenType(2, QStringLiteral("增加测点"), "95");
        expected[0].values.push_back(95);
        menuThenType(2, QStringLiteral("删除测点"), "88");
        expected[0].values.erase(expected[0].values.begin() + 1);
        expected[0].values[1] = 88;
        const std::string why = test::FileDiffers(dlg.Controller().Files().WorkingCopy(), expected);
        QVERIFY2(why.empty(), why.c_str());
    }

    void passingThroughTheFieldsChangesNothing();
};

// Row 8 ticked (130 mm), row 4 shown (120 mm). Tabbing through the name field and pressing Enter in
// the design field changes nothing and asks nothing, not even on closing. A real change asks the
// batch question in the window's own box, where Enter answers 否: only the shown component changes.
void WindowSequenceWidgetTest::passingThroughTheFieldsChangesNothing() {
    test::TempDir dir;
    const auto start = StartComponents();
    test::ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
    QVERIFY(OpenInWindow(dlg, dir / "slabs.TKD", start));
    auto* list = static_cast<QTableWidget*>(dlg.Control(app::ids::kComponentList));
    list->item(7, 0)->setCheckState(Qt::Checked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(3, 1)).center());
    auto* name = static_cast<QLineEdit*>(dlg.Control(app::ids::kName));
    auto* design = static_cast<QLineEdit*>(dlg.Control(app::ids::kDesign));
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClick(name, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), design);
    QTest::keyClick(design, Qt::Key_Return);
    QCOMPARE(dlg.boxes, std::vector<std::string>{});
    QVERIFY(!dlg.Controller().Flags().modified);  // closing would ask nothing
    std::string why = test::FileDiffers(dlg.Controller().Files().WorkingCopy(), start);
    QVERIFY2(why.empty(), why.c_str());

    dlg.realBoxes = true;
    QString question;
    QTimer::singleShot(0, &dlg, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        question = box->text();
        box->grab().save(QString::fromStdString(
            (std::filesystem::temp_directory_path() / "plakon-batch-question.png").string()));
        QTest::keyClick(box, Qt::Key_Return);
    });
    design->setFocus();
    design->selectAll();
    design->insert(QStringLiteral("150"));
    QTest::keyClick(design, Qt::Key_Return);
    QVERIFY(question.contains(QStringLiteral("设计值150mm，允许正偏差8mm，允许负偏差5mm")));
    auto expected = start;
    expected[3].design = 150;
    why = test::FileDiffers(dlg.Controller().Files().WorkingCopy(), expected);
    QVERIFY2(why.empty(), why.c_str());
}

QTEST_MAIN(WindowSequenceWidgetTest)
#include "WindowSequenceWidgetTest.moc"
