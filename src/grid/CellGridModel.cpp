// The grid's cells and structure: wiring to the host, colours, rows and columns,
// and the texts, colours and states of single cells.

#include "grid/CellGridModel.h"

#include <algorithm>
#include <utility>

namespace plakon::grid {

CellGridModel::CellGridModel()
    : textColour_(system_.windowText),
      textBkColour_(system_.window),
      fixedTextColour_(system_.windowText),
      fixedBkColour_(system_.buttonFace) {}

// ---- wiring -------------------------------------------------------------------------------

void CellGridModel::SetNotifyHandler(std::function<void(const GridNotification&)> handler) {
    notify_ = std::move(handler);
}

void CellGridModel::SetMenuCommandHandler(std::function<void(int)> handler) {
    menuCommand_ = std::move(handler);
}

void CellGridModel::SetClickHandler(std::function<void(int, int)> handler) {
    click_ = std::move(handler);
}

void CellGridModel::SetPointEditLock(std::function<bool()> isLocked) {
    isLocked_ = std::move(isLocked);
}

bool CellGridModel::IsPointEditLocked() const {
    return isLocked_ && isLocked_();
}

void CellGridModel::SetContextMenuProvider(
    std::function<std::vector<MenuItem>(const CellGridModel&)> p) {
    menuProvider_ = std::move(p);
}

void CellGridModel::SetListMode(bool on) {
    listMode_ = on;
    Changed();
}

void CellGridModel::Notify(int code, int row, int col, const std::string& text) {
    if (notify_)
        notify_(GridNotification{code, row, col, text});
}

void CellGridModel::Changed() {
    if (redraw_ && view_)
        view_->Invalidate();
}

void CellGridModel::LayoutDirty() {
    ClampScroll();
    if (redraw_) {
        if (view_)
            view_->LayoutChanged();
    } else {
        layoutPending_ = true;
    }
    Changed();
}

// ---- colours ------------------------------------------------------------------------------

void CellGridModel::SetTextColour(Rgb c) {
    textColour_ = c;
    Changed();
}
void CellGridModel::SetTextBkColour(Rgb c) {
    textBkColour_ = c;
    Changed();
}
void CellGridModel::SetFixedTextColour(Rgb c) {
    fixedTextColour_ = c;
    Changed();
}
void CellGridModel::SetFixedBkColour(Rgb c) {
    fixedBkColour_ = c;
    Changed();
}
void CellGridModel::SetGridLineColour(Rgb c) {
    gridLineColour_ = c;
    Changed();
}
void CellGridModel::SetSystemColours(const SystemColours& colours) {
    auto follow = [](Rgb& colour, Rgb oldSystem, Rgb newSystem) {
        if (colour == oldSystem)
            colour = newSystem;
    };
    follow(textColour_, system_.windowText, colours.windowText);
    follow(textBkColour_, system_.window, colours.window);
    follow(fixedTextColour_, system_.windowText, colours.windowText);
    follow(fixedBkColour_, system_.buttonFace, colours.buttonFace);
    system_ = colours;
    Changed();
}

void CellGridModel::SetFont(const GridFont& font) {
    font_ = font;
    Changed();
}

// ---- structure ----------------------------------------------------------------------------

bool CellGridModel::SetRowCount(int rows) {
    if (rows < 0)
        return false;
    if (rows == RowCount())
        return true;
    CancelEditIfRowAffected(rows);
    const int cols = ColumnCount();
    if (rows < RowCount()) {
        rows_.resize(rows);
        rowHeights_.resize(rows);
    } else {
        rows_.reserve(rows);
        while (RowCount() < rows)
            rows_.emplace_back(cols);
        rowHeights_.resize(rows, kDefaultRowHeight);
    }
    fixedRows_ = std::min(fixedRows_, rows);
    LayoutDirty();
    return true;
}

bool CellGridModel::SetColumnCount(int cols) {
    if (cols < 0)
        return false;
    if (cols == ColumnCount())
        return true;
    if (edit_ && edit_->col >= cols)
        CancelEditIfRowAffected(0);
    for (auto& row : rows_)
        row.resize(cols);
    colWidths_.resize(cols, kDefaultColumnWidth);
    fixedCols_ = std::min(fixedCols_, cols);
    LayoutDirty();
    return true;
}

bool CellGridModel::SetFixedRowCount(int rows) {
    if (rows < 0)
        return false;
    if (RowCount() < rows)
        SetRowCount(rows);
    fixedRows_ = rows;
    LayoutDirty();
    return true;
}

bool CellGridModel::SetFixedColumnCount(int cols) {
    if (cols < 0)
        return false;
    if (ColumnCount() < cols)
        SetColumnCount(cols);
    fixedCols_ = cols;
    LayoutDirty();
    return true;
}

bool CellGridModel::SetRowHeight(int row, int height) {
    if (row < 0 || row >= RowCount() || height < 0)
        return false;
    rowHeights_[row] = height;
    LayoutDirty();
    return true;
}

int CellGridModel::RowHeight(int row) const {
    return row >= 0 && row < RowCount() ? rowHeights_[row] : -1;
}

bool CellGridModel::SetColumnWidth(int col, int width) {
    if (col < 0 || col >= ColumnCount() || width < 0)
        return false;
    colWidths_[col] = width;
    LayoutDirty();
    return true;
}

int CellGridModel::ColumnWidth(int col) const {
    return col >= 0 && col < ColumnCount() ? colWidths_[col] : -1;
}

bool CellGridModel::DeleteNonFixedRows() {
    return SetRowCount(fixedRows_);
}

bool CellGridModel::DeleteRow(int row) {
    if (row < 0 || row >= RowCount())
        return false;
    CancelEditIfRowAffected(row);
    rows_.erase(rows_.begin() + row);
    rowHeights_.erase(rowHeights_.begin() + row);
    if (row < fixedRows_)
        --fixedRows_;
    if (focus_.row > row)
        --focus_.row;
    LayoutDirty();
    return true;
}

int CellGridModel::InsertRow(std::string_view heading, int before) {
    if (before < -1 || before > RowCount())
        return -1;
    if (ColumnCount() == 0)
        return -1;
    const int row = before < 0 ? RowCount() : before;
    CancelEditIfRowAffected(row);
    rows_.insert(rows_.begin() + row, std::vector<GridCell>(ColumnCount()));
    rowHeights_.insert(rowHeights_.begin() + row, kDefaultRowHeight);
    rows_[row][0].text = std::string(heading);
    if (before >= 0 && focus_.row >= row)
        ++focus_.row;
    LayoutDirty();
    return row;
}

bool CellGridModel::AutoSizeColumn(int col) {
    if (col < 0 || col >= ColumnCount())
        return false;
    int width = 0;
    for (int r = 0; r < RowCount(); ++r)
        width = std::max(width, Measure(rows_[r][col].text, font_).width);
    colWidths_[col] = width + 2 * kTextMargin;
    LayoutDirty();
    return true;
}

bool CellGridModel::AutoSizeRow(int row) {
    if (row < 0 || row >= RowCount())
        return false;
    int height = 0;
    for (int c = 0; c < ColumnCount(); ++c)
        height = std::max(height, Measure(rows_[row][c].text, font_).height);
    rowHeights_[row] = height + 2 * kTextMargin;
    LayoutDirty();
    return true;
}

void CellGridModel::CancelEditIfRowAffected(int firstRow) {
    if (edit_ && edit_->row >= firstRow) {
        edit_.reset();
        if (view_)
            view_->EditClosed();
    }
}

// ---- cells --------------------------------------------------------------------------------

const GridCell* CellGridModel::Cell(int row, int col) const {
    return IsValid(row, col) ? &rows_[row][col] : nullptr;
}

GridCell* CellGridModel::MutableCell(int row, int col) {
    return IsValid(row, col) ? &rows_[row][col] : nullptr;
}

bool CellGridModel::SetItemText(int row, int col, std::string_view text) {
    GridCell* cell = MutableCell(row, col);
    if (!cell)
        return false;
    cell->text.assign(text);
    Changed();
    return true;
}

std::string CellGridModel::GetItemText(int row, int col) const {
    const GridCell* cell = Cell(row, col);
    return cell ? cell->text : std::string();
}

bool CellGridModel::SetItemFgColour(int row, int col, Rgb colour) {
    GridCell* cell = MutableCell(row, col);
    if (!cell)
        return false;
    cell->fgColour = colour;
    Changed();
    return true;
}

bool CellGridModel::SetItemBkColour(int row, int col, Rgb colour) {
    GridCell* cell = MutableCell(row, col);
    if (!cell)
        return false;
    cell->bkColour = colour;
    Changed();
    return true;
}

bool CellGridModel::SetItemFormat(int row, int col, unsigned format) {
    GridCell* cell = MutableCell(row, col);
    if (!cell)
        return false;
    cell->format = format;
    Changed();
    return true;
}

bool CellGridModel::SetItemState(int row, int col, unsigned state) {
    GridCell* cell = MutableCell(row, col);
    if (!cell)
        return false;
    cell->state = state & ~kStateFocused;
    Changed();
    return true;
}

unsigned CellGridModel::GetItemState(int row, int col) const {
    const GridCell* cell = Cell(row, col);
    if (!cell)
        return 0;
    unsigned state = cell->state;
    if (FocusCell() == CellId{row, col})
        state |= kStateFocused;
    return state;
}

bool CellGridModel::SetModified(int row, int col, bool modified) {
    GridCell* cell = MutableCell(row, col);
    if (!cell)
        return false;
    if (modified)
        cell->state |= kStateModified;
    else
        cell->state &= ~kStateModified;
    return true;
}

bool CellGridModel::IsModified(int row, int col) const {
    return (GetItemState(row, col) & kStateModified) != 0;
}

bool CellGridModel::IsCellEditable(int row, int col) const {
    const GridCell* cell = Cell(row, col);
    return editable_ && cell && !IsFixed(row, col) && !(cell->state & kStateReadOnly);
}

bool CellGridModel::IsCellUserChangeable(int row, int col) const {
    return IsCellEditable(row, col) && (userEditColumn_ < 0 || col == userEditColumn_) &&
           !IsPointEditLocked();
}

// A change the user makes without the edit window (Delete, cut, paste): announced with
// -175, stored, marked modified and reported with -176.
void CellGridModel::ChangeCellByUser(int row, int col, std::string_view text) {
    Notify(kNotifyBeginEdit, row, col, GetItemText(row, col));
    GridCell* cell = MutableCell(row, col);
    if (!cell)
        return;
    cell->text.assign(text);
    cell->state |= kStateModified;
    Changed();
    Notify(kNotifyEndEdit, row, col, std::string(text));
}

}  // namespace plakon::grid
