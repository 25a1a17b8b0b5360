#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/DocxLayout.h"
#include "report/ReportParams.h"

// What the component table shows: one or more rows per component, kPointsPerRow points to a
// row, each cell a placeholder "{{row.<key>}}". The engine asks these for the text of each
// cell as it writes the table, so the table's rows need not all be held at once.
namespace plakon::report {

struct ReportComponent;

// Points per table row: the point columns of the component table.
inline constexpr int kPointsPerRow = 10;

// The rows a component takes: one for each kPointsPerRow points, and one when it has none.
size_t TableRowCount(const ReportComponent& c);

// Every key (after "row.") a component row may hold.
std::span<const std::string_view> RowKeys();
bool IsRowKey(std::string_view key);

// Keys shown once per component: their cells are merged over the component's rows.
bool MergesOverComponent(std::string_view key);

// The text of `key` (after "row.") in row `row` (0-based) of the component; empty where the
// row has nothing for it, and for a key RowKeys() does not list. The keys:
//   name, design      the component's name and design value (first row)
//   plus, minus       the allowed deviations it is judged by, "+10" and "-5" (first row)
//   count, passed     its points and the points that pass (first row)
//   rate, verdict     its pass rate and verdict by the report's criterion (first row; empty
//                     without points)
//   mean              the mean of its points, "104.8" (first row; empty without points)
//   points            which points the row holds, "11~20"
//   p1 .. p10         the row's values; a value out of tolerance is followed by kOutMark
// Judged by component, a component's verdict is its mean's; its points are not judged one by
// one, so they carry no mark and passed and rate read kNotJudged.
std::string RowValue(const ReportComponent& c, size_t row, std::string_view key,
                     const Judging& judging);
std::string RowValue(const ReportComponent& c, size_t row, std::string_view key,
                     Criterion criterion = Criterion::Ninety);

// What stands where a count or rate does not apply to the judgement.
inline constexpr const char* kNotJudged = "—";

// What follows a value out of tolerance in the component table.
inline constexpr const char* kOutMark = "*";

// What follows a component's name where its rows go on on another page.
inline constexpr const char* kContinued = "（续）";

// A run of one component's rows that is kept on one page: its cells shown once per component
// are merged over the run.
struct RowBlock {
    size_t component = 0;
    size_t firstRow = 0;
    size_t rows = 1;
    bool operator==(const RowBlock&) const = default;
};

// The components' rows (rowCounts, in table order) in runs kept on one page each. A component
// that fits on the page it begins on, when it has that page to itself, is one run: it is never
// split, and goes to the next page when it does not fit on what is left of this one. A longer
// component is cut: its first run fills what is left of the page (or, with less than a few rows
// left, the next page), each further run a whole page. Pages are counted as the table fills
// them; the first holds pages.firstPageRows rows, every other pages.pageRows.
std::vector<RowBlock> PlanRowBlocks(std::span<const size_t> rowCounts, const TablePages& pages);

// The text of `key` in row `row` (0-based) of a run: the component's own rows as RowValue
// gives them; a run that goes on from an earlier page repeats the component's name with
// kContinued after it, its design value and its deviations, and leaves its counts, rate and
// verdict to the component's first run.
std::string BlockValue(const ReportComponent& c, const RowBlock& block, size_t row,
                       std::string_view key, const Judging& judging);
std::string BlockValue(const ReportComponent& c, const RowBlock& block, size_t row,
                       std::string_view key, Criterion criterion = Criterion::Ninety);

// The points of the components, counted into the tally by the component's own requirement.
void AddToTally(const ReportComponent& c, Tally& tally);

}  // namespace plakon::report
