#include "report/ReportCli.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>

#include "datafile/DataFileFormat.h"
#include "platform/BinaryFile.h"
#include "platform/CommandArgs.h"
#include "platform/ExitStatus.h"
#include "platform/OutputCheck.h"
#include "platform/ProgramDirectory.h"
#include "platform/Utf8.h"
#include "report/ReportExport.h"

namespace plakon::report {
namespace {

constexpr const char* kReportUsage =
    "用法：plakon-cli report FILE --params PARAMS.json OUT.docx [--components LIST] "
    "[--template PATH] [--date YYYY-MM-DD]\n";
constexpr const char* kBadParams = "报告参数文件不对：";
constexpr size_t kMaxParamsBytes = 1 << 20;

// The parameter file as the dialog's entries; an error names what is wrong.
Result<ReportEntries> ReadParams(const std::string& path) {
    // Every text within its limit makes a file of some tens of kilobytes; a larger one is not
    // read into memory at all.
    auto read = ReadInputFile(Utf8Path(path), kMaxParamsBytes);
    if (!read) {
        if (RefusedAsNotRegular(read.GetError())) {
            return read.GetError();
        }
        return Error{std::string(kBadParams) + "无法打开 " + path};
    }
    const std::string& text = *read;
    if (text.size() > kMaxParamsBytes) {
        return Error{std::string(kBadParams) + "文件大于 1 MB"};
    }
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return Error{std::string(kBadParams) + "不是一个 JSON 对象"};
    }
    ReportEntries e = ReportEntries::Fresh(Today());
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.key() == "criterion") {
            const auto criterion =
                it->is_string() ? CriterionFromKey(it->get<std::string>()) : std::nullopt;
            if (!criterion) {
                return Error{std::string(kBadParams) + "criterion 应为 \"90\" 或 \"80\""};
            }
            e.criterion = *criterion;
            continue;
        }
        size_t i = 0;
        while (i < kFieldCount && it.key() != kFields[i].key) {
            ++i;
        }
        if (i == kFieldCount) {
            return Error{std::string(kBadParams) + "未知的键 " + it.key()};
        }
        if (!it->is_string()) {
            return Error{std::string(kBadParams) + it.key() + " 不是字符串"};
        }
        std::string value = it->get<std::string>();
        const ReportField f = ReportField(i);
        if (const size_t n = CharCount(value); n > size_t(kFields[i].maxChars)) {
            return Error{std::string(kBadParams) + it.key() + " 超过" +
                         std::to_string(kFields[i].maxChars) + "个字符（有" + std::to_string(n) +
                         "个）"};
        }
        if (f == ReportField::StartDate || f == ReportField::TestDate) {
            auto date = ParseIsoDate(value);
            if (!date) {
                return Error{std::string(kBadParams) + it.key() + " 应为 YYYY-MM-DD"};
            }
            value = DateText(*date);
        }
        if (f == ReportField::StrengthGrade && value.empty()) {
            value = kStrengthGrades[0];
        }
        e[f] = value;
    }
    return e;
}

int Report(const std::vector<std::string>& args, std::ostream& /*out*/, std::ostream& err) {
    auto parsed = ParseCommandArgs(args, {"--params", "--components", "--template", "--date"});
    if (!parsed) {
        err << kReportUsage;
        return kExitUsage;
    }
    const std::vector<std::string>& positional = parsed->positional;
    const std::optional<std::string>&params = parsed->values[0], &list = parsed->values[1],
          &templ = parsed->values[2], &date = parsed->values[3];
    std::optional<std::vector<int>> numbers;
    if (list) {
        numbers = datafile::ParseComponentNumbers(*list);
    }
    std::optional<Date> reportDate = date ? ParseIsoDate(*date) : Today();
    if (positional.size() != 2 || !params || (list && !numbers) || !reportDate) {
        err << kReportUsage;
        return kExitUsage;
    }
    const std::filesystem::path templatePath =
        templ ? Utf8Path(*templ) : ProgramDirectory() / kTemplateFile;
    const std::filesystem::path dataFile = Utf8Path(positional[0]),
                                output = Utf8Path(positional[1]);
    const std::filesystem::path inputs[] = {dataFile, Utf8Path(*params), templatePath};
    if (auto allowed = CheckOutput(output, inputs); !allowed) {
        err << allowed.ErrorMessage() << "\n";
        return kExitFailure;
    }
    auto entries = ReadParams(*params);
    if (!entries) {
        err << entries.ErrorMessage() << "\n";
        return kExitFailure;
    }
    auto contents = datafile::ReadDataFile(dataFile);
    if (!contents) {
        err << contents.ErrorMessage() << "\n";
        return kExitFailure;
    }
    std::vector<ReportComponent> components;
    const auto& all = contents->components;
    if (!numbers) {
        for (const Component& c : all) {
            components.push_back(ToReportComponent(c));
        }
    } else {
        if (!numbers->empty() && size_t(numbers->back()) > all.size()) {
            err << datafile::ComponentNumbersError(*list, all.size()) << "\n" << kReportUsage;
            return kExitUsage;
        }
        for (int n : *numbers) {
            components.push_back(ToReportComponent(all[size_t(n) - 1]));
        }
    }
    ReportParams reportParams;
    reportParams.Accept(*entries);
    ReportJob job{templatePath, output, DateText(*reportDate)};
    auto done = ExportReport(job, reportParams, components);
    if (!done) {
        err << done.ErrorMessage() << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // The data file, its components and the report are all held in memory: running out of it
    // ends the command with its message, and no file is written (the report is saved last).
    try {
        return Report(args, out, err);
    } catch (const std::bad_alloc&) {
        err << kOutOfMemory << "\n";
        return kExitFailure;
    }
}

}  // namespace plakon::report
