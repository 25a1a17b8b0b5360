#pragma once
#include <cstddef>
#include <pugixml.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Table shaping. Columns count grid columns, so a cell spanning two columns covers both.
namespace plakon::report {

enum class VerticalAlignment { Top, Center, Bottom };

// The cell of a row that covers grid column `column`; null when the row is shorter.
pugi::xml_node CellAt(pugi::xml_node row, int column);
// The table's rows (w:tr) in order.
std::vector<pugi::xml_node> TableRows(pugi::xml_node table);
// Merges the cells of grid column `column` in rows first .. first+count-1 into one
// (w:vMerge); text of the lower cells moves into the top one.
bool MergeVertically(pugi::xml_node table, size_t first, size_t count, int column);
// The same over rows already at hand (a long table is walked once, not once per merge).
bool MergeVertically(std::span<const pugi::xml_node> rows, int column);
// Merges the cells of a row covering grid columns first .. first+count-1 into one
// (w:gridSpan); their text moves into the first, their widths add up.
bool MergeHorizontally(pugi::xml_node row, int first, int count);
// The number of grid columns the row's cells cover.
int RowGridColumns(pugi::xml_node row);
void SetVerticalAlignment(pugi::xml_node cell, VerticalAlignment alignment);

// The data of a repeated table row: groups (one a component) of one or more rows each.
class RowSource {
  public:
    virtual ~RowSource() = default;
    virtual size_t GroupCount() const = 0;
    virtual size_t RowCount(size_t group) const = 0;
    // The text of `key` (a placeholder's key after the row prefix) in a row of a group.
    virtual std::string Value(size_t group, size_t row, std::string_view key) const = 0;
    // Cells of such keys are merged over the rows of a group (w:vMerge) and centred
    // vertically.
    virtual bool MergesOverGroup(std::string_view key) const = 0;
};

// A table row repeated as text: the template row is made ready once, for the first, a middle,
// the last and the only row of a group, and each row's XML is then written by putting the
// values, escaped, between the pieces. No row is ever held as a tree, so a table of a million
// rows takes no more memory than its text.
//
// Every row is kept on one page (w:cantSplit), and the paragraphs of every row but a group's
// last keep with the next row (w:keepNext), so that a group is never split over two pages
// where it fits on one.
class RowTemplate {
  public:
    // From a template row whose placeholders with `keyPrefix` are filled per row. Other
    // placeholders are written as they stand. Throws std::bad_alloc.
    RowTemplate(pugi::xml_node row, std::string_view keyPrefix, const RowSource& source);

    // Appends the XML of row `row` of group `group`.
    void Write(const RowSource& source, size_t group, size_t row, std::string& out) const;

  private:
    enum Variant { kOnly, kFirst, kMiddle, kLast, kVariants };
    struct Piece {
        std::string text;  // written as it stands
        int slot = -1;     // then the value of keys_[slot], when not -1
    };
    std::vector<std::string> keys_;
    std::vector<Piece> variants_[kVariants];
};

}  // namespace plakon::report
