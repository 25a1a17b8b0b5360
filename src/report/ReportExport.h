#pragma once
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/Component.h"
#include "platform/Result.h"
#include "report/DocxDocument.h"
#include "report/Judgement.h"
#include "report/ReportParams.h"
#include "report/ReportRows.h"

// The test report: a .docx filled from a template with the report parameters, one block of
// table rows per component and the conclusion.
namespace plakon::report {

inline constexpr const char* kTemplateFile = "Template.docx";
inline constexpr const char* kReportFilter = "报告文件 (*.docx)|*.docx||";
inline constexpr const char* kReportExtension = "docx";
inline constexpr const char* kTemplateFilter = "word|*.docx||";
inline constexpr const char* kTemplateMissing = "没有找到模版文档，请其查找！";
inline constexpr const char* kTemplateError = "加载word文档模版出错!";
inline constexpr const char* kCreateError = "创建word文档出错!";
inline constexpr const char* kProgressFormat = "=>正在生成报告：共%d个构件，当前第%d个\r\n";
inline constexpr const char* kExported = "=>报告导出成功。\r\n";

// The testing organisation as the page headers show it ({{header_organisation}}): at most this
// many ems, cut with "…", so that it and the report's title stay on one line of a portrait page.
inline constexpr double kHeaderOrganisationEms = 40;
// The report number as the page footers show it ({{footer_report_number}}): at most this many
// ems of the footer's 9-point text, cut with "…", so that with "报告编号：" and the page numbers
// ("第 999 页  共 999 页") it stays on one line of a portrait page (about 50 ems).
inline constexpr double kFooterReportNumberEms = 30;
// The testing organisation at the foot of the cover ({{footer_organisation}}): its 15-point
// text on one line of a portrait page (about 30 ems).
inline constexpr double kFooterOrganisationEms = 28;

// The key prefix of the component table's repeated row, and of the conclusion.
inline constexpr const char* kRowPrefix = "row.";
inline constexpr const char* kConclusionKey = "conclusion";

struct ReportComponent {
    std::string name;  // UTF-8
    Requirement requirement;
    std::vector<int16_t> values;
};
ReportComponent ToReportComponent(const Component& c);

// The placeholders of everything but the component table, with the report's counts.
PlaceholderValues ReportValues(const ReportParams& params, const std::string& reportDate,
                               const JudgedCount& count);

// Called after each component with its 1-based position and the number of components.
using ReportProgress = std::function<void(int position, int count)>;

// Fills an opened template: the component table's marked row once per row of points
// (columns 1 and 2 of a component's rows merged and centred vertically; a component longer
// than a page in runs of a page, each under its name), the conclusion row made one cell, every
// placeholder. Returns the tally of the points, each against the tolerances the report judges
// by; fails with kTemplateError when the template has no component row.
Result<Tally> FillReport(DocxDocument& document, const ReportParams& params,
                         const std::string& reportDate, std::span<const ReportComponent> components,
                         const ReportProgress& progress = {});

struct ReportJob {
    std::filesystem::path templatePath;
    std::filesystem::path output;
    std::string reportDate;  // "2014年03月05日"
};
// Opens the template (kTemplateError), fills it and saves it beside the output and renames
// it into place (kCreateError). On any failure the output is not touched.
Result<Tally> ExportReport(const ReportJob& job, const ReportParams& params,
                           std::span<const ReportComponent> components,
                           const ReportProgress& progress = {});

}  // namespace plakon::report
