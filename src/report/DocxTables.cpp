#include "report/DocxTables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "report/DocxPlaceholders.h"

namespace plakon::report {
namespace {

// Spans are checked when a template is read; the clamps keep a tree changed since in bounds.
int SpanOf(pugi::xml_node cell) {
    const int span = cell.child("w:tcPr").child("w:gridSpan").attribute("w:val").as_int(1);
    return std::clamp(span, 1, kMaxGridColumns);
}

int GridBefore(pugi::xml_node row) {
    const int before = row.child("w:trPr").child("w:gridBefore").attribute("w:val").as_int(0);
    return std::clamp(before, 0, kMaxGridColumns);
}

// The children of w:tcPr in the order the schema requires (Word refuses others).
constexpr const char* kTcPrOrder[] = {
    "w:cnfStyle", "w:tcW",     "w:gridSpan", "w:hMerge",        "w:vMerge",    "w:tcBorders",
    "w:shd",      "w:noWrap",  "w:tcMar",    "w:textDirection", "w:tcFitText", "w:vAlign",
    "w:hideMark", "w:headers", "w:cellIns",  "w:cellDel",       "w:cellMerge", "w:tcPrChange",
};

int TcPrRank(const char* name) {
    for (size_t i = 0; i < std::size(kTcPrOrder); ++i) {
        if (std::strcmp(kTcPrOrder[i], name) == 0) {
            return int(i);
        }
    }
    return int(std::size(kTcPrOrder));
}

pugi::xml_node TcPr(pugi::xml_node cell) {
    pugi::xml_node pr = cell.child("w:tcPr");
    return pr ? pr : cell.prepend_child("w:tcPr");
}

// The property element `name` of a cell, created in its schema place when missing.
pugi::xml_node TcPrChild(pugi::xml_node cell, const char* name) {
    pugi::xml_node pr = TcPr(cell);
    if (pugi::xml_node existing = pr.child(name)) {
        return existing;
    }
    const int rank = TcPrRank(name);
    for (pugi::xml_node c = pr.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && TcPrRank(c.name()) > rank) {
            return pr.insert_child_before(name, c);
        }
    }
    return pr.append_child(name);
}

void SetVal(pugi::xml_node n, const char* attribute, const std::string& value) {
    pugi::xml_attribute a = n.attribute(attribute);
    if (!a) {
        a = n.append_attribute(attribute);
    }
    a.set_value(value.c_str());
}

bool HasText(pugi::xml_node p) {
    return !PlainText(p).empty();
}

// Moves the paragraphs of `from` that hold text to the end of `to`; `from` keeps one empty
// paragraph, as every cell must end with a paragraph.
void MoveContent(pugi::xml_node from, pugi::xml_node to) {
    std::vector<pugi::xml_node> paragraphs;
    for (pugi::xml_node c : from.children("w:p")) {
        paragraphs.push_back(c);
    }
    bool moved = false;
    for (pugi::xml_node p : paragraphs) {
        if (HasText(p)) {
            // An empty first paragraph of the target gives way to the text.
            pugi::xml_node last = to.last_child();
            if (Named(last, "w:p") && !HasText(last) && !moved) {
                to.remove_child(last);
            }
            to.append_copy(p);
            from.remove_child(p);
            moved = true;
        }
    }
    if (!from.child("w:p")) {
        from.append_child("w:p");
    }
}
}  // namespace

std::vector<pugi::xml_node> TableRows(pugi::xml_node table) {
    std::vector<pugi::xml_node> rows;
    for (pugi::xml_node r : table.children("w:tr")) {
        rows.push_back(r);
    }
    return rows;
}

pugi::xml_node CellAt(pugi::xml_node row, int column) {
    int64_t at = GridBefore(row);
    for (pugi::xml_node cell : row.children("w:tc")) {
        const int span = SpanOf(cell);
        if (column >= at && column < at + span) {
            return cell;
        }
        at += span;
    }
    return {};
}

int RowGridColumns(pugi::xml_node row) {
    int64_t columns = GridBefore(row);
    for (pugi::xml_node cell : row.children("w:tc")) {
        columns += SpanOf(cell);
    }
    return int(std::min<int64_t>(columns, std::numeric_limits<int>::max()));
}

