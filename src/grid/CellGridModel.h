#pragma once
// CellGridModel: everything the grid control knows and does, without a window.
//
// One class, one source file per concern:
//   CellGridModel.cpp      cells and structure (rows, columns, texts, colours, states)
//   CellGridSelection.cpp  the focus cell and the selection
//   CellGridGeometry.cpp   sizes, scrolling, hit tests, redrawing
//   CellGridKeys.cpp       keys with the grid focused
//   CellGridMouse.cpp      the mouse, the context menu, the wheel
//   CellGridEditing.cpp    the in-place edit
//   CellGridClipboard.cpp  copy, cut, paste and title tips
//
// How a host uses it
// ------------------
// The Qt widget CellGrid owns one model (CellGrid::Model()); a host works only with
// the model. Set-up once (SetUpPointGrid in grid/PointGrid.h does it for the point grid),
// then wire the three callbacks:
//
//     auto& g = grid->Model();
//     SetUpPointGrid(g, [&] { return app.pointEditingLocked; });
//     g.SetNotifyHandler([&](const GridNotification& n) {
//         if (n.code == kNotifyEndEdit) ChangePointValue(n.row, n.col, n.text);
//         if (n.code == kNotifyFocusChanged) currentGridRow = n.row;
//     });
//     g.SetMenuCommandHandler([&](int id) { /* 32777 delete, 32783 add */ });
//
// Filling the rows of a component:
//
//     g.SetRedraw(false);
//     g.DeleteNonFixedRows();
//     g.SetRowCount(n + 1);                       // row 0 is the header row
//     for (int r = 1; r <= n; ++r) {
//         g.SetRowHeight(r, 20);
//         g.SetItemText(r, 1, "100");            // ... columns 0 to 4
//         g.SetItemFgColour(r, 4, Rgb{0, 255, 0});
//     }
//     g.SetRedraw(true, true);                    // repaints and recomputes the scroll bars
//
// Selecting a point's row: SelectRange({r, 0, r, 4}), SetFocusCell(r, 1), EnsureVisible(r, 1).
//
// Notifications (GridNotification: code, row, col, text) arrive synchronously:
//   -175 kNotifyBeginEdit      before an in-place edit starts, before Delete, cut or paste
//                              change a cell (text = the cell's text then)
//   -176 kNotifyEndEdit        after an edit ended and its text was stored (Escape: the old
//                              text), after Delete, cut or paste changed a cell (the new text)
//   -100 kNotifyFocusChanging  the focus leaves (row, col); always before -101
//   -101 kNotifyFocusChanged   the focus is on (row, col)
//   -177 kNotifyEditLocked     a key would have started an edit of (row, col), but point
//                              editing is locked
// A handler may call back into the model (set texts, rebuild rows, move the focus). Rows
// rebuilt inside the -176 handler keep the focus position, so Tab or an arrow that ended
// the edit still continues into the next cell. A structural change (rows deleted or
// inserted) while an edit is open closes that edit without storing it.
//
// The point editing lock is read, never written, by the grid: while the reader returns
// true no cell can be changed by the user (no in-place edit, no Delete, cut or paste)
// and the right button opens no menu. Only the column set with SetUserEditColumn (1 for
// the point grid) can be changed by the user at all.
//
// The model belongs to the user-interface thread: a worker that fills the grid hands its
// calls over to that thread.
//
// Coordinates are pixels in the grid's client area (the viewport the widget reports with
// SetViewportSize). Operations given a row or column outside the grid do nothing and
// return false.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/Cell.h"
#include "grid/GridTypes.h"

