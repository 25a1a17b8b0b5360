#include "cli/PlakonCli.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Demo.h"
#include "cli/HistoryCommand.h"
#include "cli/Release.h"
#include "datafile/DataFileFormat.h"
#include "export/ExportCli.h"
#include "model/Statistics.h"
#include "platform/CommandArgs.h"
#include "platform/ExitStatus.h"
#include "platform/OutputCheck.h"
#include "platform/Utf8.h"
#include "report/ReportCli.h"
#ifdef PLAKON_HAVE_INSTRUMENT
#include "instrument/InstrumentCli.h"
#endif

namespace plakon::cli {
namespace {

constexpr const char* kUsage =
    "用法：\n"
    "  plakon-cli info FILE        以 JSON 输出数据文件的构件、测点和统计结果\n"
    "  plakon-cli convert IN OUT   把数据文件 IN 按当前格式（V3.0）写成 OUT\n"
    "  plakon-cli demo OUT         写一个示例数据文件 OUT（十二块楼板的测量数据）\n"
    "  plakon-cli simulate serial FILE [--com N] [--ports-dir DIR] [--drop-after K] [--short-after "
    "K]\n"
    "                              [--delay MS] [--empty] [--for SECONDS]\n"
    "                              以 FILE 中的构件模拟一台串口仪器，直到按 Ctrl+C\n"
    "  plakon-cli download [--port PATH | --usb | --usb-sim FILE] [--working-copy PATH] OUT\n"
    "                              不开窗口读取仪器记录，写成数据文件 OUT\n"
    "  plakon-cli print FILE --pdf OUT [--components LIST] [--settings PILE_INI]\n"
    "                              把 FILE 的构件按打印版面写成 PDF 文件 OUT\n"
    "  plakon-cli report FILE --params PARAMS.json OUT.docx [--components LIST] [--template PATH]\n"
    "                              [--date YYYY-MM-DD]\n"
    "                              以 PARAMS.json 中的报告参数把 FILE 的构件写成检测报告 "
    "OUT.docx\n"
    "  plakon-cli release keygen SECRET.key PUBLIC.key\n"
    "                              生成在线更新的签名密钥对\n"
    "  plakon-cli release sign --key SECRET.key DIR\n"
    "                              为在线更新的发布目录 DIR 写校验值和签名\n"
    "  plakon-cli export FILE [--xlsx OUT.xlsx] [--csv OUT.csv] [--components LIST]\n"
    "                    [--params PARAMS.json] [--criterion 90|80]\n"
    "                    [--judgement points|components] [--tolerances standard|file]\n"
    "                              把 FILE 的构件及其测点写成 Excel 工作簿和/或 CSV 文件\n"
    "  plakon-cli history FILE [--csv OUT.csv]\n"
    "                              列出并检查 FILE 的修改记录；--csv 把修改记录表写成 OUT.csv\n"
    "每个命令后加 --help 或 -h 显示其用法；以“-”开头的文件名请写在“--”之后。\n";

constexpr const char* kInfoUsage =
    "用法：plakon-cli info FILE\n  以 JSON 输出数据文件的构件、测点和统计结果\n";
constexpr const char* kConvertUsage =
    "用法：plakon-cli convert IN OUT\n  把数据文件 IN 按当前格式（V3.0）写成 OUT\n";
constexpr const char* kDemoUsage =
    "用法：plakon-cli demo OUT\n  写一个示例数据文件 OUT（十二块楼板的测量数据）\n";

ExternalCommand printCommand = nullptr;

int Usage(std::ostream& err) {
    err << kUsage;
    return kExitUsage;
}

// The files given to a command that takes files alone, exactly `count` of them; nullopt when
// the command was answered already (its usage asked for, or a line it does not take), with
// its exit status in `status`.
std::optional<std::vector<std::string>> Files(const std::vector<std::string>& args,
                                              const char* usage, size_t count, std::ostream& out,
                                              std::ostream& err, int& status) {
    auto parsed = ParseCommand(args, usage, out, err);
    if (parsed.exit) {
        status = *parsed.exit;
        return std::nullopt;
    }
    if (parsed.args.positional.size() != count) {
        err << usage;
        status = kExitUsage;
        return std::nullopt;
    }
    return parsed.args.positional;
}

nlohmann::json Describe(const Component& c) {
    const ComponentRecord& r = c.record;
    Statistics s = ComputeStatistics(c.values, r.GetRequirement());
    nlohmann::json j;
    j["name"] = r.Name();
    j["design"] = r.design;
    j["positive"] = r.positive;
    j["negative"] = r.negative;
    j["points"] = c.values;
    auto numberOrNull = [&](int v) {
        return s.count ? nlohmann::json(v) : nlohmann::json(nullptr);
    };
    j["average"] = numberOrNull(s.average);
    j["minimum"] = numberOrNull(s.minimum);
    j["maximum"] = numberOrNull(s.maximum);
    j["largest_positive"] = numberOrNull(s.largestPositive);
    j["largest_negative"] = numberOrNull(s.largestNegative);
    j["pass"] = s.pass;
    j["above"] = s.above;
    j["below"] = s.below;
    j["pass_rate"] = PassRateText(s);
    j["above_rate"] = AboveRateText(s);
    j["below_rate"] = BelowRateText(s);
    return j;
}

}  // namespace

int Info(const std::string& file, std::ostream& out, std::ostream& err) {
    auto contents = datafile::ReadDataFile(Utf8Path(file));
    if (!contents) {
        err << contents.ErrorMessage() << "\n";
        return kExitFailure;
    }
    // The document is written one component at a time, laid out as dump(2) lays out the
    // whole object, so a file of a million records never needs a million objects in memory.
    // Names come from files: a byte that is not GBK was already replaced, so dump cannot throw.
    const auto& components = contents->components;
    out << "{\n  \"components\": [";
    for (size_t i = 0; i < components.size(); ++i) {
        std::string text = i == 0 ? "\n    " : ",\n    ";
        for (char ch : Describe(components[i]).dump(2)) {
            text += ch;
            if (ch == '\n') {
                text += "    ";
            }
        }
        out << text;
    }
    out << (components.empty() ? "]" : "\n  ]") << ",\n  \"count\": " << contents->count
        << ",\n  \"format\": \"" << (contents->marker == datafile::Marker::Old ? "KONC" : "V3.0")
        << "\"\n}\n";
    return kExitOk;
}

int Convert(const std::string& inName, const std::string& outName, std::ostream& err) {
    // Converting in place is refused as any other command's output onto its input is: the
    // converted file goes to a new name, and the original stays until the user replaces it.
    const std::filesystem::path in = Utf8Path(inName);
    const std::filesystem::path outFile = Utf8Path(outName);
    const std::filesystem::path inputs[] = {in};
    if (auto allowed = CheckOutput(outFile, inputs); !allowed) {
        err << allowed.ErrorMessage() << "\n";
        return kExitFailure;
    }
    auto contents = datafile::ReadDataFile(in);
    if (!contents) {
        err << contents.ErrorMessage() << "\n";
        return kExitFailure;
    }
    // Opening keeps the largest deviations of a current file and computes everything of
    // a converted old record.
    auto derived = contents->marker == datafile::Marker::Old
                       ? datafile::DerivedFields::RecomputeAll
                       : datafile::DerivedFields::RecomputeKeepLargest;
    auto written =
        datafile::WriteDataFile(outFile, contents->components, datafile::ReportBlock{}, derived);
    if (!written) {
        err << "写数据文件失败！"
            << "（" << written.ErrorMessage() << "）\n";
        return kExitFailure;
    }
    return kExitOk;
}

void SetPrintCommand(ExternalCommand command) {
    printCommand = command;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        return Usage(err);
    }
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    int status = kExitUsage;
    if (command == "info") {
        auto f = Files(rest, kInfoUsage, 1, out, err, status);
        return f ? Info((*f)[0], out, err) : status;
    }
    if (command == "convert") {
        auto f = Files(rest, kConvertUsage, 2, out, err, status);
        return f ? Convert((*f)[0], (*f)[1], err) : status;
    }
    if (command == "demo") {
        auto f = Files(rest, kDemoUsage, 1, out, err, status);
        return f ? Demo((*f)[0], err) : status;
    }
#ifdef PLAKON_HAVE_INSTRUMENT
    if (command == "simulate") {
        if (!rest.empty() && rest[0] == "serial") {
            return instrument::RunSimulateSerial({rest.begin() + 1, rest.end()}, out, err);
        }
        // "simulate --help" asks for the same usage as "simulate serial --help".
        if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
            return instrument::RunSimulateSerial({rest[0]}, out, err);
        }
        return Usage(err);
    }
    if (command == "download") {
        return instrument::RunDownload(rest, out, err);
    }
#endif
    if (command == "release") {
        return RunRelease(rest, out, err);
    }
    if (command == "report") {
        return report::RunReport(rest, out, err);
    }
    if (command == "export") {
        return exports::RunExport(rest, out, err);
    }
    if (command == "history") {
        return RunHistory(rest, out, err);
    }
    if (command == "print" && printCommand) {
        return printCommand(rest, out, err);
    }
    if ((command == "help" || command == "--help" || command == "-h") && args.size() == 1) {
        out << kUsage;
        return kExitOk;
    }
    return Usage(err);
}

}  // namespace plakon::cli