bool MergeVertically(pugi::xml_node table, size_t first, size_t count, int column) {
    const std::vector<pugi::xml_node> rows = TableRows(table);
    if (count < 1 || first + count > rows.size()) {
        return false;
    }
    return MergeVertically(std::span(rows).subspan(first, count), column);
}

bool MergeVertically(std::span<const pugi::xml_node> rows, int column) {
    const size_t count = rows.size();
    if (count < 1) {
        return false;
    }
    std::vector<pugi::xml_node> cells;
    for (pugi::xml_node row : rows) {
        cells.push_back(CellAt(row, column));
        if (!cells.back()) {
            return false;
        }
    }
    if (count == 1) {
        return true;
    }
    SetVal(TcPrChild(cells[0], "w:vMerge"), "w:val", "restart");
    for (size_t k = 1; k < cells.size(); ++k) {
        pugi::xml_node merge = TcPrChild(cells[k], "w:vMerge");
        merge.remove_attribute("w:val");
        MoveContent(cells[k], cells[0]);
    }
    return true;
}

bool MergeHorizontally(pugi::xml_node row, int first, int count) {
    pugi::xml_node start = CellAt(row, first);
    if (!start || count < 1) {
        return false;
    }
    std::vector<pugi::xml_node> others;
    int covered = SpanOf(start);
    int width = start.child("w:tcPr").child("w:tcW").attribute("w:w").as_int(0);
    for (pugi::xml_node c = start.next_sibling("w:tc"); c && covered < count;
         c = c.next_sibling("w:tc")) {
        others.push_back(c);
        covered += SpanOf(c);
        width += c.child("w:tcPr").child("w:tcW").attribute("w:w").as_int(0);
    }
    if (covered != count) {
        return false;  // the range ends inside a cell or beyond the row
    }
    for (pugi::xml_node c : others) {
        MoveContent(c, start);
        row.remove_child(c);
    }
    if (count > 1) {
        SetVal(TcPrChild(start, "w:gridSpan"), "w:val", std::to_string(count));
    }
    if (pugi::xml_node w = start.child("w:tcPr").child("w:tcW"); w && width > 0) {
        SetVal(w, "w:w", std::to_string(width));
    }
    return true;
}

void SetVerticalAlignment(pugi::xml_node cell, VerticalAlignment alignment) {
    const char* value = alignment == VerticalAlignment::Center   ? "center"
                        : alignment == VerticalAlignment::Bottom ? "bottom"
                                                                 : "top";
    SetVal(TcPrChild(cell, "w:vAlign"), "w:val", value);
}

namespace {

// The row's properties, made where the schema puts them (after w:tblPrEx).
pugi::xml_node TrPr(pugi::xml_node row) {
    if (pugi::xml_node pr = row.child("w:trPr")) {
        return pr;
    }
    if (pugi::xml_node ex = row.child("w:tblPrEx")) {
        return Made(row.insert_child_after("w:trPr", ex));
    }
    return Made(row.prepend_child("w:trPr"));
}

void KeepRowOnOnePage(pugi::xml_node row) {
    pugi::xml_node pr = TrPr(row);
    if (pr.child("w:cantSplit")) {
        return;
    }
    // Tracked changes of the row's properties come last.
    for (pugi::xml_node c = pr.first_child(); c; c = c.next_sibling()) {
        if (Named(c, "w:ins") || Named(c, "w:del") || Named(c, "w:trPrChange")) {
            Made(pr.insert_child_before("w:cantSplit", c));
            return;
        }
    }
    Made(pr.append_child("w:cantSplit"));
}

// Every paragraph of the row keeps with the next one, the first paragraph of the next row too.
void KeepWithNext(pugi::xml_node row) {
    std::vector<pugi::xml_node> paragraphs;
    CollectParagraphs(row, paragraphs);
    for (pugi::xml_node p : paragraphs) {
        pugi::xml_node pr = p.child("w:pPr");
        if (!pr) {
            pr = Made(p.prepend_child("w:pPr"));
        }
        if (pr.child("w:keepNext")) {
            continue;
        }
        // Only the paragraph style comes before it.
        pugi::xml_node style = pr.child("w:pStyle");
        Made(style ? pr.insert_child_after("w:keepNext", style) : pr.prepend_child("w:keepNext"));
    }
}

// A cell that continues the merged cell above it: its properties and one empty paragraph.
void ContinueMerge(pugi::xml_node cell) {
    Made(TcPrChild(cell, "w:vMerge"));
    pugi::xml_node pPr = cell.child("w:p").child("w:pPr");
    pugi::xml_document keep;
    if (pPr) {
        Made(keep.append_copy(pPr));
    }
    for (pugi::xml_node c = cell.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (!Named(c, "w:tcPr")) {
            cell.remove_child(c);
        }
        c = next;
    }
    pugi::xml_node p = Made(cell.append_child("w:p"));
    if (pPr) {
        Made(p.append_copy(keep.first_child()));
    }
}

}  // namespace

