// Random sequences of what an inspector does in the real window (mouse and keyboard on the
// list, the requirement fields, the point grid and its menu, ticks, save), checked after every
// step against a reference model kept in plain vectors. Faults that single operations never
// show come from one operation after another: a batch change that renamed a component, a
// point deletion after keyboard moves that switched the shown component.
//
// PLAKON_SEQUENCE_SEED replays one seed; PLAKON_SEQUENCE_STEPS sets the steps per seed.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <random>
#include <sstream>

#include "app/ScriptedDlg.h"
#include "app/SlabModel.h"
#include "datafile/DataFileFormat.h"
#include "grid/CellGrid.h"
#include "grid/CellGridModel.h"
#include "support/TempDir.h"

using namespace plakon;

namespace {

using test::Slab;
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
    datafile::WriteDataFile(path, cs, datafile::ReportBlock{},
                            datafile::DerivedFields::RecomputeAll);
}

class Driver {
  public:
    Driver(const std::filesystem::path& dir, unsigned seed)
        : dir_(dir), dlg_(ProgramFiles::InOneFolder(dir)), random_(seed) {
        model_.components = StartComponents();
        model_.ticked.assign(model_.components.size(), false);
        WriteModel(dir / "slabs.TKD", model_.components);
        dlg_.resize(1400, 900);
        dlg_.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg_));
        dlg_.fileAnswers.push_back((dir / "slabs.TKD").string());
        dlg_.Controller().OpenDataFile();
        dlg_.Controller().Access().pointEditingLocked = false;
        list_ = static_cast<QTableWidget*>(dlg_.Control(app::ids::kComponentList));
    }

    // One random step; its description goes to the trail.
    void Step() {
        const int n = int(model_.components.size());
        switch (Pick(10)) {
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

    // A new name, design value or deviation typed into its field and entered with Enter; with
    // ticked rows the batch question is answered either way.
    void EditField() {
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
        // A requirement field only acts on a change; the name field always does.
        const bool acts = which == 0 || fieldValue != old;
        Note(std::string("type ") + text + " into the " + names[which] + " field, Enter" +
             (acts && anyTicked ? (yes ? ", answer 是" : ", answer 否") : ""));
        if (acts && anyTicked)
            dlg_.boxAnswers.push_back(yes ? app::Answer::Yes : app::Answer::No);
        edit->setFocus();
        edit->selectAll();
        // Typed over the selection (QTest types ASCII only, the names are Chinese).
        edit->insert(QString::fromStdString(text));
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
        if (anyTicked && yes) {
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

    // A click on a value cell, a new value typed, Enter.
    void EditPoint() {
        const int row = 1 + Pick(int(Shown().values.size()));
        const int value = 80 + Pick(100);
        Note("type " + std::to_string(value) + " into grid row " + std::to_string(row));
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
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        Shown().values[size_t(row - 1)] = int16_t(value);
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
        std::string why = test::FileDiffers(dir_ / "slabs.TKD", model_.components);
        if (!why.empty())
            QFAIL(qPrintable(
                QString::fromStdString("the saved file: " + why + "\nafter:\n" + trail_.str())));
    }

    std::filesystem::path dir_;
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
        for (unsigned seed = first; seed <= last; ++seed) {
            test::TempDir dir;
            Driver driver(dir.Path(), seed);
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
        WriteModel(dir / "slabs.TKD", start);
        test::ScriptedDlg dlg(ProgramFiles::InOneFolder(dir.Path()));
        dlg.resize(1400, 900);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.fileAnswers.push_back((dir / "slabs.TKD").string());
        dlg.Controller().OpenDataFile();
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
};

QTEST_MAIN(WindowSequenceWidgetTest)
#include "WindowSequenceWidgetTest.moc"
