#include "cli/HistoryCommand.h"

#include <cstdint>
#include <ostream>

#include "datafile/DataFileFormat.h"
#include "history/AmendmentLog.h"
#include "history/History.h"
#include "platform/BinaryFile.h"
#include "platform/CommandArgs.h"
#include "platform/ExitStatus.h"
#include "platform/OutputCheck.h"
#include "platform/Utf8.h"

namespace plakon::cli {
namespace {

constexpr const char* kHistoryUsage =
    "用法：plakon-cli history FILE [--csv OUT.csv]\n"
    "  列出数据文件 FILE 的修改记录，并检查记录前后相连、与文件相符；\n"
    "  --csv 把修改记录表（构件、测点、原值、新值、时间、用户、原因）写成 OUT.csv\n";

std::string Value(const std::optional<int16_t>& v) {
    return v ? std::to_string(*v) : std::string("-");
}

// One record on one line, as a person reads it.
std::string Describe(size_t number, const history::Record& r) {
    using history::Operation;
    std::string line = "#" + std::to_string(number) + "  " + r.time + "  " + r.user + "  " +
                       std::string(history::OperationLabel(r.operation));
    if (r.component > 0) {
        line += "  构件 " + std::to_string(r.component) + "「" + r.name + "」";
    }
    switch (r.operation) {
        case Operation::PointChanged:
        case Operation::PointAdded:
        case Operation::PointDeleted:
            line += "  测点 " + std::to_string(r.point) + "  " + Value(r.oldValue) + " → " +
                    Value(r.newValue);
            break;
        case Operation::RequirementChanged:
            line += "  " + history::RequirementText(r.oldRequirement.value_or(Requirement{})) +
                    " → " + history::RequirementText(r.newRequirement.value_or(Requirement{}));
            break;
        case Operation::Renamed:
            line += "  「" + r.oldName.value_or(std::string()) + "」→「" + r.name + "」";
            break;
        default:
            line += "  设计值 " + history::RequirementText(r.requirement) + "，" +
                    std::to_string(r.values.size()) + " 个测点";
    }
    if (!r.rawHash.empty()) {
        line += "  仪器原始记录 SHA-256 " + r.rawHash;
    }
    if (!r.origin.empty()) {
        line += "  另存自 " + r.origin;
    }
    if (!r.reason.empty()) {
        line += "  原因：" + r.reason;
    }
    return line;
}

// The last record that concerns a component: the one to name when the file's component and
// the history's part.
size_t LastRecordOf(const history::History& h, size_t component) {
    const auto& records = h.Records();
    for (size_t i = records.size(); i > 0; --i) {
        if (static_cast<size_t>(records[i - 1].component) == component) {
            return i;
        }
    }
    return records.size();
}

}  // namespace

int RunHistory(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto parsed = ParseCommand(args, kHistoryUsage, out, err, {"--csv"});
    if (parsed.exit) {
        return *parsed.exit;
    }
    if (parsed.args.positional.size() != 1) {
        err << kHistoryUsage;
        return kExitUsage;
    }
    const std::filesystem::path file = Utf8Path(parsed.args.positional[0]);
    const std::filesystem::path historyPath = history::HistoryPathFor(file);
    const std::optional<std::string>& csv = parsed.args.Value("--csv");
    if (csv) {
        const std::filesystem::path inputs[] = {file, historyPath};
        if (auto allowed = CheckOutput(Utf8Path(*csv), inputs); !allowed) {
            err << allowed.ErrorMessage() << "\n";
            return kExitFailure;
        }
    }
    auto contents = datafile::ReadDataFile(file);
    if (!contents) {
        err << contents.ErrorMessage() << "\n";
        return kExitFailure;
    }
    auto bytes = ReadInputFile(file, SIZE_MAX);
    if (!bytes) {
        err << datafile::kReadErrorMessage << "（" << bytes.ErrorMessage() << "）\n";
        return kExitFailure;
    }
    auto read = history::History::Read(historyPath);
    if (!read) {
        err << read.ErrorMessage() << "\n";
        return kExitFailure;
    }
    const history::History& h = *read;
    if (!h.Exists()) {
        out << "没有修改记录：" << PathToUtf8(historyPath) << "\n";
    }
    for (size_t i = 0; i < h.Records().size(); ++i) {
        out << Describe(i + 1, h.Records()[i]) << "\n";
    }
    if (h.TornTail()) {
        out << "修改记录的最后一行没有写完，已略去（那次修改没有写入数据文件）。\n";
    }
    const history::Verdict verdict = history::Verify(h, *bytes);
    if (!verdict.Ok()) {
        err << verdict.message << "\n";
        return kExitFailure;
    }
    if (!h.Records().empty()) {
        auto replayed = history::Replay(h);
        if (!replayed) {
            err << replayed.ErrorMessage() << "\n";
            return kExitFailure;
        }
        if (auto differs = history::FirstDifference(*replayed, contents->components)) {
            err << "数据文件的第 " << *differs << " 个构件与修改记录不符（修改记录第 "
                << LastRecordOf(h, *differs) << " 条）。\n";
            return kExitFailure;
        }
        out << "修改记录完整，与数据文件相符（共 " << h.Records().size() << " 条）。\n";
    }
    if (csv) {
        const std::string text = history::AmendmentLogCsv(history::AmendmentLog(h));
        const auto* data = reinterpret_cast<const unsigned char*>(text.data());
        if (auto written = WriteWholeFile(Utf8Path(*csv), {data, text.size()}); !written) {
            err << "导出CSV文件失败：" << written.ErrorMessage() << "\n";
            return kExitFailure;
        }
    }
    return kExitOk;
}

}  // namespace plakon::cli
