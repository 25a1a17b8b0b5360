#pragma once
#include <string_view>

#include "report/DocxDocument.h"

// A rough model of how a word processor fills the pages of a document: enough to plan where a
// long table may break and how long a line of text may be, never to place text exactly.
// Lengths are in twips (a twentieth of a point).
namespace plakon::report {

// The width of a text in ems of its font: a Chinese character, or any other wide character, is
// one em; Latin letters, digits and punctuation take less, wide ones ("M", "W") a whole em.
// Errs on the wide side.
double TextEms(std::string_view utf8);

// The longest start of `utf8` that, with "…" after it, is at most `ems` wide; the text itself
// when it is no wider than that. Never cuts a character in half.
std::string FitToEms(std::string_view utf8, double ems);

// How many copies of a table row fit on the pages of its table.
struct TablePages {
    int firstPageRows = 0;  // on the page the table begins on, below what precedes it there
    int pageRows = 1;       // on each further page, below the header rows the table repeats
};

// Estimated from the page size and margins of the row's section, the height of the row and of
// the table's header rows (their w:trHeight, or the lines their text takes in the font sizes
// and line spacing of their styles), and what precedes the table on its first page since the
// last page or section break. Rounded down and kept a little short of the page, so that rows
// the estimate puts on a page fit there. pageRows is at least 1.
TablePages EstimateTablePages(const DocxDocument& document, const RowRef& row);

}  // namespace plakon::report