namespace plakon::grid {

struct GridNotification {
    int code = 0;
    int row = -1;
    int col = -1;
    std::string text;
};

// An in-place edit in progress. The edit window shows text with [selStart, selEnd)
// selected (UTF-8 byte offsets, the caret at selEnd) and reports typing with SetEditText.
struct EditSession {
    int row = -1;
    int col = -1;
    std::string oldText;
    std::string text;
    std::size_t selStart = 0;
    std::size_t selEnd = 0;
    bool startedByKey = false;  // false: by the mouse
};

enum class EditKeyAction { PassToEdit, End, Cancel };

struct MenuItem {
    int id = 0;
    std::string text;
    bool enabled = true;
};

struct TitleTip {
    CellId cell;
    Rect rect;  // where the tip goes: the cell's position, as wide as the text
    std::string text;
};

struct SizingGuide {
    bool vertical = true;  // a vertical line while a column is sized
    int pos = 0;
};

struct SystemColours {
    Rgb windowText{0, 0, 0};
    Rgb window{255, 255, 255};
    Rgb buttonFace{240, 240, 240};
    Rgb buttonShadow{160, 160, 160};
    Rgb highlight{0, 120, 215};
    Rgb highlightText{255, 255, 255};
};

// What the model needs from the window that shows it. Every member has a harmless
// default so a model without a window (tests, benchmarks) works as is.
class CellGridView {
  public:
    virtual ~CellGridView() = default;
    virtual void Invalidate() {}     // repaint everything
    virtual void LayoutChanged() {}  // scroll ranges or positions changed
    virtual void EditOpened() {}     // Edit() holds the new session
    virtual void EditClosed() {}
    virtual void AutoScrollTimer(bool /*run*/) {}
    virtual void SetClipboardText(const std::string& /*text*/) {}
    virtual std::optional<std::string> ClipboardText() { return std::nullopt; }
    // Size of a single line of text in the given font. The default is an estimate
    // (7 pixels per Latin character, 13 per other character, 16 high).
    virtual TextSize MeasureText(const std::string& text, const GridFont& font) const;
};

class CellGridModel {
  public:
    static constexpr int kDefaultRowHeight = 20;
    static constexpr int kDefaultColumnWidth = 64;
    static constexpr int kTextMargin = 3;      // left and right of a cell's text
    static constexpr int kDividerCapture = 3;  // pixels either side of a divider
    static constexpr int kAutoScrollIntervalMs = 25;
    static constexpr int kWheelDeltaPerNotch = 120;

    CellGridModel();

    // ---- host wiring -------------------------------------------------------------------
    void SetNotifyHandler(std::function<void(const GridNotification&)> handler);
    void SetMenuCommandHandler(std::function<void(int commandId)> handler);
    // Called after a left button release that began on a cell (row, col).
    void SetClickHandler(std::function<void(int row, int col)> handler);
    // Returns true while point editing is locked. Without a reader nothing is locked.
    void SetPointEditLock(std::function<bool()> isLocked);
    bool IsPointEditLocked() const;
    // The only column the user may change (in-place edit, Delete, cut, paste); -1 = all.
    void SetUserEditColumn(int col) { userEditColumn_ = col; }
    int UserEditColumn() const { return userEditColumn_; }
    // Items of the right-button menu, asked for at each press while unlocked; none: no menu.
    void SetContextMenuProvider(std::function<std::vector<MenuItem>(const CellGridModel&)> p);
    void SetView(CellGridView* view) { view_ = view; }

    // ---- switches ----------------------------------------------------------------------
    void SetEditable(bool on) { editable_ = on; }
    bool IsEditable() const { return editable_; }
    void SetListMode(bool on);
    bool IsListMode() const { return listMode_; }
    void SetSingleRowSelection(bool on) { singleRowSelection_ = on; }
    bool IsSingleRowSelection() const { return singleRowSelection_; }
    void SetRowResize(bool on) { rowResize_ = on; }
    bool IsRowResize() const { return rowResize_; }
    void SetColumnResize(bool on) { columnResize_ = on; }
    bool IsColumnResize() const { return columnResize_; }
    void SetHandleTabKey(bool on) { handleTab_ = on; }
    bool HandlesTabKey() const { return handleTab_; }

    // ---- colours and font --------------------------------------------------------------
    void SetTextColour(Rgb c);
    Rgb TextColour() const { return textColour_; }
    void SetTextBkColour(Rgb c);
    Rgb TextBkColour() const { return textBkColour_; }
    void SetFixedTextColour(Rgb c);
    Rgb FixedTextColour() const { return fixedTextColour_; }
    void SetFixedBkColour(Rgb c);
    Rgb FixedBkColour() const { return fixedBkColour_; }
    void SetGridLineColour(Rgb c);
    Rgb GridLineColour() const { return gridLineColour_; }
    // The area right of and below the last cells.
    Rgb OutsideColour() const { return system_.buttonShadow; }
    // New system colours: each grid colour still equal to the old system colour it came
    // from follows; colours the program set stay.
    void SetSystemColours(const SystemColours& colours);
    const SystemColours& System() const { return system_; }
    void SetFont(const GridFont& font);
    const GridFont& Font() const { return font_; }
    // Rows per wheel notch; -1 scrolls a page per notch.
    void SetWheelRowsPerNotch(int rows) { wheelRows_ = rows; }
    int WheelRowsPerNotch() const { return wheelRows_; }

