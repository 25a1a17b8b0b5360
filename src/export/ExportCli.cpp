#include "export/ExportCli.h"

#include <optional>
#include <ostream>

#include "datafile/DataFileFormat.h"
#include "export/MeasurementExport.h"
#include "platform/ExitStatus.h"
#include "platform/OutputCheck.h"

namespace plakon::exports {
namespace {

constexpr const char* kExportUsage =
    "用法：plakon-cli export FILE [--xlsx OUT.xlsx] [--csv OUT.csv] [--components LIST] "
    "[--criterion 90|80]\n";

}  // namespace

int RunExport(const std::vector<std::string>& args, std::ostream& /*out*/, std::ostream& err) {
    std::vector<std::string> positional;
    std::optional<std::string> xlsx, csv, list, criterion;
    for (size_t i = 0; i < args.size(); ++i) {
        std::optional<std::string>* option = args[i] == "--xlsx"         ? &xlsx
                                             : args[i] == "--csv"        ? &csv
                                             : args[i] == "--components" ? &list
                                             : args[i] == "--criterion"  ? &criterion
                                                                         : nullptr;
        if (option) {
            if (i + 1 >= args.size() || *option) {
                err << kExportUsage;
                return kExitUsage;
            }
            *option = args[++i];
        } else if (args[i].starts_with("--")) {
            err << kExportUsage;
            return kExitUsage;
        } else {
            positional.push_back(args[i]);
        }
    }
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
    if (positional.size() != 1 || (!xlsx && !csv) || (list && !numbers) ||
        (xlsx && csv && *xlsx == *csv)) {
        err << kExportUsage;
        return kExitUsage;
    }
    const std::filesystem::path inputs[] = {positional[0]};
    for (const auto* output : {&xlsx, &csv}) {
        if (*output) {
            if (auto allowed = CheckOutput(**output, inputs); !allowed) {
                err << allowed.ErrorMessage() << "\n";
                return kExitFailure;
            }
        }
    }
    auto contents = datafile::ReadDataFile(positional[0]);
    if (!contents) {
        err << contents.ErrorMessage() << "\n";
        return kExitFailure;
    }
    std::vector<Component>& all = contents->components;
    if (numbers) {
        if (!numbers->empty() && size_t(numbers->back()) > all.size()) {
            err << "构件序号不对：" << *list << "（共 " << all.size() << " 个构件）\n"
                << kExportUsage;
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
