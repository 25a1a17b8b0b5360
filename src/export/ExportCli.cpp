#include "export/ExportCli.h"

#include <optional>
#include <ostream>

#include "datafile/DataFileFormat.h"
#include "export/MeasurementExport.h"
#include "platform/CommandArgs.h"
#include "platform/ExitStatus.h"
#include "platform/OutputCheck.h"
#include "platform/Utf8.h"

namespace plakon::exports {
namespace {

constexpr const char* kExportUsage =
    "用法：plakon-cli export FILE [--xlsx OUT.xlsx] [--csv OUT.csv] [--components LIST] "
    "[--criterion 90|80]\n";

}  // namespace

int RunExport(const std::vector<std::string>& args, std::ostream& /*out*/, std::ostream& err) {
    auto parsed = ParseCommandArgs(args, {"--xlsx", "--csv", "--components", "--criterion"});
    if (!parsed) {
        err << kExportUsage;
        return kExitUsage;
    }
    const std::vector<std::string>& positional = parsed->positional;
    const std::optional<std::string>&xlsx = parsed->values[0], &csv = parsed->values[1],
          &list = parsed->values[2], &criterion = parsed->values[3];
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
    const std::filesystem::path inputs[] = {Utf8Path(positional[0])};
    const std::filesystem::path outputs[] = {Utf8Path(xlsx.value_or("")),
                                             Utf8Path(csv.value_or(""))};
    if (auto allowed = CheckOutputs(outputs, inputs); !allowed) {
        err << allowed.ErrorMessage() << "\n";
        return kExitFailure;
    }
    auto contents = datafile::ReadDataFile(inputs[0]);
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
        const std::filesystem::path file = Utf8Path(**output);
        auto done = output == &xlsx ? ExportXlsx(file, all, options) : ExportCsv(file, all);
        if (!done) {
            err << done.ErrorMessage() << "\n";
            return kExitFailure;
        }
    }
    return kExitOk;
}

}  // namespace plakon::exports
