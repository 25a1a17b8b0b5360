// Where cells lie in the viewport: sizes, scrolling, hit tests and redrawing.

#include <algorithm>
#include <cstdlib>

#include "grid/CellGridModel.h"

namespace plakon::grid {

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

}  // namespace plakon::grid
