#include "report/TemplateCheck.h"

#include <algorithm>

#include "report/DocxErrors.h"
#include "report/ReportExport.h"
#include "report/ReportRows.h"

namespace plakon::report {
namespace {

// A template without the conclusion paragraph states the results itself: each of these.
constexpr const char* kResultKeys[] = {"total_points", "passed_points", "pass_rate", "verdict"};

Error Problem(const char* sentence, std::string_view key = {}) {
    return TemplateProblem(sentence, key);
}

bool IsRowPlaceholder(std::string_view key, std::string_view prefix) {
    return key.starts_with(prefix) && IsRowKey(key.substr(prefix.size()));
}

// A point key of the row: "p" and its number.
bool IsPointKey(std::string_view key) {
    return key.size() > 1 && key[0] == 'p' &&
           std::all_of(key.begin() + 1, key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Status CheckTemplate(const DocxDocument& document, const PlaceholderValues& documentValues) {
    const std::string_view prefix = kRowPrefix;
    const std::vector<PlaceholderUse> uses = document.Placeholders();
    for (const PlaceholderUse& use : uses) {
        if (!documentValues.contains(use.key) && !IsRowPlaceholder(use.key, prefix)) {
            return Problem(kUnknownPlaceholder, use.key);
        }
    }
    // The component row: the first row of the body that holds a row key.
    std::optional<RowRef> row = document.FindRow(prefix);
    if (!row) {
        for (const PlaceholderUse& use : uses) {
            if (use.key.starts_with(prefix)) {
                return Problem(kRowKeyOutsideRow, use.key);
            }
        }
        return Problem(kNoComponentRow);
    }
    const pugi::xml_node componentRow = TableRows(row->table)[row->row];
    std::vector<std::string_view> held;
    for (const PlaceholderUse& use : uses) {
        if (!use.key.starts_with(prefix)) {
            continue;
        }
        if (use.row == componentRow) {
            held.push_back(std::string_view(use.key).substr(prefix.size()));
        } else if (use.table && use.table != row->table) {
            return Problem(kRowKeyInSecondTable, use.key);
        } else {
            return Problem(kRowKeyOutsideRow, use.key);
        }
    }
    for (std::string_view key : RowKeys()) {
        if (IsPointKey(key) && std::find(held.begin(), held.end(), key) == held.end()) {
            return Problem(kMissingPoint, std::string(prefix) + std::string(key));
        }
    }
    auto holds = [&](std::string_view key) {
        return std::any_of(uses.begin(), uses.end(),
                           [&](const PlaceholderUse& use) { return use.key == key; });
    };
    if (!holds(kConclusionKey) &&
        !std::all_of(std::begin(kResultKeys), std::end(kResultKeys), holds)) {
        return Problem(kNoConclusion);
    }
    return {};
}

}  // namespace plakon::report
