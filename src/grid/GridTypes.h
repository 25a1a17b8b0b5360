#pragma once
// Plain value types shared by the grid model and its widget: cell ids and ranges,
// colours, rectangles, fonts, the cell flag values and the toolkit-free input events.

#include <cstdint>
#include <string>
#include <utility>

namespace plakon::grid {

struct CellId {
    int row = -1;
    int col = -1;
    bool operator==(const CellId&) const = default;
};

// Inclusive on all four sides; an empty range has minRow > maxRow.
struct CellRange {
    int minRow = -1;
    int minCol = -1;
    int maxRow = -2;
    int maxCol = -2;
    bool IsValid() const {
        return minRow >= 0 && minCol >= 0 && minRow <= maxRow && minCol <= maxCol;
    }
    bool Contains(int r, int c) const {
        return r >= minRow && r <= maxRow && c >= minCol && c <= maxCol;
    }
    bool operator==(const CellRange&) const = default;
};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    bool Contains(int px, int py) const {
        return px >= x && px < Right() && py >= y && py < Bottom();
    }
    bool operator==(const Rect&) const = default;
};

struct TextSize {
    int width = 0;
    int height = 0;
};

// A font by description. An empty face means the system's message font. A negative
// height is a character height in pixels (the grid's default is -13), a positive one a
// cell height.
struct GridFont {
    std::string face;
    int height = -13;
    int weight = 400;  // 400 normal, 700 bold
    bool italic = false;
    bool operator==(const GridFont&) const = default;
};

// Text drawing flags of a cell (the values the host passes in an item's format).
inline constexpr unsigned kFormatLeft = 0x00;
inline constexpr unsigned kFormatCenter = 0x01;
inline constexpr unsigned kFormatRight = 0x02;
inline constexpr unsigned kFormatVCenter = 0x04;
inline constexpr unsigned kFormatWordBreak = 0x10;
inline constexpr unsigned kFormatSingleLine = 0x20;
inline constexpr unsigned kFormatDefault = kFormatLeft | kFormatVCenter | kFormatSingleLine;

// Cell state bits.
inline constexpr unsigned kStateFocused = 0x01;
inline constexpr unsigned kStateSelected = 0x02;
inline constexpr unsigned kStateReadOnly = 0x08;
inline constexpr unsigned kStateModified = 0x20;

// Notification codes sent to the grid's owner.
inline constexpr int kNotifyBeginEdit = -175;      // a cell's text is about to change
inline constexpr int kNotifyEndEdit = -176;        // a cell's text has changed
inline constexpr int kNotifyEditLocked = -177;     // a key asked for an edit while locked
inline constexpr int kNotifyFocusChanging = -100;  // the focus leaves (row, col)
inline constexpr int kNotifyFocusChanged = -101;   // the focus is on (row, col)

// Keys the grid and its in-place edit react to. Printable input arrives as Char with
// its UTF-8 text (Space is Char " "); Ctrl+A/C/X/V arrive as Char "a"/"c"/"x"/"v" with
// ctrl set.
enum class Key {
    None,  // no key: an edit ended by losing the focus, or started by the mouse
    Char,
    Enter,
    Tab,
    Backspace,
    Escape,
    Delete,
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
};

struct KeyEvent {
    Key key = Key::None;
    std::string text;  // for Key::Char
    bool shift = false;
    bool ctrl = false;

    static KeyEvent Of(Key k, bool shift = false, bool ctrl = false) {
        return {k, {}, shift, ctrl};
    }
    static KeyEvent Character(std::string t, bool ctrl = false) {
        return {Key::Char, std::move(t), false, ctrl};
    }
};

struct MouseEvent {
    int x = 0;
    int y = 0;
    bool shift = false;
    bool ctrl = false;
};

enum class MouseMode {
    Nothing,
    SelectAll,
    SelectColumn,
    SelectRow,
    SelectCells,
    OverColumnDivider,
    SizingColumn,
    OverRowDivider,
    SizingRow,
    PrepareEdit,
};

enum class CursorShape { Arrow, SizeColumn, SizeRow };

}  // namespace plakon::grid
