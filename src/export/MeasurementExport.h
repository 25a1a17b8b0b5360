#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "export/WorkbookWriter.h"
#include "model/Component.h"
#include "platform/Result.h"
#include "report/ReportParams.h"

// The measurements as tables for a spreadsheet or a laboratory system: one summary row per
// component and one row per point, with the statistics the window, the printed pages and the
// report show.
namespace plakon::exports {

inline constexpr const char* kXlsxFilter = "Excel 工作簿 (*.xlsx)|*.xlsx||";
inline constexpr const char* kXlsxExtension = "xlsx";
inline constexpr const char* kProgressFormat = "=>正在导出Excel表格：共%d个构件，当前第%d个\r\n";
inline constexpr const char* kExported = "=>导出Excel表格成功。\r\n";
inline constexpr const char* kXlsxFailed = "导出Excel表格失败：";
inline constexpr const char* kCsvFailed = "导出CSV文件失败：";

inline constexpr const char* kSummarySheet = "汇总";
inline constexpr const char* kPointSheet = "测点";
// The rows a sheet holds below its header row; further rows continue on "测点(2)" and so on.
inline constexpr int64_t kSheetRows = 1048575;

struct ExportOptions {
    int64_t sheetRows = kSheetRows;
    // How each component's 判定 and the verdict of all are reached, as in the report: the
    // share the verdict asks for, what it counts and with which tolerances, and the first
    // sample when this is the second.
    report::Criterion criterion = report::Criterion::Ninety;
    report::Judgement judgement = report::Judgement::Points;
    report::ToleranceSource tolerances = report::ToleranceSource::Standard;
    std::optional<report::Tally> firstSample;
    // The 工程名称 the summary begins with; empty when none was entered.
    std::string projectName;

    report::Judging GetJudging() const { return {criterion, judgement, tolerances, firstSample}; }
};

// Called now and then while the points are written, and after the last component, with the
// 1-based position of the component done and the number of components.
using ExportProgress = std::function<void(int position, int count)>;

// The name of the k-th sheet (0-based) of a kind: "测点", "测点(2)", "测点(3)" ...
std::string SheetName(const std::string& base, int k);

// Writes the summary sheet, which begins with what was judged and how and the verdict of all,
// and the point sheets into an open workbook; does not close it.
Status WriteWorkbook(WorkbookWriter& writer, std::span<const Component> components,
                     const ExportOptions& options = {}, const ExportProgress& progress = {});

// The workbook of the components, written beside `output` and renamed into place when it is
// complete: on any failure `output` is as it was and no other file is left. The message
// begins with kXlsxFailed.
Status ExportXlsx(const std::filesystem::path& output, std::span<const Component> components,
                  const ExportOptions& options = {}, const ExportProgress& progress = {});

// One line per point, UTF-8 with a byte-order mark and CRLF line ends, written as the
// workbook is; each line ends with its component's 判定 under the options' judgement and what
// that judgement was, as the workbook's summary states it. The message begins with kCsvFailed.
Status ExportCsv(const std::filesystem::path& output, std::span<const Component> components,
                 const ExportOptions& options = {});

}  // namespace plakon::exports