    // ---- structure ---------------------------------------------------------------------
    bool SetRowCount(int rows);
    bool SetColumnCount(int cols);
    bool SetFixedRowCount(int rows);     // raises the row count when it is smaller
    bool SetFixedColumnCount(int cols);  // raises the column count when it is smaller
    int RowCount() const { return static_cast<int>(rows_.size()); }
    int ColumnCount() const { return static_cast<int>(colWidths_.size()); }
    int FixedRowCount() const { return fixedRows_; }
    int FixedColumnCount() const { return fixedCols_; }
    bool SetRowHeight(int row, int height);
    int RowHeight(int row) const;
    bool SetColumnWidth(int col, int width);
    int ColumnWidth(int col) const;
    bool DeleteNonFixedRows();
    bool DeleteRow(int row);
    // Inserts a row before `before` (-1: at the end) with `heading` in column 0; returns
    // its index, or -1.
    int InsertRow(std::string_view heading, int before = -1);
    bool AutoSizeColumn(int col);
    bool AutoSizeRow(int row);

    // ---- cells -------------------------------------------------------------------------
    bool IsValid(int row, int col) const {
        return row >= 0 && row < RowCount() && col >= 0 && col < ColumnCount();
    }
    bool IsFixed(int row, int col) const { return row < fixedRows_ || col < fixedCols_; }
    const GridCell* Cell(int row, int col) const;
    bool SetItemText(int row, int col, std::string_view text);
    std::string GetItemText(int row, int col) const;
    bool SetItemFgColour(int row, int col, Rgb colour);
    bool SetItemBkColour(int row, int col, Rgb colour);
    bool SetItemFormat(int row, int col, unsigned format);
    bool SetItemState(int row, int col, unsigned state);
    unsigned GetItemState(int row, int col) const;  // includes the focus bit
    bool SetModified(int row, int col, bool modified);
    bool IsModified(int row, int col) const;
    // The grid is editable, the cell is not fixed and not read-only.
    bool IsCellEditable(int row, int col) const;
    // ... and the user may change it now: unlocked and in the user edit column.
    bool IsCellUserChangeable(int row, int col) const;

    // ---- focus and selection -----------------------------------------------------------
    // The focus cell, or (-1, -1) when there is none inside the current rows.
    CellId FocusCell() const;
    // Moves the focus (-100 then -101); (-1, -1) removes it. Fixed cells never get it.
    bool SetFocusCell(int row, int col);
    bool SetFocusCell(CellId cell) { return SetFocusCell(cell.row, cell.col); }
    // Selects exactly the cells of the range (any cells, fixed ones too).
    bool SelectRange(const CellRange& range);
    void SelectAllCells();  // all non-fixed cells
    void ClearSelection();
    bool IsCellSelected(int row, int col) const;
    int SelectedCount() const;
    std::vector<CellId> SelectedCells() const;
    CellRange SelectedCellRange() const;  // bounding range; invalid when none

    // ---- view geometry and scrolling ---------------------------------------------------
    void SetViewportSize(int width, int height);
    int ViewportWidth() const { return viewWidth_; }
    int ViewportHeight() const { return viewHeight_; }
    int FixedRowsHeight() const;
    int FixedColumnsWidth() const;
    int TopRow() const { return topRow_; }       // first non-fixed row shown
    int LeftColumn() const { return leftCol_; }  // first non-fixed column shown
    CellId TopLeftNonFixedCell() const;
    int MaxTopRow() const;
    int MaxLeftColumn() const;
    int VisibleRowCount() const;     // non-fixed rows that fit from TopRow(), at least 1
    int VisibleColumnCount() const;  // non-fixed columns that fit from LeftColumn(), at least 1
    bool SetScrollPosition(int topRow, int leftCol);
    void ScrollRows(int delta);  // positive: down
    void ScrollColumns(int delta);
    bool EnsureVisible(int row, int col);
    bool IsCellVisible(int row, int col) const;  // some part of it lies in the viewport
    std::optional<Rect> CellRect(int row, int col) const;
    CellId CellFromPoint(int x, int y) const;  // (-1, -1) outside the cells
    int TotalWidth() const;                    // fixed columns plus the columns from LeftColumn()

    // ---- redrawing ---------------------------------------------------------------------
    // Off: changes are not shown. On: one repaint; with resetScrollBars (or after layout
    // changes while off) the scroll ranges are recomputed too.
    void SetRedraw(bool allow, bool resetScrollBars = false);
    bool IsRedrawOn() const { return redraw_; }
    void Redraw();

