// Keys with the grid focused: moving the focus, starting edits, Delete and the
// clipboard shortcuts.

#include <algorithm>

#include "grid/CellGridModel.h"

namespace plakon::grid {

// ---- keys ---------------------------------------------------------------------------------

bool CellGridModel::IsNavigationKey(Key k) const {
    switch (k) {
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Down:
        case Key::PageUp:
        case Key::PageDown:
        case Key::Home:
        case Key::End:
            return true;
        default:
            return false;
    }
}

// Where a Tab or navigation key moves the focus from the focus cell. Scrolls for Page
// Up/Down, Home and End. False when the key is no move or there is no focus cell.
bool CellGridModel::NavigationTarget(const KeyEvent& key, CellId& target) {
    const CellId focus = FocusCell();
    if (focus == CellId{})
        return false;
    const int lastRow = RowCount() - 1;
    const int lastCol = ColumnCount() - 1;
    target = focus;
    switch (key.key) {
        case Key::Tab:
            if (!key.shift) {
                if (focus.col < lastCol)
                    ++target.col;
                else if (focus.row < lastRow)
                    target = {focus.row + 1, fixedCols_};
            } else {
                if (focus.col > fixedCols_)
                    --target.col;
                else if (focus.row > fixedRows_)
                    target = {focus.row - 1, lastCol};
            }
            return true;
        case Key::Left:
            target.col = std::max(focus.col - 1, fixedCols_);
            return true;
        case Key::Right:
            target.col = std::min(focus.col + 1, lastCol);
            return true;
        case Key::Up:
            target.row = std::max(focus.row - 1, fixedRows_);
            return true;
        case Key::Down:
            target.row = std::min(focus.row + 1, lastRow);
            return true;
        case Key::PageDown:
        case Key::PageUp: {
            const bool down = key.key == Key::PageDown;
            const int before = topRow_;
            ScrollRows(down ? VisibleRowCount() : -VisibleRowCount());
            const int scrolled = topRow_ - before;
            if (scrolled != 0)
                target.row = std::clamp(focus.row + scrolled, fixedRows_, lastRow);
            else
                target.row = down ? lastRow : fixedRows_;
            return true;
        }
        case Key::Home:
            SetScrollPosition(fixedRows_, leftCol_);
            target.row = fixedRows_;
            return true;
        case Key::End:
            SetScrollPosition(MaxTopRow(), leftCol_);
            target.row = lastRow;
            return true;
        default:
            return false;
    }
}

void CellGridModel::MoveFocusByKey(CellId target, bool shift) {
    SetFocusCell(target);
    if (FocusCell() != target)
        return;  // a handler moved it elsewhere
    const MouseMode saved = mode_;
    mode_ = MouseMode::Nothing;
    if (!shift) {
        selStart_ = target;
        keptSelection_.clear();
    }
    ExtendSelectionTo(target);
    mode_ = saved;
    EnsureVisible(target.row, target.col);
    Changed();
}

void CellGridModel::KeyboardFocusArrived() {
    const CellId focus = FocusCell();
    if (focus != CellId{}) {
        EnsureVisible(focus.row, focus.col);
        return;
    }
    if (RowCount() <= fixedRows_ || ColumnCount() <= fixedCols_)
        return;
    const int col = userEditColumn_ >= fixedCols_ && userEditColumn_ < ColumnCount()
                        ? userEditColumn_
                        : fixedCols_;
    MoveFocusByKey({fixedRows_, col}, false);
}

bool CellGridModel::KeyPress(const KeyEvent& key) {
    if (edit_)
        return EditKey(key);
    if (key.key == Key::Char && key.ctrl) {
        if (key.text == "a" || key.text == "A") {
            SelectAllCells();
        } else if (key.text == "c" || key.text == "C") {
            Copy();
        } else if (key.text == "x" || key.text == "X") {
            Cut();
        } else if (key.text == "v" || key.text == "V") {
            Paste();
        } else {
            return false;
        }
        return true;
    }
    if (key.key == Key::Tab && (!handleTab_ || key.ctrl))
        return false;
    const CellId focus = FocusCell();
    if (focus == CellId{})
        return false;
    switch (key.key) {
        case Key::Delete:
            if (IsCellUserChangeable(focus.row, focus.col))
                ChangeCellByUser(focus.row, focus.col, "");
            return true;
        case Key::Char:
        case Key::Enter:
        case Key::Backspace:
            if (key.key == Key::Char) {
                const auto c = key.text.empty() ? 0 : static_cast<unsigned char>(key.text[0]);
                if (c < 0x20 || c == 0x7F)
                    return false;  // control characters start nothing
            }
            if (mode_ == MouseMode::Nothing || mode_ == MouseMode::OverColumnDivider ||
                mode_ == MouseMode::OverRowDivider)
                StartEdit(focus.row, focus.col, key);
            return true;
        case Key::Escape:
        case Key::None:
            return false;
        default:
            break;
    }
    CellId target;
    if (!NavigationTarget(key, target))
        return false;
    // Tab in the last cell and Shift+Tab in the first have nowhere to go inside: the key is
    // left to the window, which moves on to the next or the previous control.
    if (key.key == Key::Tab && target == focus)
        return false;
    if (target != focus || IsNavigationKey(key.key))
        MoveFocusByKey(target, key.shift);
    return true;
}

}  // namespace plakon::grid
