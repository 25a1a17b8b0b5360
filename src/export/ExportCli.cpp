#include "export/ExportCli.h"

#include <optional>
#include <ostream>

#include "datafile/DataFileFormat.h"
#include "export/MeasurementExport.h"
#include "platform/CommandArgs.h"
#include "platform/ExitStatus.h"
#include "platform/OutputCheck.h"

namespace plakon::exports {
namespace {

constexpr const char* kExportUsage =
    "用法：plakon-cli export FILE [--xlsx OUT.xlsx] [--csv OUT.csv] [--components LIST] "
    "[--criterion 90|80]\n";

}  // namespace

int RunExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto parsed = ParseCommand(args, kExportUsage, out, err,
                               {"--xlsx", "--csv", "--components", "--criterion"});
    if (parsed.exit) {
        return *parsed.exit;
    }
    const std::vector<std::string>& positional = parsed.args.positional;
    const std::optional<std::string>&xlsx = parsed.args.values[0], &csv = parsed.args.values[1],
          &list = parsed.args.values[2], &criterion = parsed.args.values[3];
    std::optional<std::vector<int>> numbers;
    if (list) {
        numbers = datafile::ParseComponentNumbers(*list);
    }
    exports::ExportOptions options;
    if (criterion) {
        auto chosen = report::CriterionFromKey(*criterion);
        if (!chosen) {
            err << kExportUsage;
            return kExitUsage;
        }
        options.criterion = *chosen;
    }
    if (positional.size() != 1 || (!xlsx && !csv) || (list && !numbers)) {
        err << kExportUsage;
        return kExitUsage;
    }
    // The workbook and the CSV as two names of one file would leave only the one written last.
    const std::filesystem::path inputs[] = {positional[0]};
    const std::filesystem::path outputs[] = {xlsx.value_or(""), csv.value_or("")};
    if (auto allowed = CheckOutputs(outputs, inputs); !allowed) {
        err << allowed.ErrorMessage() << "\n";
        return kExitFailure;
    }
    auto contents = datafile::ReadDataFile(positional[0]);
    if (!contents) {
        err << contents.ErrorMessage() << "\n";
        return kExitFailure;
    }
    std::vector<Component>& all = contents->components;
    if (numbers) {
        if (!numbers->empty() && size_t(numbers->back()) > all.size()) {
            err << datafile::ComponentNumbersError(*list, all.size()) << "\n" << kExportUsage;
            return kExitUsage;
        }
        std::vector<Component> chosen;
        chosen.reserve(numbers->size());
        for (int n : *numbers) {
            chosen.push_back(std::move(all[size_t(n) - 1]));
        }
        all = std::move(chosen);
    }
    for (const auto* output : {&xlsx, &csv}) {
        if (!*output) {
            continue;
        }
        auto done = output == &xlsx ? ExportXlsx(**output, all, options) : ExportCsv(**output, all);
        if (!done) {
            err << done.ErrorMessage() << "\n";
            return kExitFailure;
        }
    }
    return kExitOk;
}

}  // namespace plakon::exports
