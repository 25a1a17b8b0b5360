// The mouse: selecting, sizing columns and rows, auto-scrolling, the context menu
// and the wheel.

#include <algorithm>

#include "grid/CellGridModel.h"

namespace plakon::grid {

// ---- mouse --------------------------------------------------------------------------------

void CellGridModel::LeftButtonDown(const MouseEvent& e) {
    lastMouse_ = e;
    if (columnResize_) {
        const int col = ColumnDividerAt(e.x, e.y);
        if (col >= 0) {
            mode_ = MouseMode::SizingColumn;
            sizingIndex_ = col;
            sizingPos_ = e.x;
            Changed();
            return;
        }
    }
    if (rowResize_) {
        const int row = RowDividerAt(e.x, e.y);
        if (row >= 0) {
            mode_ = MouseMode::SizingRow;
            sizingIndex_ = row;
            sizingPos_ = e.y;
            Changed();
            return;
        }
    }

    const CellId cell = CellFromPoint(e.x, e.y);
    if (cell == CellId{})
        return;
    pressCell_ = cell;
    const CellId focus = FocusCell();
    selStart_ = (e.shift && focus != CellId{}) ? focus : cell;
    if (cell == focus) {
        mode_ = MouseMode::PrepareEdit;
        return;
    }

    const bool fixedRow = cell.row < fixedRows_;
    const bool fixedCol = cell.col < fixedCols_;
    if (fixedRow && listMode_) {
        // A header of a list does nothing: its rows are not sorted by hand.
        mode_ = MouseMode::Nothing;
        return;
    }

    CellId target{fixedRow ? (focus.row >= 0 ? focus.row : topRow_) : cell.row,
                  fixedCol ? (focus.col >= 0 ? focus.col : leftCol_) : cell.col};
    if (IsValidFocus(target))
        SetFocusCell(target);

    if (e.ctrl)
        keptSelection_ = SelectedCells();
    else
        keptSelection_.clear();

    if (fixedRow && fixedCol) {
        mode_ = MouseMode::SelectAll;
    } else if (fixedRow) {
        mode_ = MouseMode::SelectColumn;
        if (!e.shift)
            selStart_ = {fixedRows_, cell.col};
    } else if (fixedCol) {
        mode_ = MouseMode::SelectRow;
        if (!e.shift)
            selStart_ = {cell.row, fixedCols_};
    } else {
        mode_ = listMode_ ? MouseMode::SelectRow : MouseMode::SelectCells;
    }
    ExtendSelectionTo(cell);
    if (view_)
        view_->AutoScrollTimer(true);
}

void CellGridModel::MouseMove(const MouseEvent& e, bool leftHeld) {
    lastMouse_ = e;
    if (!leftHeld) {
        MouseMode hover = MouseMode::Nothing;
        if (columnResize_ && ColumnDividerAt(e.x, e.y) >= 0)
            hover = MouseMode::OverColumnDivider;
        else if (rowResize_ && RowDividerAt(e.x, e.y) >= 0)
            hover = MouseMode::OverRowDivider;
        if (mode_ == MouseMode::Nothing || mode_ == MouseMode::OverColumnDivider ||
            mode_ == MouseMode::OverRowDivider)
            mode_ = hover;
        return;
    }
    switch (mode_) {
        case MouseMode::SizingColumn:
            sizingPos_ = e.x;
            Changed();
            break;
        case MouseMode::SizingRow:
            sizingPos_ = e.y;
            Changed();
            break;
        case MouseMode::SelectAll:
        case MouseMode::SelectColumn:
        case MouseMode::SelectRow:
        case MouseMode::SelectCells: {
            const CellId cell = CellFromPoint(e.x, e.y);
            if (cell == CellId{})
                break;
            const CellId target{std::max(cell.row, fixedRows_), std::max(cell.col, fixedCols_)};
            if (mode_ != MouseMode::SelectAll && IsValidFocus(target))
                SetFocusCell(target);
            ExtendSelectionTo(target);
            break;
        }
        default:
            break;
    }
}

void CellGridModel::AutoScrollTick() {
    if (mode_ != MouseMode::SelectAll && mode_ != MouseMode::SelectColumn &&
        mode_ != MouseMode::SelectRow && mode_ != MouseMode::SelectCells)
        return;
    const MouseEvent e = lastMouse_;
    CellId edge = CellFromPoint(std::clamp(e.x, FixedColumnsWidth(), std::max(viewWidth_ - 1, 0)),
                                std::clamp(e.y, FixedRowsHeight(), std::max(viewHeight_ - 1, 0)));
    bool scrolled = false;
    if (e.y >= viewHeight_ && topRow_ < MaxTopRow()) {
        ScrollRows(1);
        edge.row = std::min(topRow_ + VisibleRowCount() - 1, RowCount() - 1);
        scrolled = true;
    } else if (e.y < FixedRowsHeight() && topRow_ > fixedRows_) {
        ScrollRows(-1);
        edge.row = topRow_;
        scrolled = true;
    }
    if (e.x >= viewWidth_ && leftCol_ < MaxLeftColumn()) {
        ScrollColumns(1);
        edge.col = std::min(leftCol_ + VisibleColumnCount() - 1, ColumnCount() - 1);
        scrolled = true;
    } else if (e.x < FixedColumnsWidth() && leftCol_ > fixedCols_) {
        ScrollColumns(-1);
        edge.col = leftCol_;
        scrolled = true;
    }
    if (!scrolled || !IsValid(edge.row, edge.col))
        return;
    if (mode_ != MouseMode::SelectAll && IsValidFocus(edge))
        SetFocusCell(edge);
    ExtendSelectionTo(edge);
}

void CellGridModel::LeftButtonUp(const MouseEvent& e) {
    lastMouse_ = e;
    if (view_)
        view_->AutoScrollTimer(false);
    const MouseMode mode = mode_;
    mode_ = MouseMode::Nothing;
    switch (mode) {
        case MouseMode::PrepareEdit: {
            const CellId focus = FocusCell();
            if (focus != CellId{})
                StartEdit(focus.row, focus.col, KeyEvent{});
            break;
        }
        case MouseMode::SizingColumn:
            if (sizingIndex_ >= 0 && sizingIndex_ < ColumnCount())
                SetColumnWidth(sizingIndex_, std::max(0, e.x - ColumnLeft(sizingIndex_)));
            break;
        case MouseMode::SizingRow:
            if (sizingIndex_ >= 0 && sizingIndex_ < RowCount())
                SetRowHeight(sizingIndex_, std::max(0, e.y - RowTop(sizingIndex_)));
            break;
        default:
            break;
    }
    sizingIndex_ = -1;
    Changed();
    const CellId press = pressCell_;
    pressCell_ = {};
    if (IsValid(press.row, press.col) && click_)
        click_(press.row, press.col);
}

void CellGridModel::LeftDoubleClick(const MouseEvent& e) {
    lastMouse_ = e;
    if (edit_)
        return;
    if (columnResize_) {
        const int col = ColumnDividerAt(e.x, e.y);
        if (col >= 0) {
            AutoSizeColumn(col);
            return;
        }
    }
    if (rowResize_) {
        const int row = RowDividerAt(e.x, e.y);
        if (row >= 0) {
            AutoSizeRow(row);
            return;
        }
    }
    const CellId cell = CellFromPoint(e.x, e.y);
    if (cell == CellId{} || IsFixed(cell.row, cell.col))
        return;
    const CellId focus = FocusCell();
    if (focus != CellId{})
        StartEdit(focus.row, focus.col, KeyEvent{});
}

std::optional<std::vector<MenuItem>> CellGridModel::RightButtonDown(const MouseEvent& e) {
    lastMouse_ = e;
    if (IsPointEditLocked() || !menuProvider_)
        return std::nullopt;
    // The row clicked becomes the current row first, as in every list: the menu's commands
    // act on the row the user pointed at, not on one selected earlier.
    const CellId cell = CellFromPoint(e.x, e.y);
    if (cell != CellId{} && cell.row >= fixedRows_ && cell.row != FocusCell().row) {
        const CellId focus = FocusCell();
        const int col = focus.col >= fixedCols_ ? focus.col : std::max(cell.col, fixedCols_);
        ClearSelection();
        SelectRange({cell.row, 0, cell.row, ColumnCount() - 1});
        SetFocusCell(cell.row, col);
    }
    auto items = menuProvider_(*this);
    if (items.empty())
        return std::nullopt;
    return items;
}

void CellGridModel::ContextMenuCommand(int commandId) {
    if (menuCommand_)
        menuCommand_(commandId);
}

void CellGridModel::Wheel(int delta) {
    wheelRemainder_ += delta;
    const int notches = wheelRemainder_ / kWheelDeltaPerNotch;
    wheelRemainder_ %= kWheelDeltaPerNotch;
    if (notches == 0)
        return;
    if (wheelRows_ == -1)
        ScrollRows(-notches * VisibleRowCount());
    else
        ScrollRows(-notches * wheelRows_);
}

CursorShape CellGridModel::Cursor() const {
    switch (mode_) {
        case MouseMode::OverColumnDivider:
        case MouseMode::SizingColumn:
            return CursorShape::SizeColumn;
        case MouseMode::OverRowDivider:
        case MouseMode::SizingRow:
            return CursorShape::SizeRow;
        default:
            return CursorShape::Arrow;
    }
}

std::optional<SizingGuide> CellGridModel::Sizing() const {
    if (mode_ == MouseMode::SizingColumn)
        return SizingGuide{true, sizingPos_};
    if (mode_ == MouseMode::SizingRow)
        return SizingGuide{false, sizingPos_};
    return std::nullopt;
}

}  // namespace plakon::grid
