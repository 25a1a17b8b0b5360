// The focus cell and the selected cells.

#include <algorithm>

#include "grid/CellGridModel.h"

namespace plakon::grid {

// ---- focus and selection ------------------------------------------------------------------

bool CellGridModel::IsValidFocus(CellId c) const {
    return IsValid(c.row, c.col) && !IsFixed(c.row, c.col);
}

CellId CellGridModel::FocusCell() const {
    return IsValidFocus(focus_) ? focus_ : CellId{};
}

bool CellGridModel::SetFocusCell(int row, int col) {
    const CellId target{row, col};
    if (target != CellId{} && !IsValidFocus(target))
        return false;
    const CellId old = FocusCell();
    if (old == target)
        return true;
    focus_ = target;
    if (old != CellId{})
        Notify(kNotifyFocusChanging, old.row, old.col, GetItemText(old.row, old.col));
    Changed();
    if (target != CellId{} && focus_ == target)
        Notify(kNotifyFocusChanged, row, col, GetItemText(row, col));
    return true;
}

void CellGridModel::ClearSelectionBits() {
    for (auto& row : rows_)
        for (auto& cell : row)
            cell.state &= ~kStateSelected;
}

void CellGridModel::SelectCells(const CellRange& range) {
    for (int r = std::max(range.minRow, 0); r <= range.maxRow && r < RowCount(); ++r)
        for (int c = std::max(range.minCol, 0); c <= range.maxCol && c < ColumnCount(); ++c)
            rows_[r][c].state |= kStateSelected;
}

bool CellGridModel::SelectRange(const CellRange& range) {
    if (!range.IsValid() || !IsValid(range.maxRow, range.maxCol))
        return false;
    ClearSelectionBits();
    SelectCells(range);
    selStart_ = {range.minRow, range.minCol};
    Changed();
    return true;
}

void CellGridModel::SelectAllCells() {
    ClearSelectionBits();
    SelectCells({fixedRows_, fixedCols_, RowCount() - 1, ColumnCount() - 1});
    Changed();
}

void CellGridModel::ClearSelection() {
    ClearSelectionBits();
    Changed();
}

bool CellGridModel::IsCellSelected(int row, int col) const {
    const GridCell* cell = Cell(row, col);
    return cell && (cell->state & kStateSelected);
}

int CellGridModel::SelectedCount() const {
    int n = 0;
    for (const auto& row : rows_)
        for (const auto& cell : row)
            n += (cell.state & kStateSelected) ? 1 : 0;
    return n;
}

std::vector<CellId> CellGridModel::SelectedCells() const {
    std::vector<CellId> cells;
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < ColumnCount(); ++c)
            if (rows_[r][c].state & kStateSelected)
                cells.push_back({r, c});
    return cells;
}

CellRange CellGridModel::SelectedCellRange() const {
    CellRange range{RowCount(), ColumnCount(), -1, -1};
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < ColumnCount(); ++c)
            if (rows_[r][c].state & kStateSelected) {
                range.minRow = std::min(range.minRow, r);
                range.minCol = std::min(range.minCol, c);
                range.maxRow = std::max(range.maxRow, r);
                range.maxCol = std::max(range.maxCol, c);
            }
    return range.IsValid() ? range : CellRange{};
}

// The selection from the selection start to `end`, in the shape of the current mouse
// mode (or of the key navigation: rows in list mode, else cells), added to the selection
// that a Ctrl press kept.
void CellGridModel::ExtendSelectionTo(CellId end) {
    const int lastRow = RowCount() - 1;
    const int lastCol = ColumnCount() - 1;
    CellId start = selStart_;
    if (start.row < 0 || start.col < 0)
        start = end;
    CellRange range;
    auto rowsBetween = [&](int a, int b) {
        if (singleRowSelection_)
            a = b;
        return CellRange{std::min(a, b), fixedCols_, std::max(a, b), lastCol};
    };
    switch (mode_) {
        case MouseMode::SelectAll:
            range = {fixedRows_, fixedCols_, lastRow, lastCol};
            break;
        case MouseMode::SelectColumn:
            range = {fixedRows_, std::min(start.col, end.col), lastRow,
                     std::max(start.col, end.col)};
            break;
        case MouseMode::SelectRow:
            range = rowsBetween(start.row, end.row);
            break;
        case MouseMode::SelectCells:
            range = {std::min(start.row, end.row), std::min(start.col, end.col),
                     std::max(start.row, end.row), std::max(start.col, end.col)};
            break;
        default:
            range = listMode_
                        ? rowsBetween(start.row, end.row)
                        : CellRange{std::min(start.row, end.row), std::min(start.col, end.col),
                                    std::max(start.row, end.row), std::max(start.col, end.col)};
            break;
    }
    range.minRow = std::max(range.minRow, fixedRows_);
    range.minCol = std::max(range.minCol, fixedCols_);
    ClearSelectionBits();
    if (!(listMode_ && singleRowSelection_))
        for (CellId c : keptSelection_)
            if (IsValid(c.row, c.col))
                rows_[c.row][c.col].state |= kStateSelected;
    SelectCells(range);
    Changed();
}

}  // namespace plakon::grid
