#include "report/ReportExport.h"

#include "model/Statistics.h"
#include "platform/BinaryFile.h"
#include "report/DocxErrors.h"
#include "report/DocxLayout.h"
#include "report/TemplateCheck.h"

namespace plakon::report {

ReportComponent ToReportComponent(const Component& c) {
    return {c.record.Name(), c.record.GetRequirement(), c.values};
}

PlaceholderValues ReportValues(const ReportParams& params, const std::string& reportDate,
                               const JudgedCount& count) {
    const Judging& judging = params.GetJudging();
    const Tally& judged = count.Judged(judging.judgement);
    PlaceholderValues v;
    for (size_t i = 0; i < kFieldCount; ++i) {
        v[kFields[i].key] = params.Field(ReportField(i));
    }
    v["header_organisation"] =
        FitToEms(params.Field(ReportField::TestingOrganisation), kHeaderOrganisationEms);
    v["footer_organisation"] =
        FitToEms(params.Field(ReportField::TestingOrganisation), kFooterOrganisationEms);
    v["footer_report_number"] =
        FitToEms(params.Field(ReportField::ReportNumber), kFooterReportNumberEms);
    v["report_date"] = reportDate;
    v["software_name"] = kSoftwareName;
    v["project_paragraph"] = ProjectParagraph(params);
    v[kConclusionKey] = ConclusionParagraph(params, count);
    v["total_points"] = std::to_string(count.points.total);
    v["passed_points"] = std::to_string(count.points.passed);
    v["pass_rate"] = PassRateText(WithFirstSample(judged, judging), judging.criterion);
    v["verdict"] = ConclusionText(Judge(judged, judging));
    v["criterion"] = CriterionText(judging);
    v["basis"] = BasisText(judging);
    v["judgement"] = JudgementText(judging);
    v["table_note"] = TableNote(judging);
    return v;
}

namespace {

// The component table's rows, asked for as the document is written: one group of rows for
// each run of a component's rows that is kept on one page.
class ComponentRows : public RowSource {
  public:
    ComponentRows(std::span<const ReportComponent> components, const Judging& judging,
                  const TablePages& pages)
        : c_(components), judging_(judging) {
        std::vector<size_t> counts;
        counts.reserve(c_.size());
        for (const ReportComponent& c : c_) {
            counts.push_back(TableRowCount(c));
        }
        blocks_ = PlanRowBlocks(counts, pages);
    }
    size_t GroupCount() const override { return blocks_.size(); }
    size_t RowCount(size_t group) const override { return blocks_[group].rows; }
    std::string Value(size_t group, size_t row, std::string_view key) const override {
        const RowBlock& b = blocks_[group];
        return BlockValue(c_[b.component], b, row, key, judging_);
    }
    bool MergesOverGroup(std::string_view key) const override { return MergesOverComponent(key); }

  private:
    std::span<const ReportComponent> c_;
    Judging judging_;
    std::vector<RowBlock> blocks_;
};

}  // namespace

Result<Tally> FillReport(DocxDocument& document, const ReportParams& params,
                         const std::string& reportDate, std::span<const ReportComponent> components,
                         const ReportProgress& progress) {
    // A template that would lose measurements or results is refused before anything is
    // filled in.
    if (auto checked = CheckTemplate(document, ReportValues(params, reportDate, JudgedCount{}));
        !checked) {
        return Error{std::string(kTemplateError) + "\n" + checked.ErrorMessage()};
    }
    JudgedCount count;
    for (size_t k = 0; k < components.size(); ++k) {
        count.Add(components[k].values, components[k].requirement, params.GetJudging());
        if (progress) {
            progress(int(k + 1), int(components.size()));
        }
    }
    // A component's name and design value stand once beside its rows on each page: a
    // component longer than a page goes on under its name with "（续）" on the next.
    std::optional<RowRef> row = document.FindRow(kRowPrefix);
    const TablePages pages = row ? EstimateTablePages(document, *row) : TablePages{};
    if (!document.RepeatRow(
            kRowPrefix, std::make_unique<ComponentRows>(components, params.GetJudging(), pages))) {
        return Error{kOutOfMemory};  // the row is there: CheckTemplate found it
    }
    // The conclusion spans the whole width of its table.
    if (std::optional<RowRef> conclusion = document.FindRow(kConclusionKey)) {
        pugi::xml_node row = TableRows(conclusion->table)[conclusion->row];
        const int columns = RowGridColumns(row);
        const int before = row.child("w:trPr").child("w:gridBefore").attribute("w:val").as_int(0);
        MergeHorizontally(row, before, columns - before);
    }
    document.ReplacePlaceholders(ReportValues(params, reportDate, count));
    return count.points;
}

namespace {

// The program's sentence, followed by why when the engine knows it: what makes the template
// unusable, memory running out, a file that is not regular. The system's sentence about a
// missing or unwritable file is not the user's language, and is left out.
std::string WithReason(const char* sentence, const Error& reason) {
    const std::string& why = reason.message;
    if (why.starts_with(kTemplateReason) || why == kOutOfMemory || RefusedAsNotRegular(reason)) {
        return std::string(sentence) + "\n" + why;
    }
    return sentence;
}

Result<Tally> Export(const ReportJob& job, const ReportParams& params,
                     std::span<const ReportComponent> components, const ReportProgress& progress) {
    auto document = DocxDocument::Open(job.templatePath);
    if (!document) {
        return Error{WithReason(kTemplateError, document.GetError())};
    }
    auto tally = FillReport(*document, params, job.reportDate, components, progress);
    if (!tally) {
        return tally;
    }
    if (auto saved = document->Save(job.output); !saved) {
        return Error{WithReason(kCreateError, saved.GetError())};
    }
    return tally;
}

}  // namespace

Result<Tally> ExportReport(const ReportJob& job, const ReportParams& params,
                           std::span<const ReportComponent> components,
                           const ReportProgress& progress) {
    // Everything the report holds is made here: memory running out ends it with its own
    // message, and no file is written.
    try {
        return Export(job, params, components, progress);
    } catch (const std::bad_alloc&) {
        return Error{kOutOfMemory};
    }
}

}  // namespace plakon::report
