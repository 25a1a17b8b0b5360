#include "cli/PlakonCli.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Demo.h"
#include "cli/Release.h"
#include "datafile/DataFileFormat.h"
#include "export/ExportCli.h"
#include "model/Statistics.h"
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
    "                    [--criterion 90|80]\n"
    "                              把 FILE 的构件及其测点写成 Excel 工作簿和/或 CSV 文件\n";

ExternalCommand printCommand = nullptr;

int Usage(std::ostream& err) {
    err << kUsage;
    return kExitUsage;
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
    j["pass_rate"] = RateText(s.passRate);
    j["above_rate"] = RateText(s.aboveRate);
    j["below_rate"] = RateText(s.belowRate);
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
    if (command == "info" && args.size() == 2) {
        return Info(args[1], out, err);
    }
    if (command == "convert" && args.size() == 3) {
        return Convert(args[1], args[2], err);
    }
    if (command == "demo" && args.size() == 2) {
        return Demo(args[1], err);
    }
#ifdef PLAKON_HAVE_INSTRUMENT
    if (command == "simulate" && args.size() >= 2 && args[1] == "serial") {
        return instrument::RunSimulateSerial({args.begin() + 2, args.end()}, out, err);
    }
    if (command == "download") {
        return instrument::RunDownload({args.begin() + 1, args.end()}, out, err);
    }
#endif
    if (command == "release") {
        return RunRelease({args.begin() + 1, args.end()}, out, err);
    }
    if (command == "report") {
        return report::RunReport({args.begin() + 1, args.end()}, out, err);
    }
    if (command == "export") {
        return exports::RunExport({args.begin() + 1, args.end()}, out, err);
    }
    if (command == "print" && printCommand) {
        return printCommand({args.begin() + 1, args.end()}, out, err);
    }
    if ((command == "help" || command == "--help" || command == "-h") && args.size() == 1) {
        out << kUsage;
        return kExitOk;
    }
    return Usage(err);
}

}  // namespace plakon::cli
