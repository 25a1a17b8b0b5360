#include "report/DocxLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/Utf8.h"
#include "report/DocxPlaceholders.h"
#include "report/DocxTables.h"

namespace plakon::report {
namespace {

// A line of text is this many times its font size high: the Chinese fonts a report is set in
// are taller than their size, and a row estimated too low would not fit where it is planned.
constexpr double kLineFactor = 1.4;
// The share of a page's text height the estimate fills: table borders, rounding and fonts
// taller than expected take the rest.
constexpr double kPageShare = 0.96;
// Word's defaults where a document leaves them out: A4, margins of an inch, 10 pt.
constexpr int kPageWidth = 11906, kPageHeight = 16838, kMargin = 1440, kFontSize = 20;
// A styles part is read into a tree several times its size.
constexpr size_t kMaxStylesBytes = size_t(4) << 20;
// What a cell's margins take from its width.
constexpr int kCellMargins = 216;
constexpr const char* kEllipsis = "…";

// The code point at `at`, and where the next one begins.
char32_t NextCodePoint(std::string_view s, size_t& at) {
    const auto lead = static_cast<unsigned char>(s[at]);
    const size_t n = std::min(Utf8SequenceLength(lead), s.size() - at);
    char32_t cp = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; k < n; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
    }
    at += n;
    return cp;
}

double CharEms(char32_t cp) {
    if (cp >= 0x1100) {
        return 1.0;  // Chinese, full-width forms, and everything a Chinese font sets as wide
    }
    if (cp == 'M' || cp == 'W' || cp == '@' || cp == '%') {
        return 1.0;
    }
    if (cp == 'm' || cp == 'w') {
        return 0.8;
    }
    if (cp >= 'A' && cp <= 'Z') {
        return 0.75;
    }
    if (cp == ' ') {
        return 0.3;
    }
    if (cp < 0x80) {
        return 0.55;
    }
    return 0.75;  // accented Latin, Greek, Cyrillic
}

// A length or count of the document, taken without its sign (a negative margin keeps the text
// clear of the header just the same).
int Int(pugi::xml_node n, const char* attribute, int fallback) {
    pugi::xml_attribute a = n.attribute(attribute);
    const int v = a ? a.as_int(fallback) : fallback;
    return v == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(v);
}

// How many of `height` fit in `space`; bounded, whatever lengths a template holds.
int Fitting(double space, double height) {
    return space <= 0 ? 0 : int(std::min(space / height, 1e6));
}

bool On(pugi::xml_node flag) {
    if (!flag) {
        return false;
    }
    const std::string_view v = flag.attribute("w:val").value();
    return v != "0" && v != "false" && v != "off";
}

// What sets the height of a paragraph's lines.
struct Look {
    int size = kFontSize;  // half-points
    int before = 0, after = 0;
    int line = 240;
    std::string rule = "auto";
    bool breakBefore = false;
};

void ApplyParagraph(pugi::xml_node pPr, Look& look) {
    if (pugi::xml_node s = pPr.child("w:spacing")) {
        look.before = Int(s, "w:before", look.before);
        look.after = Int(s, "w:after", look.after);
        look.line = Int(s, "w:line", look.line);
        if (pugi::xml_attribute rule = s.attribute("w:lineRule")) {
            look.rule = rule.value();
        }
    }
    if (pugi::xml_node b = pPr.child("w:pageBreakBefore")) {
        look.breakBefore = On(b);
    }
}

void ApplyRun(pugi::xml_node rPr, Look& look) {
    look.size = std::max(1, Int(rPr.child("w:sz"), "w:val", look.size));
}

class Styles {
  public:
    explicit Styles(const std::string& xml) {
        // Styles beyond what a word processor writes are not read: the estimate then takes
        // Word's defaults.
        if (xml.empty() || xml.size() > kMaxStylesBytes ||
            !doc_.load_buffer(xml.data(), xml.size())) {
            return;
        }
        pugi::xml_node root = doc_.child("w:styles");
        pugi::xml_node defaults = root.child("w:docDefaults");
        ApplyRun(defaults.child("w:rPrDefault").child("w:rPr"), defaults_);
        ApplyParagraph(defaults.child("w:pPrDefault").child("w:pPr"), defaults_);
        for (pugi::xml_node s : root.children("w:style")) {
            if (std::string_view(s.attribute("w:type").value()) != "paragraph") {
                continue;
            }
            byId_[s.attribute("w:styleId").value()] = s;
            if (s.attribute("w:default").as_bool()) {
                default_ = s.attribute("w:styleId").value();
            }
        }
    }

