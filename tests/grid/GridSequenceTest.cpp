// Random sequences of keys, clicks, drags, menu commands and lock changes on a point grid
// whose host works as the main window does: a stored value rebuilds every row, a refused one
// puts the old text back. After every step the grid must show the host's values, keep its
// focus and selection sound, and announce each change exactly once.

#include <random>
#include <sstream>

#include "GridFixture.h"

namespace plakon::grid::test {
namespace {

class GridSequence : public ::testing::TestWithParam<unsigned> {
  protected:
    void SetUp() override {
        grid.SetView(&view);
        SetUpPointGrid(grid, [this] { return locked; });
        grid.SetViewportSize(kPointColumnCount * kPointColumnWidth,
                             kPointHeaderHeight + kViewRows * 20);
        grid.SetNotifyHandler([this](const GridNotification& n) { Notified(n); });
        grid.SetMenuCommandHandler([this](int id) { MenuCommand(id); });
        values.assign(15, 0);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = 100 + static_cast<int>(i);
        Rebuild(-1);
    }

    // The host: fills the rows from its values, the focus on `row` when there is one.
    void Rebuild(int row) {
        grid.SetRedraw(false);
        grid.SetFocusCell(-1, -1);
        grid.DeleteNonFixedRows();
        grid.SetRowCount(static_cast<int>(values.size()) + 1);
        for (int r = 1; r <= static_cast<int>(values.size()); ++r) {
            grid.SetItemText(r, 0, std::to_string(r));
            grid.SetItemText(r, 1, std::to_string(values[r - 1]));
            grid.SetItemText(r, 2, std::to_string(values[r - 1] - 100));
        }
        if (row >= 1 && row <= static_cast<int>(values.size())) {
            grid.SelectRange({row, 0, row, kPointColumnCount - 1});
            grid.SetFocusCell(row, kPointValueColumn);
        }
        grid.SetRedraw(true, true);
    }

    void Notified(const GridNotification& n) {
        trace << " [" << n.code << " " << n.row << "," << n.col << " '" << n.text << "']";
        switch (n.code) {
            case kNotifyBeginEdit:
                EXPECT_FALSE(changing.has_value())
                    << "a second change began before the first ended";
                EXPECT_FALSE(locked) << "a change began while locked";
                EXPECT_EQ(n.col, kPointValueColumn) << "a change outside the value column";
                changing = CellId{n.row, n.col};
                break;
            case kNotifyEndEdit: {
                EXPECT_EQ(changing, (CellId{n.row, n.col})) << "an end without its beginning";
                changing.reset();
                if (n.col != kPointValueColumn)
                    return;
                const int r = n.row;
                ASSERT_TRUE(r >= 1 && r <= static_cast<int>(values.size()));
                char* end = nullptr;
                const long v = std::strtol(n.text.c_str(), &end, 10);
                if (n.text.empty() || *end != '\0' || v > 32767 || v < -32768) {
                    grid.SetItemText(r, n.col, std::to_string(values[r - 1]));
                    return;
                }
                values[r - 1] = static_cast<int>(v);
                const int top = grid.TopRow();
                Rebuild(r);
                grid.SetScrollPosition(top, grid.LeftColumn());
                break;
            }
            case kNotifyFocusChanging:
                EXPECT_FALSE(pendingChanged) << "two focus departures in a row";
                pendingChanged = true;
                break;
            case kNotifyFocusChanged:
                pendingChanged = false;
                EXPECT_EQ(grid.FocusCell(), (CellId{n.row, n.col}));
                break;
        }
    }

    void MenuCommand(int id) {
        const int row = grid.FocusCell().row;
        if (id == kCommandAddPoint && values.size() < 40) {
            values.push_back(0);
            Rebuild(static_cast<int>(values.size()));
        } else if (id == kCommandDeletePoint && values.size() > 1 && row >= 1) {
            values.erase(values.begin() + (row - 1));
            Rebuild(std::min(row, static_cast<int>(values.size())));
        }
    }

    MouseEvent At(int row, int col) const {
        const auto r = grid.CellRect(row, col);
        return r ? MouseEvent{r->x + r->width / 2, r->y + r->height / 2} : MouseEvent{};
    }

