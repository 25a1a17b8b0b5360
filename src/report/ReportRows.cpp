#include "report/ReportRows.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "model/Statistics.h"
#include "report/Judgement.h"
#include "report/ReportExport.h"

namespace plakon::report {
namespace {

constexpr std::array<std::string_view, 10 + kPointsPerRow> kKeys = {
    "name", "design", "plus", "minus", "count", "passed", "rate", "verdict", "mean", "points",
    "p1",   "p2",     "p3",   "p4",    "p5",    "p6",     "p7",   "p8",      "p9",   "p10"};

// A signed number with its sign: "+10", "-5", "0".
std::string Signed(int v) {
    return v > 0 ? "+" + std::to_string(v) : std::to_string(v);
}

Tally ComponentTally(const ReportComponent& c, const Requirement& r) {
    Tally t;
    for (int16_t value : c.values) {
        ++t.total;
        t.passed += Classify(value, r) == Verdict::Pass;
    }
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
    return RowValue(c, row, key, JudgingBy(criterion));
}

std::string RowValue(const ReportComponent& c, size_t row, std::string_view key,
                     const Judging& judging) {
    const Criterion criterion = judging.criterion;
    const bool byComponent = judging.judgement == Judgement::Components;
    const Requirement r = JudgedRequirement(c.requirement, judging);
    if (const int column = PointColumn(key); column >= 0) {
        const size_t index = row * kPointsPerRow + size_t(column);
        if (index >= c.values.size()) {
            return {};
        }
        const int16_t value = c.values[index];
        std::string text = std::to_string(value);
        if (!byComponent && Classify(value, r) != Verdict::Pass) {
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
    if (key == "mean") {
        return MeanText(MeanOf(c.values), ToleranceLimits(r));
    }
    if (key == "verdict") {
        const std::optional<bool> passes = ComponentPasses(c.values, c.requirement, judging);
        return !passes ? "" : *passes ? "合格" : "不合格";
    }
    if (byComponent && (key == "passed" || key == "rate")) {
        return c.values.empty() ? "" : kNotJudged;
    }
    const Tally t = ComponentTally(c, r);
    if (key == "passed") {
        return std::to_string(t.passed);
    }
    if (key == "rate") {
        return PassRateText(t, criterion);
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
    return BlockValue(c, block, row, key, JudgingBy(criterion));
}

std::string BlockValue(const ReportComponent& c, const RowBlock& block, size_t row,
                       std::string_view key, const Judging& judging) {
    if (block.firstRow == 0 || key == "points" || PointColumn(key) >= 0) {
        return RowValue(c, block.firstRow + row, key, judging);
    }
    if (row != 0) {
        return {};
    }
    if (key == "name") {
        return c.name + kContinued;
    }
    if (key == "design" || key == "plus" || key == "minus") {
        return RowValue(c, 0, key, judging);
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