    Look Of(pugi::xml_node paragraph) const {
        Look look = defaults_;
        pugi::xml_node pPr = paragraph.child("w:pPr");
        const std::string id = pPr.child("w:pStyle").attribute("w:val").value();
        Apply(id.empty() ? default_ : id, look, 0);
        ApplyParagraph(pPr, look);
        // The largest font of its runs sets its lines.
        const int styled = look.size;
        int largest = 0;
        for (pugi::xml_node r : paragraph.children("w:r")) {
            largest = std::max(largest, Int(r.child("w:rPr").child("w:sz"), "w:val", styled));
        }
        look.size = largest > 0 ? largest : styled;
        return look;
    }

  private:
    void Apply(const std::string& id, Look& look, int depth) const {
        auto it = byId_.find(id);
        if (it == byId_.end() || depth > 16) {
            return;
        }
        Apply(it->second.child("w:basedOn").attribute("w:val").value(), look, depth + 1);
        ApplyParagraph(it->second.child("w:pPr"), look);
        ApplyRun(it->second.child("w:rPr"), look);
    }

    pugi::xml_document doc_;
    std::map<std::string, pugi::xml_node, std::less<>> byId_;
    std::string default_;
    Look defaults_;
};

// The height of a paragraph set in `width`; a paragraph of placeholders takes one line.
double ParagraphHeight(const Styles& styles, pugi::xml_node p, double width, bool oneLine) {
    const Look look = styles.Of(p);
    const double font = look.size * 10.0;
    const double natural = font * kLineFactor;
    const double line = look.rule == "exact"     ? look.line
                        : look.rule == "atLeast" ? std::max<double>(look.line, natural)
                                                 : natural * look.line / 240.0;
    double lines = 1;
    if (!oneLine && width > font) {
        lines = 0;
        const std::string text = PlainText(p);
        for (size_t at = 0;;) {
            const size_t end = std::min(text.find('\n', at), text.size());
            const double ems = TextEms(std::string_view(text).substr(at, end - at));
            lines += std::max(1.0, std::ceil(ems * font / width));
            if (end == text.size()) {
                break;
            }
            at = end + 1;
        }
    }
    return lines * line + look.before + look.after;
}

std::vector<int> GridWidths(pugi::xml_node table) {
    std::vector<int> widths;
    for (pugi::xml_node c : table.child("w:tblGrid").children("w:gridCol")) {
        widths.push_back(Int(c, "w:w", 0));
    }
    return widths;
}

// The height of a table row: its w:trHeight, or the paragraphs of its tallest cell when they
// need more. Merged cells spread their text over their rows and are left out.
double RowHeight(const Styles& styles, pugi::xml_node row, const std::vector<int>& grid,
                 bool oneLine) {
    pugi::xml_node height = row.child("w:trPr").child("w:trHeight");
    const int set = Int(height, "w:val", 0);
    if (std::string_view(height.attribute("w:hRule").value()) == "exact" && set > 0) {
        return set;
    }
    double content = 0;
    size_t column = size_t(Int(row.child("w:trPr").child("w:gridBefore"), "w:val", 0));
    for (pugi::xml_node cell : row.children("w:tc")) {
        pugi::xml_node pr = cell.child("w:tcPr");
        const size_t span = size_t(std::clamp(Int(pr.child("w:gridSpan"), "w:val", 1), 1, 1000));
        double width = 0;
        for (size_t k = column; k < column + span && k < grid.size(); ++k) {
            width += grid[k];
        }
        if (width <= 0) {
            width = Int(pr.child("w:tcW"), "w:w", 0);
        }
        column += span;
        if (pr.child("w:vMerge")) {
            continue;
        }
        std::vector<pugi::xml_node> paragraphs;
        CollectParagraphs(cell, paragraphs);
        double h = 0;
        for (pugi::xml_node p : paragraphs) {
            h += ParagraphHeight(styles, p, width - kCellMargins, oneLine);
        }
        content = std::max(content, h);
    }
    return std::max<double>(set, content);
}

double TableHeight(const Styles& styles, pugi::xml_node table) {
    const std::vector<int> grid = GridWidths(table);
    double h = 0;
    for (pugi::xml_node row : table.children("w:tr")) {
        h += RowHeight(styles, row, grid, false);
    }
    return h;
}

bool BreaksPage(pugi::xml_node paragraph) {
    for (pugi::xml_node r : paragraph.children("w:r")) {
        for (pugi::xml_node br : r.children("w:br")) {
            if (std::string_view(br.attribute("w:type").value()) == "page") {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

double TextEms(std::string_view utf8) {
    double ems = 0;
    for (size_t at = 0; at < utf8.size();) {
        ems += CharEms(NextCodePoint(utf8, at));
    }
    return ems;
}

std::string FitToEms(std::string_view utf8, double ems) {
    if (TextEms(utf8) <= ems) {
        return std::string(utf8);
    }
    const double room = ems - TextEms(kEllipsis);
    double used = 0;
    size_t end = 0;
    for (size_t at = 0; at < utf8.size();) {
        used += CharEms(NextCodePoint(utf8, at));
        if (used > room) {
            break;
        }
        end = at;
    }
    return std::string(utf8.substr(0, end)) + kEllipsis;
}

TablePages EstimateTablePages(const DocxDocument& document, const RowRef& ref) {
    const Styles styles(document.StylesXml());
    const pugi::xml_node body = document.Body();
    // The body's element that holds the table, and the section it lies in.
    pugi::xml_node top = ref.table;
    while (top.parent() && top.parent() != body) {
        top = top.parent();
    }
    pugi::xml_node section = body.child("w:sectPr");
    for (pugi::xml_node n = top.next_sibling(); n; n = n.next_sibling()) {
        if (pugi::xml_node s = n.child("w:pPr").child("w:sectPr"); Named(n, "w:p") && s) {
            section = s;
            break;
        }
    }
    pugi::xml_node size = section.child("w:pgSz"), margins = section.child("w:pgMar");
    const double page =
        std::max(1.0, double(Int(size, "w:h", kPageHeight)) - Int(margins, "w:top", kMargin) -
                          Int(margins, "w:bottom", kMargin));
    const double width =
        std::max(1.0, double(Int(size, "w:w", kPageWidth)) - Int(margins, "w:left", kMargin) -
                          Int(margins, "w:right", kMargin));
    const double usable = page * kPageShare;

    // What stands on the table's first page above it, back to the page's start.
    double above = 0;
    for (pugi::xml_node n = top.previous_sibling(); n; n = n.previous_sibling()) {
        if (Named(n, "w:tbl")) {
            above += TableHeight(styles, n);
        } else if (Named(n, "w:p")) {
            if (n.child("w:pPr").child("w:sectPr")) {
                // A continuous section goes on on the same page, from somewhere unknown.
                if (std::string_view(section.child("w:type").attribute("w:val").value()) ==
                    "continuous") {
                    above += page / 2;
                }
                break;
            }
            above += ParagraphHeight(styles, n, width, false);
            if (styles.Of(n).breakBefore || BreaksPage(n)) {
                break;
            }
        }
    }
    above = std::fmod(above, page);

    // The table's rows above the repeated one: the header rows come again on every page.
    const std::vector<int> grid = GridWidths(ref.table);
    const std::vector<pugi::xml_node> rows = TableRows(ref.table);
    double header = 0, firstOnly = 0;
    bool inHeader = true;
    for (size_t k = 0; k < ref.row && k < rows.size(); ++k) {
        inHeader = inHeader && rows[k].child("w:trPr").child("w:tblHeader");
        (inHeader ? header : firstOnly) += RowHeight(styles, rows[k], grid, false);
    }
    const double row = std::max(1.0, RowHeight(styles, rows[ref.row], grid, true));

    TablePages pages;
    pages.pageRows = std::max(1, Fitting(usable - header, row));
    pages.firstPageRows = Fitting(usable - above - header - firstOnly, row);
    return pages;
}

}  // namespace plakon::report