    void Step(std::mt19937& rng) {
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const int rows = grid.RowCount();
        const int row = pick(rows);
        const int col = pick(kPointColumnCount);
        static const Key kKeys[] = {
            Key::Up,  Key::Down, Key::Left,  Key::Right,  Key::PageUp, Key::PageDown, Key::Home,
            Key::End, Key::Tab,  Key::Enter, Key::Escape, Key::Delete, Key::Backspace};
        const int op = pick(12);
        if (op >= 5 && op <= 8 && grid.IsEditing()) {
            // A press on the grid takes the keyboard from the edit window, which ends the edit
            // before the grid sees the press.
            trace << "\npress ends the edit";
            grid.EndEdit(KeyEvent{});
            if (grid.RowCount() != rows)
                return;
        }
        switch (op) {
            case 0:
            case 1:
            case 2: {
                const KeyEvent k = KeyEvent::Of(kKeys[pick(std::size(kKeys))], pick(4) == 0);
                trace << "\nkey " << static_cast<int>(k.key) << (k.shift ? "+shift" : "");
                if (!grid.KeyPress(k) && grid.IsEditing() && k.key == Key::Backspace) {
                    std::string t = grid.Edit()->text;
                    if (!t.empty())
                        t.pop_back();
                    grid.SetEditText(t);
                }
                break;
            }
            case 3:
            case 4: {
                const std::string digit = pick(8) == 0 ? "x" : std::to_string(pick(10));
                trace << "\ntype " << digit;
                if (grid.IsEditing())
                    grid.SetEditText(grid.Edit()->text + digit);
                else
                    grid.KeyPress(KeyEvent::Character(digit));
                break;
            }
            case 5:
                trace << "\nclick " << row << "," << col;
                grid.LeftButtonDown(At(row, col));
                grid.LeftButtonUp(At(row, col));
                break;
            case 6:
                trace << "\ndouble click " << row << "," << col;
                grid.LeftDoubleClick(At(row, col));
                break;
            case 7: {
                const int to = pick(rows);
                trace << "\ndrag " << row << "," << col << " to " << to;
                grid.LeftButtonDown(At(row, col));
                grid.MouseMove(At(to, col), true);
                grid.LeftButtonUp(At(to, col));
                break;
            }
            case 8: {
                trace << "\nright click " << row << "," << col;
                auto menu = grid.RightButtonDown(At(row, col));
                if (menu) {
                    const MenuItem& item = (*menu)[pick(static_cast<int>(menu->size()))];
                    if (item.enabled) {
                        trace << " -> " << item.id;
                        grid.ContextMenuCommand(item.id);
                    }
                }
                break;
            }
            case 9:
                locked = !locked;
                trace << "\nlocked " << locked;
                break;
            case 10: {
                const char* clips[] = {"7", "1\t2\n3", "abc", ""};
                view.clipboard = clips[pick(4)];
                const char* keys[] = {"c", "x", "v"};
                const char* k = keys[pick(3)];
                trace << "\nctrl+" << k << " clipboard '" << *view.clipboard << "'";
                grid.KeyPress(KeyEvent::Character(k, true));
                break;
            }
            default:
                if (pick(2) == 0) {
                    trace << "\nfocus lost";
                    grid.EndEdit(KeyEvent{});
                } else {
                    trace << "\nkeyboard arrives";
                    grid.KeyboardFocusArrived();
                }
                break;
        }
    }

    void Check() {
        // A change announced is ended before the step is over, unless it is an edit still open.
        if (const EditSession* e = grid.Edit()) {
            ASSERT_EQ(changing, (CellId{e->row, e->col}));
        } else {
            ASSERT_FALSE(changing.has_value()) << "a change began and never ended";
        }
        ASSERT_EQ(grid.RowCount(), static_cast<int>(values.size()) + 1);
        for (int r = 1; r <= static_cast<int>(values.size()); ++r)
            ASSERT_EQ(grid.GetItemText(r, 1), std::to_string(values[r - 1])) << "row " << r;
        const CellId focus = grid.FocusCell();
        if (focus != CellId{}) {
            ASSERT_FALSE(grid.IsFixed(focus.row, focus.col));
        }
        const CellRange sel = grid.SelectedCellRange();
        if (sel.IsValid()) {
            ASSERT_EQ(sel.minRow, sel.maxRow) << "more than one row selected";
        }
        if (const EditSession* e = grid.Edit()) {
            ASSERT_EQ(e->col, kPointValueColumn);
            ASSERT_TRUE(e->row >= 1 && e->row < grid.RowCount());
            ASSERT_LE(e->selStart, e->selEnd);
            ASSERT_LE(e->selEnd, e->text.size());
            ASSERT_EQ(view.opened - view.closed, 1);
        } else {
            ASSERT_EQ(view.opened, view.closed);
        }
    }

    CellGridModel grid;
    RecordingView view;
    std::vector<int> values;
    bool locked = false;
    std::optional<CellId> changing;
    bool pendingChanged = false;
    std::ostringstream trace;
};

TEST_P(GridSequence, TheGridShowsTheHostsValuesAndAnnouncesEachChangeOnce) {
    std::mt19937 rng(GetParam());
    for (int step = 0; step < 400; ++step) {
        Step(rng);
        Check();
        if (HasFatalFailure() || HasNonfatalFailure()) {
            ADD_FAILURE() << "seed " << GetParam() << ", step " << step << ":" << trace.str();
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GridSequence, ::testing::Range(1u, 41u));

}  // namespace
}  // namespace plakon::grid::test
