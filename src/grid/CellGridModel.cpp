#include "grid/CellGridModel.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace plakon::grid {

namespace {

bool IsContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Byte length of the text without its last UTF-8 character.
std::size_t WithoutLastCharacter(const std::string& s) {
    if (s.empty())
        return 0;
    std::size_t i = s.size() - 1;
    while (i > 0 && IsContinuationByte(static_cast<unsigned char>(s[i])))
        --i;
    return i;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

std::optional<double> AsNumber(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0')
        return std::nullopt;
    return v;
}

}  // namespace

TextSize CellGridView::MeasureText(const std::string& text, const GridFont& /*font*/) const {
    int width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
            width += 7;
        else if (!IsContinuationByte(c))
            width += 13;
    }
    return {width, 16};
}

std::vector<std::vector<std::string>> ParsePasteText(std::string_view text) {
    std::vector<std::vector<std::string>> lines;
    while (true) {
        std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        std::vector<std::string> fields;
        std::size_t pos = 0;
        while (pos < line.size()) {
            std::size_t sep = line.find_first_of("\t,\n", pos);
            if (sep == std::string_view::npos)
                sep = line.size();
            if (sep > pos)
                fields.emplace_back(Trim(line.substr(pos, sep - pos)));
            pos = sep + 1;
        }
        lines.push_back(std::move(fields));
        if (lf == std::string_view::npos)
            break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

CellGridModel::CellGridModel()
    : textColour_(system_.windowText),
      textBkColour_(system_.window),
      fixedTextColour_(system_.windowText),
      fixedBkColour_(system_.buttonFace),
      outsideColour_(system_.buttonShadow) {}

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
void CellGridModel::SetOutsideColour(Rgb c) {
    outsideColour_ = c;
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
    follow(outsideColour_, system_.buttonShadow, colours.buttonShadow);
    system_ = colours;
    Changed();
}

void CellGridModel::SetFont(const GridFont& font) {
    font_ = font;
    Changed();
}

const GridFont& CellGridModel::CellFont(int row, int col) const {
    const CCell* cell = Cell(row, col);
    return cell && cell->font ? *cell->font : font_;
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
    rows_.insert(rows_.begin() + row, std::vector<CCell>(ColumnCount()));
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
        width = std::max(width, Measure(rows_[r][col].text, CellFont(r, col)).width);
    colWidths_[col] = width + 2 * kTextMargin;
    LayoutDirty();
    return true;
}

bool CellGridModel::AutoSizeRow(int row) {
    if (row < 0 || row >= RowCount())
        return false;
    int height = 0;
    for (int c = 0; c < ColumnCount(); ++c)
        height = std::max(height, Measure(rows_[row][c].text, CellFont(row, c)).height);
    rowHeights_[row] = height + 2 * kTextMargin;
    LayoutDirty();
    return true;
}

void CellGridModel::AutoSizeColumns() {
    for (int c = 0; c < ColumnCount(); ++c)
        AutoSizeColumn(c);
}

bool CellGridModel::SortByColumn(int col, bool ascending) {
    if (col < 0 || col >= ColumnCount())
        return false;
    CancelEditIfRowAffected(fixedRows_);
    std::vector<int> order(RowCount() - fixedRows_);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = fixedRows_ + static_cast<int>(i);
    auto less = [&](int a, int b) {
        const std::string& ta = rows_[a][col].text;
        const std::string& tb = rows_[b][col].text;
        auto na = AsNumber(ta);
        auto nb = AsNumber(tb);
        if (na && nb)
            return ascending ? *na < *nb : *nb < *na;
        return ascending ? ta < tb : tb < ta;
    };
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<std::vector<CCell>> sorted;
    std::vector<int> heights;
    sorted.reserve(order.size());
    heights.reserve(order.size());
    for (int r : order) {
        sorted.push_back(std::move(rows_[r]));
        heights.push_back(rowHeights_[r]);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        rows_[fixedRows_ + i] = std::move(sorted[i]);
        rowHeights_[fixedRows_ + i] = heights[i];
    }
    sortColumn_ = col;
    sortAscending_ = ascending;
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

const CCell* CellGridModel::Cell(int row, int col) const {
    return IsValid(row, col) ? &rows_[row][col] : nullptr;
}

CCell* CellGridModel::MutableCell(int row, int col) {
    return IsValid(row, col) ? &rows_[row][col] : nullptr;
}

bool CellGridModel::SetItem(const GridItem& item) {
    CCell* cell = MutableCell(item.row, item.col);
    if (!cell)
        return false;
    if (item.mask & kItemText)
        cell->text = item.text;
    if (item.mask & kItemImage)
        cell->image = item.image;
    if (item.mask & kItemParam)
        cell->userValue = item.param;
    if (item.mask & kItemState)
        cell->state = item.state & ~kStateFocused;
    if (item.mask & kItemBkColour)
        cell->bkColour = item.bkColour;
    if (item.mask & kItemFgColour)
        cell->fgColour = item.fgColour;
    if (item.mask & kItemFormat)
        cell->format = item.format;
    if (item.mask & kItemFont)
        cell->font = item.font;
    Changed();
    return true;
}

bool CellGridModel::GetItem(GridItem& item) const {
    const CCell* cell = Cell(item.row, item.col);
    if (!cell)
        return false;
    if (item.mask & kItemText)
        item.text = cell->text;
    if (item.mask & kItemImage)
        item.image = cell->image;
    if (item.mask & kItemParam)
        item.param = cell->userValue;
    if (item.mask & kItemState)
        item.state = GetItemState(item.row, item.col);
    if (item.mask & kItemBkColour)
        item.bkColour = cell->bkColour;
    if (item.mask & kItemFgColour)
        item.fgColour = cell->fgColour;
    if (item.mask & kItemFormat)
        item.format = cell->format;
    if (item.mask & kItemFont)
        item.font = cell->font;
    return true;
}

bool CellGridModel::SetItemText(int row, int col, std::string_view text) {
    CCell* cell = MutableCell(row, col);
    if (!cell)
        return false;
    cell->text.assign(text);
    Changed();
    return true;
}

std::string CellGridModel::GetItemText(int row, int col) const {
    const CCell* cell = Cell(row, col);
    return cell ? cell->text : std::string();
}

bool CellGridModel::SetItemFgColour(int row, int col, Rgb colour) {
    CCell* cell = MutableCell(row, col);
    if (!cell)
        return false;
    cell->fgColour = colour;
    Changed();
    return true;
}

bool CellGridModel::SetItemBkColour(int row, int col, Rgb colour) {
    CCell* cell = MutableCell(row, col);
    if (!cell)
        return false;
    cell->bkColour = colour;
    Changed();
    return true;
}

bool CellGridModel::SetItemFormat(int row, int col, unsigned format) {
    CCell* cell = MutableCell(row, col);
    if (!cell)
        return false;
    cell->format = format;
    Changed();
    return true;
}

bool CellGridModel::SetItemState(int row, int col, unsigned state) {
    CCell* cell = MutableCell(row, col);
    if (!cell)
        return false;
    cell->state = state & ~kStateFocused;
    Changed();
    return true;
}

unsigned CellGridModel::GetItemState(int row, int col) const {
    const CCell* cell = Cell(row, col);
    if (!cell)
        return 0;
    unsigned state = cell->state;
    if (FocusCell() == CellId{row, col})
        state |= kStateFocused;
    return state;
}

bool CellGridModel::SetItemData(int row, int col, std::int64_t value) {
    CCell* cell = MutableCell(row, col);
    if (!cell)
        return false;
    cell->userValue = value;
    return true;
}

std::int64_t CellGridModel::GetItemData(int row, int col) const {
    const CCell* cell = Cell(row, col);
    return cell ? cell->userValue : 0;
}

bool CellGridModel::SetModified(int row, int col, bool modified) {
    CCell* cell = MutableCell(row, col);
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
    const CCell* cell = Cell(row, col);
    return editable_ && cell && !IsFixed(row, col) && !(cell->state & kStateReadOnly);
}

bool CellGridModel::IsCellUserChangeable(int row, int col) const {
    return IsCellEditable(row, col) && (userEditColumn_ < 0 || col == userEditColumn_) &&
           !IsPointEditLocked();
}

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
    const CCell* cell = Cell(row, col);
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

// ---- geometry -----------------------------------------------------------------------------

void CellGridModel::SetViewportSize(int width, int height) {
    viewWidth_ = std::max(width, 0);
    viewHeight_ = std::max(height, 0);
    LayoutDirty();
}

int CellGridModel::FixedRowsHeight() const {
    int h = 0;
    for (int r = 0; r < fixedRows_; ++r)
        h += rowHeights_[r];
    return h;
}

int CellGridModel::FixedColumnsWidth() const {
    int w = 0;
    for (int c = 0; c < fixedCols_; ++c)
        w += colWidths_[c];
    return w;
}

CellId CellGridModel::TopLeftNonFixedCell() const {
    if (topRow_ >= RowCount() || leftCol_ >= ColumnCount())
        return {};
    return {topRow_, leftCol_};
}

int CellGridModel::MaxTopRow() const {
    const int avail = viewHeight_ - FixedRowsHeight();
    int top = RowCount();
    int sum = 0;
    while (top > fixedRows_ && sum + rowHeights_[top - 1] <= avail)
        sum += rowHeights_[--top];
    if (top == RowCount())
        top = RowCount() - 1;  // not even the last row fits
    return std::max(top, fixedRows_);
}

int CellGridModel::MaxLeftColumn() const {
    const int avail = viewWidth_ - FixedColumnsWidth();
    int left = ColumnCount();
    int sum = 0;
    while (left > fixedCols_ && sum + colWidths_[left - 1] <= avail)
        sum += colWidths_[--left];
    if (left == ColumnCount())
        left = ColumnCount() - 1;
    return std::max(left, fixedCols_);
}

int CellGridModel::VisibleRowCount() const {
    const int avail = viewHeight_ - FixedRowsHeight();
    int n = 0;
    int sum = 0;
    for (int r = topRow_; r < RowCount() && sum + rowHeights_[r] <= avail; ++r, ++n)
        sum += rowHeights_[r];
    return std::max(n, 1);
}

int CellGridModel::VisibleColumnCount() const {
    const int avail = viewWidth_ - FixedColumnsWidth();
    int n = 0;
    int sum = 0;
    for (int c = leftCol_; c < ColumnCount() && sum + colWidths_[c] <= avail; ++c, ++n)
        sum += colWidths_[c];
    return std::max(n, 1);
}

void CellGridModel::ClampScroll() {
    topRow_ = std::clamp(topRow_, fixedRows_, MaxTopRow());
    leftCol_ = std::clamp(leftCol_, fixedCols_, MaxLeftColumn());
}

bool CellGridModel::SetScrollPosition(int topRow, int leftCol) {
    const int oldTop = topRow_;
    const int oldLeft = leftCol_;
    topRow_ = topRow;
    leftCol_ = leftCol;
    ClampScroll();
    if (topRow_ != oldTop || leftCol_ != oldLeft)
        LayoutDirty();
    return true;
}

void CellGridModel::ScrollRows(int delta) {
    SetScrollPosition(topRow_ + delta, leftCol_);
}

void CellGridModel::ScrollColumns(int delta) {
    SetScrollPosition(topRow_, leftCol_ + delta);
}

bool CellGridModel::EnsureVisible(int row, int col) {
    if (!IsValid(row, col))
        return false;
    int top = topRow_;
    int left = leftCol_;
    if (row >= fixedRows_) {
        const int avail = viewHeight_ - FixedRowsHeight();
        if (row < top) {
            top = row;
        } else {
            int sum = 0;
            for (int r = top; r <= row; ++r)
                sum += rowHeights_[r];
            while (sum > avail && top < row)
                sum -= rowHeights_[top++];
        }
    }
    if (col >= fixedCols_) {
        const int avail = viewWidth_ - FixedColumnsWidth();
        if (col < left) {
            left = col;
        } else {
            int sum = 0;
            for (int c = left; c <= col; ++c)
                sum += colWidths_[c];
            while (sum > avail && left < col)
                sum -= colWidths_[left++];
        }
    }
    return SetScrollPosition(top, left);
}

int CellGridModel::RowTop(int row) const {
    if (row < fixedRows_) {
        int y = 0;
        for (int r = 0; r < row; ++r)
            y += rowHeights_[r];
        return y;
    }
    int y = FixedRowsHeight();
    if (row >= topRow_)
        for (int r = topRow_; r < row; ++r)
            y += rowHeights_[r];
    else
        for (int r = row; r < topRow_; ++r)
            y -= rowHeights_[r];
    return y;
}

int CellGridModel::ColumnLeft(int col) const {
    if (col < fixedCols_) {
        int x = 0;
        for (int c = 0; c < col; ++c)
            x += colWidths_[c];
        return x;
    }
    int x = FixedColumnsWidth();
    if (col >= leftCol_)
        for (int c = leftCol_; c < col; ++c)
            x += colWidths_[c];
    else
        for (int c = col; c < leftCol_; ++c)
            x -= colWidths_[c];
    return x;
}

std::optional<Rect> CellGridModel::CellRect(int row, int col) const {
    if (!IsValid(row, col))
        return std::nullopt;
    return Rect{ColumnLeft(col), RowTop(row), colWidths_[col], rowHeights_[row]};
}

bool CellGridModel::IsCellVisible(int row, int col) const {
    auto rect = CellRect(row, col);
    if (!rect || rect->width <= 0 || rect->height <= 0)
        return false;
    const int minY = row < fixedRows_ ? 0 : FixedRowsHeight();
    const int minX = col < fixedCols_ ? 0 : FixedColumnsWidth();
    return rect->Bottom() > minY && rect->y < viewHeight_ && rect->Right() > minX &&
           rect->x < viewWidth_;
}

CellId CellGridModel::CellFromPoint(int x, int y) const {
    if (x < 0 || y < 0 || x >= viewWidth_ || y >= viewHeight_)
        return {};
    int row = -1;
    int pos = 0;
    for (int r = 0; r < fixedRows_; ++r) {
        if (y < pos + rowHeights_[r]) {
            row = r;
            break;
        }
        pos += rowHeights_[r];
    }
    if (row < 0)
        for (int r = topRow_; r < RowCount(); ++r) {
            if (y < pos + rowHeights_[r]) {
                row = r;
                break;
            }
            pos += rowHeights_[r];
        }
    int col = -1;
    pos = 0;
    for (int c = 0; c < fixedCols_; ++c) {
        if (x < pos + colWidths_[c]) {
            col = c;
            break;
        }
        pos += colWidths_[c];
    }
    if (col < 0)
        for (int c = leftCol_; c < ColumnCount(); ++c) {
            if (x < pos + colWidths_[c]) {
                col = c;
                break;
            }
            pos += colWidths_[c];
        }
    if (row < 0 || col < 0)
        return {};
    return {row, col};
}

int CellGridModel::TotalWidth() const {
    int w = FixedColumnsWidth();
    for (int c = leftCol_; c < ColumnCount(); ++c)
        w += colWidths_[c];
    return w;
}

// The column whose right edge lies within the capture range of x, in the fixed rows.
int CellGridModel::ColumnDividerAt(int x, int y) const {
    if (y < 0 || y >= FixedRowsHeight())
        return -1;
    for (int c = 0; c < ColumnCount(); ++c) {
        if (c >= fixedCols_ && c < leftCol_)
            continue;
        const int right = ColumnLeft(c) + colWidths_[c];
        if (right > viewWidth_ + kDividerCapture)
            break;
        if (std::abs(x - right) <= kDividerCapture)
            return c;
    }
    return -1;
}

int CellGridModel::RowDividerAt(int x, int y) const {
    if (x < 0 || x >= FixedColumnsWidth())
        return -1;
    for (int r = 0; r < RowCount(); ++r) {
        if (r >= fixedRows_ && r < topRow_)
            continue;
        const int bottom = RowTop(r) + rowHeights_[r];
        if (bottom > viewHeight_ + kDividerCapture)
            break;
        if (std::abs(y - bottom) <= kDividerCapture)
            return r;
    }
    return -1;
}

// ---- redrawing ----------------------------------------------------------------------------

void CellGridModel::SetRedraw(bool allow, bool resetScrollBars) {
    redraw_ = allow;
    if (!allow)
        return;
    if (resetScrollBars || layoutPending_) {
        layoutPending_ = false;
        ClampScroll();
        if (view_)
            view_->LayoutChanged();
    }
    Changed();
}

void CellGridModel::Redraw() {
    if (view_)
        view_->Invalidate();
}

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
    if (target != focus || IsNavigationKey(key.key))
        MoveFocusByKey(target, key.shift);
    return true;
}

// A change the user makes without the edit window (Delete, cut, paste): announced with
// -175, stored, marked modified and reported with -176.
void CellGridModel::ChangeCellByUser(int row, int col, std::string_view text) {
    Notify(kNotifyBeginEdit, row, col, GetItemText(row, col));
    CCell* cell = MutableCell(row, col);
    if (!cell)
        return;
    cell->text.assign(text);
    cell->state |= kStateModified;
    Changed();
    Notify(kNotifyEndEdit, row, col, std::string(text));
}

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
        // A header of a list: sorts when sorting is on, nothing else.
        if (headerSort_ && !fixedCol) {
            const bool ascending = sortColumn_ == cell.col ? !sortAscending_ : true;
            SortByColumn(cell.col, ascending);
        }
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

// ---- in-place editing ---------------------------------------------------------------------

bool CellGridModel::StartEdit(int row, int col, const KeyEvent& key) {
    if (edit_ || IsPointEditLocked())
        return false;
    if (userEditColumn_ >= 0 && col != userEditColumn_)
        return false;
    if (!IsCellEditable(row, col))
        return false;
    EnsureVisible(row, col);
    if (!IsCellVisible(row, col))
        return false;
    Notify(kNotifyBeginEdit, row, col, GetItemText(row, col));
    if (edit_ || !IsCellEditable(row, col))
        return false;  // the handler changed the grid

    EditSession s;
    s.row = row;
    s.col = col;
    s.oldText = GetItemText(row, col);
    s.text = s.oldText;
    s.startedByKey = key.key != Key::None;
    switch (key.key) {
        case Key::Backspace:
            s.text.resize(WithoutLastCharacter(s.text));
            s.selStart = s.selEnd = s.text.size();
            break;
        case Key::Tab:
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Down:
        case Key::PageUp:
        case Key::PageDown:
        case Key::Home:
        case Key::End:
            s.selStart = 0;
            s.selEnd = s.text.size();
            break;
        case Key::Char:
            if (key.text == " ") {
                s.selStart = 0;
                s.selEnd = s.text.size();
            } else {
                s.text = key.text;
                s.selStart = s.selEnd = s.text.size();
            }
            break;
        default:  // the mouse, Enter
            s.selStart = s.selEnd = s.text.size();
            break;
    }
    edit_ = std::move(s);
    if (view_)
        view_->EditOpened();
    Changed();
    return true;
}

void CellGridModel::SetEditText(std::string text) {
    if (!edit_)
        return;
    edit_->text = std::move(text);
    edit_->selStart = edit_->selEnd = edit_->text.size();
}

EditKeyAction CellGridModel::ClassifyEditKey(const KeyEvent& key) const {
    switch (key.key) {
        case Key::Enter:
        case Key::Tab:
            return EditKeyAction::End;
        case Key::Escape:
            return EditKeyAction::Cancel;
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Down:
        case Key::PageUp:
        case Key::PageDown:
            return (edit_ && edit_->startedByKey) || key.ctrl ? EditKeyAction::End
                                                              : EditKeyAction::PassToEdit;
        default:
            return EditKeyAction::PassToEdit;
    }
}

bool CellGridModel::EditKey(const KeyEvent& key) {
    if (!edit_)
        return false;
    switch (ClassifyEditKey(key)) {
        case EditKeyAction::End:
        case EditKeyAction::Cancel:
            EndEdit(key);
            return true;
        default:
            return false;
    }
}

void CellGridModel::EndEdit(const KeyEvent& key) {
    if (!edit_)
        return;
    EditSession s = std::move(*edit_);
    edit_.reset();
    if (view_)
        view_->EditClosed();

    const std::string& text = key.key == Key::Escape ? s.oldText : s.text;
    if (CCell* cell = MutableCell(s.row, s.col)) {
        if (cell->text != text)
            cell->state |= kStateModified;
        cell->text = text;
    }
    Changed();
    Notify(kNotifyEndEdit, s.row, s.col, text);

    // Tab and the navigation keys go on into the next cell, so values can be typed one
    // after the other.
    if (key.key != Key::Tab && !IsNavigationKey(key.key))
        return;
    const CellId before = FocusCell();
    CellId target;
    if (!NavigationTarget(key, target))
        return;
    if (target == before)
        return;
    MoveFocusByKey(target, key.shift);
    const CellId now = FocusCell();
    if (now != before && now != CellId{})
        StartEdit(now.row, now.col, key);
}

// ---- clipboard ----------------------------------------------------------------------------

std::string CellGridModel::CopyText() const {
    const CellRange range = SelectedCellRange();
    if (!range.IsValid())
        return {};
    std::string text;
    for (int r = range.minRow; r <= range.maxRow; ++r) {
        for (int c = range.minCol; c <= range.maxCol; ++c) {
            const CCell& cell = rows_[r][c];
            if (cell.state & kStateSelected)
                text += cell.text.empty() ? std::string(" ") : cell.text;
            if (c < range.maxCol)
                text += '\t';
        }
        if (r < range.maxRow)
            text += '\n';
    }
    return text;
}

void CellGridModel::Copy() {
    if (!SelectedCellRange().IsValid())
        return;
    if (view_)
        view_->SetClipboardText(CopyText());
}

void CellGridModel::Cut() {
    if (!editable_)
        return;
    Copy();
    for (CellId c : SelectedCells())
        if (IsCellUserChangeable(c.row, c.col))
            ChangeCellByUser(c.row, c.col, "");
}

bool CellGridModel::Paste() {
    if (!editable_ || !view_)
        return false;
    auto text = view_->ClipboardText();
    if (!text)
        return false;
    return PasteText(*text);
}

bool CellGridModel::PasteText(std::string_view text) {
    if (!editable_ || IsPointEditLocked())
        return false;
    CellId start = FocusCell();
    if (start == CellId{})
        start = TopLeftNonFixedCell();
    if (!IsCellEditable(start.row, start.col))
        return false;
    const auto lines = ParsePasteText(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = 0; j < lines[i].size(); ++j) {
            const int r = start.row + static_cast<int>(i);
            const int c = start.col + static_cast<int>(j);
            if (!IsCellUserChangeable(r, c))
                continue;
            ChangeCellByUser(r, c, lines[i][j]);
            if (CCell* cell = MutableCell(r, c))
                cell->state &= ~kStateSelected;
        }
    }
    Changed();
    return true;
}

// ---- title tips ---------------------------------------------------------------------------

TextSize CellGridModel::Measure(const std::string& text, const GridFont& font) const {
    if (view_)
        return view_->MeasureText(text, font);
    static const CellGridView estimate;
    return estimate.MeasureText(text, font);
}

std::optional<TitleTip> CellGridModel::TitleTipAt(int x, int y) const {
    const CellId cell = CellFromPoint(x, y);
    if (cell == CellId{})
        return std::nullopt;
    if (edit_ && edit_->row == cell.row && edit_->col == cell.col)
        return std::nullopt;
    const std::string& text = rows_[cell.row][cell.col].text;
    if (text.empty())
        return std::nullopt;
    const Rect rect = *CellRect(cell.row, cell.col);
    const int needed = Measure(text, CellFont(cell.row, cell.col)).width + 2 * kTextMargin;
    if (needed <= rect.width)
        return std::nullopt;
    return TitleTip{cell, Rect{rect.x, rect.y, needed, rect.height}, text};
}

}  // namespace plakon::grid