RowTemplate::RowTemplate(pugi::xml_node row, std::string_view keyPrefix, const RowSource& source) {
    // The cells that hold a key merged over a group.
    std::vector<bool> merged;
    for (pugi::xml_node cell : row.children("w:tc")) {
        bool merges = false;
        std::vector<pugi::xml_node> paragraphs;
        CollectParagraphs(cell, paragraphs);
        for (pugi::xml_node p : paragraphs) {
            for (const std::string& key : PlaceholderKeys(p)) {
                merges = merges || (key.starts_with(keyPrefix) &&
                                    source.MergesOverGroup(key.substr(keyPrefix.size())));
            }
        }
        merged.push_back(merges);
    }
    auto slot = [&](std::string_view key) -> Fill {
        if (!key.starts_with(keyPrefix)) {
            return {};
        }
        key.remove_prefix(keyPrefix.size());
        for (size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i] == key) {
                return {nullptr, int(i)};
            }
        }
        keys_.emplace_back(key);
        return {nullptr, int(keys_.size() - 1)};
    };
    for (int v = 0; v < kVariants; ++v) {
        pugi::xml_document scratch;
        pugi::xml_node copy = Made(scratch.append_copy(row));
        KeepRowOnOnePage(copy);
        if (v == kFirst || v == kMiddle) {
            KeepWithNext(copy);
        }
        size_t k = 0;
        for (pugi::xml_node cell = copy.child("w:tc"); cell;
             cell = cell.next_sibling("w:tc"), ++k) {
            if (!merged[k]) {
                continue;
            }
            if (v == kFirst) {
                SetVal(TcPrChild(cell, "w:vMerge"), "w:val", "restart");
                SetVal(TcPrChild(cell, "w:vAlign"), "w:val", "center");
            } else if (v != kOnly) {
                ContinueMerge(cell);
            }
        }
        ReplaceIn(copy, slot);
        // The row's text cut at its slots, "<?plakon N?>", which nothing else in it can be:
        // a template's own processing instructions are not read, and "<" in text is escaped.
        const std::string xml = Serialise(copy);
        const std::string mark = std::string("<?") + kSlotTarget + " ";
        size_t at = 0;
        for (size_t found; (found = xml.find(mark, at)) != std::string::npos;) {
            const size_t end = xml.find("?>", found);
            variants_[v].push_back(
                {xml.substr(at, found - at), std::atoi(xml.c_str() + found + mark.size())});
            at = end + 2;
        }
        variants_[v].push_back({xml.substr(at), -1});
    }
}

void RowTemplate::Write(const RowSource& source, size_t group, size_t row, std::string& out) const {
    const size_t rows = source.RowCount(group);
    const Variant v = rows <= 1 ? kOnly : row == 0 ? kFirst : row + 1 == rows ? kLast : kMiddle;
    for (const Piece& piece : variants_[v]) {
        out += piece.text;
        if (piece.slot >= 0) {
            const std::string value = source.Value(group, row, keys_[size_t(piece.slot)]);
            if (!value.empty()) {
                out += "<w:t xml:space=\"preserve\">";
                AppendRunText(value, out);
                out += "</w:t>";
            }
        }
    }
}

}  // namespace plakon::report
