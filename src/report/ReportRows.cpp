#include "report/ReportRows.h"

#include <array>

#include "model/Statistics.h"
#include "report/ReportExport.h"

namespace plakon::report {
namespace {

constexpr std::array<std::string_view, 2 + kPointsPerRow> kKeys = {
    "name", "design", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10"};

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
    return key == "name" || key == "design";
}

std::string RowValue(const ReportComponent& c, size_t row, std::string_view key) {
    if (key == "name") {
        return row == 0 ? c.name : std::string();
    }
    if (key == "design") {
        return row == 0 ? std::to_string(c.requirement.design) : std::string();
    }
    if (const int column = PointColumn(key); column >= 0) {
        const size_t index = row * kPointsPerRow + size_t(column);
        return index < c.values.size() ? std::to_string(c.values[index]) : std::string();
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