    // ---- input -------------------------------------------------------------------------
    // A key with the grid focused (not while editing). Returns false for keys the grid
    // leaves to its window (e.g. Tab when it does not handle Tab, Escape).
    bool KeyPress(const KeyEvent& key);
    // The keyboard reached the grid from outside (Tab). Without a focus cell the first row
    // gets it, in the user edit column (else the first non-fixed one), selected and in view,
    // so the arrows, Home and Page Down work at once.
    void KeyboardFocusArrived();
    void LeftButtonDown(const MouseEvent& e);
    void MouseMove(const MouseEvent& e, bool leftHeld);
    void LeftButtonUp(const MouseEvent& e);
    void LeftDoubleClick(const MouseEvent& e);
    void AutoScrollTick();  // every kAutoScrollIntervalMs while the timer runs
    // The menu to open at the press, or nothing (locked, or no menu).
    std::optional<std::vector<MenuItem>> RightButtonDown(const MouseEvent& e);
    void ContextMenuCommand(int commandId);
    void Wheel(int delta);
    MouseMode Mode() const { return mode_; }
    CursorShape Cursor() const;
    std::optional<SizingGuide> Sizing() const;

    // ---- in-place editing --------------------------------------------------------------
    // Starts editing (row, col) as the key would (Key::None: by the mouse).
    bool StartEdit(int row, int col, const KeyEvent& key);
    bool IsEditing() const { return edit_.has_value(); }
    const EditSession* Edit() const { return edit_ ? &*edit_ : nullptr; }
    void SetEditText(std::string text);  // the edit window's text after typing
    EditKeyAction ClassifyEditKey(const KeyEvent& key) const;
    // A key typed into the edit window: true when it ended the edit.
    bool EditKey(const KeyEvent& key);
    // Ends the edit with the key that ended it (Key::None: focus lost, Escape: restore).
    void EndEdit(const KeyEvent& key);

    // ---- clipboard ---------------------------------------------------------------------
    std::string CopyText() const;  // the selection as tab- and line-separated text
    void Copy();
    void Cut();
    bool Paste();  // from the view's clipboard
    bool PasteText(std::string_view text);

    // ---- title tips --------------------------------------------------------------------
    std::optional<TitleTip> TitleTipAt(int x, int y) const;

  private:
    GridCell* MutableCell(int row, int col);
    void Notify(int code, int row, int col, const std::string& text);
    void Changed();
    void LayoutDirty();
    void ClampScroll();
    int FirstRow() const { return fixedRows_; }
    int FirstCol() const { return fixedCols_; }
    bool IsValidFocus(CellId c) const;
    void ClearSelectionBits();
    void SelectCells(const CellRange& range);
    void ExtendSelectionTo(CellId end);
    void MoveFocusByKey(CellId target, bool shift);
    bool NavigationTarget(const KeyEvent& key, CellId& target);
    bool IsNavigationKey(Key k) const;
    int ColumnLeft(int col) const;
    int RowTop(int row) const;
    int ColumnDividerAt(int x, int y) const;
    int RowDividerAt(int x, int y) const;
    void ChangeCellByUser(int row, int col, std::string_view text);
    void CancelEditIfRowAffected(int firstRow);
    TextSize Measure(const std::string& text, const GridFont& font) const;

    std::vector<std::vector<GridCell>> rows_;
    std::vector<int> rowHeights_;
    std::vector<int> colWidths_;
    int fixedRows_ = 0;
    int fixedCols_ = 0;

    bool editable_ = true;
    bool listMode_ = false;
    bool singleRowSelection_ = false;
    bool rowResize_ = true;
    bool columnResize_ = true;
    bool handleTab_ = true;

    SystemColours system_;
    Rgb textColour_;
    Rgb textBkColour_;
    Rgb fixedTextColour_;
    Rgb fixedBkColour_;
    Rgb gridLineColour_{192, 192, 192};
    GridFont font_;
    int wheelRows_ = 3;
    int wheelRemainder_ = 0;

    CellId focus_;  // kept through row rebuilds; valid only inside the current rows
    CellId selStart_;
    CellId pressCell_;
    std::vector<CellId> keptSelection_;  // selection before a Ctrl press
    MouseMode mode_ = MouseMode::Nothing;
    MouseEvent lastMouse_;
    int sizingIndex_ = -1;
    int sizingPos_ = 0;

    int viewWidth_ = 0;
    int viewHeight_ = 0;
    int topRow_ = 0;
    int leftCol_ = 0;
    bool redraw_ = true;
    bool layoutPending_ = false;

    std::optional<EditSession> edit_;
    int userEditColumn_ = -1;

    std::function<void(const GridNotification&)> notify_;
    std::function<void(int)> menuCommand_;
    std::function<void(int, int)> click_;
    std::function<bool()> isLocked_;
    std::function<std::vector<MenuItem>(const CellGridModel&)> menuProvider_;
    CellGridView* view_ = nullptr;
};

// Splits clipboard text into lines (at line feeds) and each line into fields at tabs,
// commas and line feeds; runs of separators count as one, fields are trimmed.
std::vector<std::vector<std::string>> ParsePasteText(std::string_view text);

}  // namespace plakon::grid
