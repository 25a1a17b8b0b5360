// Copy, cut and paste as plain text, and the title tips of clipped texts.

#include <cstddef>

#include "grid/CellGridModel.h"
#include "platform/Text.h"

namespace plakon::grid {

TextSize CellGridView::MeasureText(const std::string& text, const GridFont& /*font*/) const {
    int width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
            width += 7;
        else if (!IsUtf8Continuation(c))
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

// ---- clipboard ----------------------------------------------------------------------------

std::string CellGridModel::CopyText() const {
    const CellRange range = SelectedCellRange();
    if (!range.IsValid())
        return {};
    std::string text;
    for (int r = range.minRow; r <= range.maxRow; ++r) {
        for (int c = range.minCol; c <= range.maxCol; ++c) {
            const GridCell& cell = rows_[r][c];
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
            if (GridCell* cell = MutableCell(r, c))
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
    const int needed = Measure(text, font_).width + 2 * kTextMargin;
    if (needed <= rect.width)
        return std::nullopt;
    return TitleTip{cell, Rect{rect.x, rect.y, needed, rect.height}, text};
}

}  // namespace plakon::grid
