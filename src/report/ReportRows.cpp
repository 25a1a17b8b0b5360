#include "report/ReportRows.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "model/Statistics.h"
#include "report/ReportExport.h"

namespace plakon::report {
namespace {

constexpr std::array<std::string_view, 9 + kPointsPerRow> kKeys = {
    "name", "design", "plus", "minus", "count", "passed", "rate", "verdict", "points", "p1",
    "p2",   "p3",     "p4",   "p5",    "p6",    "p7",     "p8",   "p9",      "p10"};

// A signed number with its sign: "+10", "-5", "0".
std::string Signed(int v) {
    return v > 0 ? "+" + std::to_string(v) : std::to_string(v);
}

Tally ComponentTally(const ReportComponent& c) {
    Tally t;
    AddToTally(c, t);
    return t;
}

// The point column of a key "p1" .. "p10", 0-based; -1 for any other key.
int PointColumn(std::string_view key) {
    if (key.size() < 2 || key[0] != 'p') {
        return -1;
    }
    int n = 0;
    for (char ch : key.substr(1)) {
        if (ch < '0' || ch > '9' || n > kPointsPerRow) {
            return -1;
        }
        n = n * 10 + (ch - '0');
    }
    return n >= 1 && n <= kPointsPerRow && key[1] != '0' ? n - 1 : -1;
}

}  // namespace

size_t TableRowCount(const ReportComponent& c) {
    const size_t n = c.values.size();
    return n == 0 ? 1 : (n + kPointsPerRow - 1) / kPointsPerRow;
}

std::span<const std::string_view> RowKeys() {
    return kKeys;
}

bool IsRowKey(std::string_view key) {
    for (std::string_view k : kKeys) {
        if (k == key) {
            return true;
        }
    }
    return false;
}

bool MergesOverComponent(std::string_view key) {
    return IsRowKey(key) && key != "points" && PointColumn(key) < 0;
}

std::string RowValue(const ReportComponent& c, size_t row, std::string_view key,
                     Criterion criterion) {
    if (const int column = PointColumn(key); column >= 0) {
        const size_t index = row * kPointsPerRow + size_t(column);
        if (index >= c.values.size()) {
            return {};
        }
        const int16_t value = c.values[index];
        std::string text = std::to_string(value);
        if (Classify(value, c.requirement) != Verdict::Pass) {
            text += kOutMark;
        }
        return text;
    }
    if (key == "points") {
        const size_t first = row * kPointsPerRow + 1;
        if (first > c.values.size()) {
            return {};
        }
        const size_t last = std::min(c.values.size(), first + kPointsPerRow - 1);
        return first == last ? std::to_string(first)
                             : std::to_string(first) + "~" + std::to_string(last);
    }
    if (row != 0) {
        return {};
    }
    const Requirement& r = c.requirement;
    if (key == "name") {
        return c.name;
    }
    if (key == "design") {
        return std::to_string(r.design);
    }
    // The negative deviation may be stored with either sign; it always lowers the limit.
    if (key == "plus") {
        return Signed(r.positive);
    }
    if (key == "minus") {
        return r.negative == 0 ? "0" : "-" + std::to_string(std::abs(int(r.negative)));
    }
    if (key == "count") {
        return std::to_string(c.values.size());
    }
    const Tally t = ComponentTally(c);
    if (key == "passed") {
        return std::to_string(t.passed);
    }
    if (key == "rate") {
        // As the window and the printed pages show it, unless that would read as meeting the
        // criterion beside a failing verdict.
        std::string text = PassRateText(ComputeStatistics(c.values, c.requirement));
        if (t.total > 0 && !TallyPasses(t, criterion) &&
            std::strtod(text.c_str(), nullptr) >= (criterion == Criterion::Eighty ? 80.0 : 90.0)) {
            text = PassRateText(t, criterion);
        }
        return t.total > 0 ? text : std::string();
    }
    if (key == "verdict") {
        return VerdictText(t, criterion);
    }
    return {};
}

std::vector<RowBlock> PlanRowBlocks(std::span<const size_t> rowCounts, const TablePages& pages) {
    // Less than this left on a page, and a long component begins on the next one.
    constexpr size_t kLeastRun = 3;
    const size_t pageRows = size_t(std::max(1, pages.pageRows));
    size_t room = size_t(std::max(0, pages.firstPageRows));  // what is left of the page
    auto newPage = [&] { room = pageRows; };
    std::vector<RowBlock> blocks;
    for (size_t k = 0; k < rowCounts.size(); ++k) {
        const size_t rows = std::max<size_t>(1, rowCounts[k]);
        // The page it would have to itself: for the first component, the table's first page
        // below the heading it keeps with.
        const size_t ownPage = k == 0 ? std::min(room, pageRows) : pageRows;
        if (rows <= std::max<size_t>(ownPage, 1)) {
            if (rows > room) {
                newPage();
            }
            blocks.push_back({k, 0, rows});
            room -= std::min(room, rows);
            continue;
        }
        if (room < kLeastRun) {
            newPage();
        }
        for (size_t first = 0; first < rows;) {
            const size_t run = std::min(rows - first, room);
            blocks.push_back({k, first, run});
            first += run;
            room -= run;
            if (first < rows) {
                newPage();
            }
        }
    }
    return blocks;
}

std::string BlockValue(const ReportComponent& c, const RowBlock& block, size_t row,
                       std::string_view key, Criterion criterion) {
    if (block.firstRow == 0 || key == "points" || PointColumn(key) >= 0) {
        return RowValue(c, block.firstRow + row, key, criterion);
    }
    if (row != 0) {
        return {};
    }
    if (key == "name") {
        return c.name + kContinued;
    }
    if (key == "design" || key == "plus" || key == "minus") {
        return RowValue(c, 0, key, criterion);
    }
    return {};
}

void AddToTally(const ReportComponent& c, Tally& tally) {
    for (int16_t value : c.values) {
        ++tally.total;
        if (Classify(value, c.requirement) == Verdict::Pass) {
            ++tally.passed;
        }
    }
}

}  // namespace plakon::report
