#include "report/ReportExport.h"

#include "model/Statistics.h"

namespace plakon::report {

ReportComponent ToReportComponent(const Component& c) {
    return {c.record.Name(), c.record.GetRequirement(), c.values};
}

PlaceholderValues ReportValues(const ReportParams& params, const std::string& reportDate,
                               const Tally& tally) {
    PlaceholderValues v;
    for (size_t i = 0; i < kFieldCount; ++i) {
        v[kFields[i].key] = params.Field(ReportField(i));
    }
    v["report_date"] = reportDate;
    v["software_name"] = kSoftwareName;
    v["project_paragraph"] = ProjectParagraph(params);
    v[kConclusionKey] = ConclusionParagraph(params, tally);
    v["total_points"] = std::to_string(tally.total);
    v["passed_points"] = std::to_string(tally.passed);
    v["pass_rate"] = PassRateText(tally, params.GetCriterion());
    v["verdict"] = VerdictText(tally, params.GetCriterion());
    v["criterion"] = CriterionText(params.GetCriterion());
    v["basis"] = BasisText(params.GetCriterion());
    return v;
}

Result<Tally> FillReport(DocxDocument& document, const ReportParams& params,
                         const std::string& reportDate, std::span<const ReportComponent> components,
                         const ReportProgress& progress) {
    const std::string prefix = kRowPrefix;
    Tally tally;
    std::vector<PlaceholderValues> rows;
    std::vector<size_t> rowsPerComponent;
    rows.reserve(components.size());
    for (size_t k = 0; k < components.size(); ++k) {
        const ReportComponent& c = components[k];
        const size_t count = TableRowCount(c);
        for (size_t r = 0; r < count; ++r) {
            PlaceholderValues row;
            for (std::string_view key : RowKeys()) {
                if (std::string value = RowValue(c, r, key, params.GetCriterion());
                    !value.empty()) {
                    row[prefix + std::string(key)] = std::move(value);
                }
            }
            rows.push_back(std::move(row));
        }
        AddToTally(c, tally);
        rowsPerComponent.push_back(count);
        if (progress) {
            progress(int(k + 1), int(components.size()));
        }
    }

    std::optional<RepeatedRows> table = document.RepeatRow(prefix, rows);
    if (!table) {
        return Error{kTemplateError};
    }
    // A component's name and design value stand once beside all its rows.
    const std::vector<pugi::xml_node> tableRows = TableRows(table->table);
    size_t at = table->first;
    for (size_t count : rowsPerComponent) {
        if (count > 1) {
            for (const auto& [key, column] : table->columns) {
                if (key.rfind(prefix, 0) != 0 ||
                    !MergesOverComponent(std::string_view(key).substr(prefix.size()))) {
                    continue;
                }
                MergeVertically(std::span(tableRows).subspan(at, count), column);
                SetVerticalAlignment(CellAt(tableRows[at], column), VerticalAlignment::Center);
            }
        }
        at += count;
    }
    // The conclusion spans the whole width of its table.
    if (std::optional<RowRef> conclusion = document.FindRow(kConclusionKey)) {
        pugi::xml_node row = TableRows(conclusion->table)[conclusion->row];
        const int columns = RowGridColumns(row);
        const int before = row.child("w:trPr").child("w:gridBefore").attribute("w:val").as_int(0);
        MergeHorizontally(row, before, columns - before);
    }
    document.ReplacePlaceholders(ReportValues(params, reportDate, tally));
    return tally;
}

namespace {

// The program's sentence, followed by what makes the template unusable when the engine knows
// it, so that each such problem reads apart from a missing or damaged file.
std::string WithReason(const char* sentence, const std::string& reason) {
    for (const char* known : {kBadSpan, kTooLarge, kTooDeep, kOutOfMemory}) {
        if (reason == known) {
            return std::string(sentence) + "\n" + reason;
        }
    }
    return sentence;
}

}  // namespace

Result<Tally> ExportReport(const ReportJob& job, const ReportParams& params,
                           std::span<const ReportComponent> components,
                           const ReportProgress& progress) {
    auto document = DocxDocument::Open(job.templatePath);
    if (!document) {
        return Error{WithReason(kTemplateError, document.ErrorMessage())};
    }
    auto tally = FillReport(*document, params, job.reportDate, components, progress);
    if (!tally) {
        return tally;
    }
    if (auto saved = document->Save(job.output); !saved) {
        return Error{WithReason(kCreateError, saved.ErrorMessage())};
    }
    return tally;
}

}  // namespace plakon::report
