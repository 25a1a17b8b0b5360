#include "report/ReportCli.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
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

Error Bad(const std::string& what) {
    return Error{std::string(kBadParams) + what};
}

// A value of the parameter file's object: a text, a whole number that is not negative, or
// anything else (another number, true, false, null, an object or an array).
struct ParamValue {
    enum class Kind { Other, String, Unsigned } kind = Kind::Other;
    std::string text;
    uint64_t number = 0;
};

// The parameter file's object, key by key (sorted; a key given twice keeps its last value),
// read as the parser meets it. No document of the file is built: a document frees what it
// holds through memory it allocates in a destructor that may not throw, so that running out
// of memory would end the program instead of the command.
class ParamsReader : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::map<std::string, ParamValue> values;
    bool object = false;  // the file's value is an object

    bool null() override { return Scalar({}); }
    bool boolean(bool) override { return Scalar({}); }
    bool number_integer(number_integer_t) override { return Scalar({}); }
    bool number_unsigned(number_unsigned_t n) override {
        return Scalar({ParamValue::Kind::Unsigned, {}, n});
    }
    bool number_float(number_float_t, const string_t&) override { return Scalar({}); }
    bool string(string_t& text) override {
        return Scalar({ParamValue::Kind::String, std::move(text), 0});
    }
    bool binary(binary_t&) override { return Scalar({}); }
    bool key(string_t& key) override {
        if (depth_ == 1) {
            key_ = std::move(key);
        }
        return true;
    }
    bool start_object(std::size_t) override { return Open(true); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool Scalar(ParamValue value) {
        if (depth_ == 1) {
            values[key_] = std::move(value);
        }
        return true;
    }
    bool Open(bool isObject) {
        if (depth_ == 0) {
            object = isObject;
        } else if (depth_ == 1) {
            values[key_] = {};  // what it holds is of no use
        }
        ++depth_;
        return true;
    }
    bool Close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    std::string key_;
};

// A first-sample count: a whole number from 0 up to a bound that keeps every sum exact.
constexpr int64_t kMaxSampleCount = 1000000000000;
std::optional<int64_t> Count(const ParamValue& value) {
    if (value.kind == ParamValue::Kind::Unsigned && value.number <= uint64_t(kMaxSampleCount)) {
        return int64_t(value.number);
    }
    return std::nullopt;
}

}  // namespace

Result<ReportEntries> ReadParams(const std::string& path) {
    // Every text within its limit makes a file of some tens of kilobytes; a larger one is not
    // read into memory at all.
    auto read = ReadInputFile(Utf8Path(path), kMaxParamsBytes);
    if (!read) {
        if (RefusedAsNotRegular(read.GetError())) {
            return read.GetError();
        }
        return Bad("无法打开 " + path);
    }
    const std::string& text = *read;
    if (text.size() > kMaxParamsBytes) {
        return Bad("文件大于 1 MB");
    }
    ParamsReader j;
    if (!nlohmann::json::sax_parse(text, &j) || !j.object) {
        return Bad("不是一个 JSON 对象");
    }
    // Nothing that was not entered: no grade, no dates.
    ReportEntries e;
    std::optional<int64_t> firstTotal, firstPassed;
    bool tolerancesGiven = false;
    for (const auto& [key, value] : j.values) {
        const bool isString = value.kind == ParamValue::Kind::String;
        if (key == "first_sample_total" || key == "first_sample_passed") {
            const auto n = Count(value);
            if (!n) {
                return Bad(key + " 应为0至" + std::to_string(kMaxSampleCount) + "的整数");
            }
            (key == "first_sample_total" ? firstTotal : firstPassed) = n;
            continue;
        }
        if (key == "criterion" || key == "judgement" || key == "tolerances") {
            const std::string text = isString ? value.text : "";
            if (key == "criterion") {
                const auto criterion = CriterionFromKey(text);
                if (!criterion) {
                    return Bad("criterion 应为 \"90\" 或 \"80\"");
                }
                e.criterion = *criterion;
            } else if (key == "judgement") {
                const auto judgement = JudgementFromKey(text);
                if (!judgement) {
                    return Bad("judgement 应为 \"points\" 或 \"components\"");
                }
                e.judgement = *judgement;
            } else {
                const auto tolerances = ToleranceSourceFromKey(text);
                if (!tolerances) {
                    return Bad("tolerances 应为 \"standard\" 或 \"file\"");
                }
                e.tolerances = *tolerances;
                tolerancesGiven = true;
            }
            continue;
        }
        size_t i = 0;
        while (i < kFieldCount && key != kFields[i].key) {
            ++i;
        }
        if (i == kFieldCount) {
            return Bad("未知的键 " + key);
        }
        if (!isString) {
            return Bad(key + " 不是字符串");
        }
        std::string field = value.text;
        const ReportField f = ReportField(i);
        if (const size_t n = CharCount(field); n > size_t(kFields[i].maxChars)) {
            return Bad(key + " 超过" + std::to_string(kFields[i].maxChars) + "个字符（有" +
                       std::to_string(n) + "个）");
        }
        if ((f == ReportField::StartDate || f == ReportField::TestDate) && !field.empty()) {
            auto date = ParseIsoDate(field);
            if (!date) {
                return Bad(key + " 应为 YYYY-MM-DD");
            }
            field = DateText(*date);
        }
        e[f] = field;
    }
    // Judged by points, a component's tolerances are always its own: asking for others is a
    // mistake, not something to pass over.
    if (tolerancesGiven && e.judgement == Judgement::Points &&
        e.tolerances == ToleranceSource::Standard) {
        return Bad("tolerances 为 \"standard\" 时 judgement 应为 \"components\"");
    }
    if (firstTotal.has_value() != firstPassed.has_value()) {
        return Bad("first_sample_total 与 first_sample_passed 应同时给出");
    }
    if (firstTotal) {
        e.firstSample = Tally{*firstTotal, *firstPassed};
        if (const std::string problem = JudgingProblem(e.GetJudging()); !problem.empty()) {
            return Bad(problem);
        }
    }
    return e;
}

namespace {

int Report(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto parsed = ParseCommand(args, kReportUsage, out, err,
                               {"--params", "--components", "--template", "--date"});
    if (parsed.exit) {
        return *parsed.exit;
    }
    const std::vector<std::string>& positional = parsed.args.positional;
    const CommandArgs& a = parsed.args;
    const std::optional<std::string>&params = a.Value("--params"), &list = a.Value("--components"),
          &templ = a.Value("--template"), &date = a.Value("--date");
    const datafile::ComponentChoice choice(list);
    std::optional<Date> reportDate = date ? ParseIsoDate(*date) : Today();
    if (positional.size() != 2 || !params || choice.Malformed() || !reportDate) {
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
    // Dates that contradict each other are said, and the report is written as entered.
    for (const std::string& warning : DateWarnings(*entries, *reportDate)) {
        err << "警告：" << warning << "\n";
    }
    auto contents = datafile::ReadDataFile(dataFile);
    if (!contents) {
        err << contents.ErrorMessage() << "\n";
        return kExitFailure;
    }
    const auto& all = contents->components;
    auto rows = choice.Rows(all.size());
    if (!rows) {
        err << rows.ErrorMessage() << "\n" << kReportUsage;
        return kExitUsage;
    }
    std::vector<ReportComponent> components;
    for (size_t r : *rows) {
        components.push_back(ToReportComponent(all[r]));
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
