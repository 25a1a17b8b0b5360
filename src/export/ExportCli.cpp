#include "export/ExportCli.h"

#include <optional>
#include <ostream>

#include "datafile/DataFileFormat.h"
#include "export/MeasurementExport.h"
#include "platform/CommandArgs.h"
#include "platform/ExitStatus.h"
#include "platform/OutputCheck.h"
#include "platform/Utf8.h"
#include "report/ReportCli.h"

namespace plakon::exports {
namespace {

constexpr const char* kExportUsage =
    "用法：plakon-cli export FILE [--xlsx OUT.xlsx] [--csv OUT.csv] [--components LIST] "
    "[--params PARAMS.json] [--criterion 90|80] [--judgement points|components] "
    "[--tolerances standard|file]\n";

}  // namespace

int RunExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto parsed = ParseCommand(args, kExportUsage, out, err,
                               {"--xlsx", "--csv", "--components", "--criterion", "--judgement",
                                "--tolerances", "--params"});
    if (parsed.exit) {
        return *parsed.exit;
    }
    const std::vector<std::string>& positional = parsed.args.positional;
    const CommandArgs& a = parsed.args;
    const std::optional<std::string>&xlsx = a.Value("--xlsx"), &csv = a.Value("--csv"),
          &list = a.Value("--components"), &criterion = a.Value("--criterion"),
          &judgement = a.Value("--judgement"), &tolerances = a.Value("--tolerances"),
          &params = a.Value("--params");
    const datafile::ComponentChoice choice(list);
    std::optional<report::Criterion> chosenCriterion;
    std::optional<report::Judgement> chosenJudgement;
    std::optional<report::ToleranceSource> chosenTolerances;
    if (criterion) {
        chosenCriterion = report::CriterionFromKey(*criterion);
    }
    if (judgement) {
        chosenJudgement = report::JudgementFromKey(*judgement);
    }
    if (tolerances) {
        chosenTolerances = report::ToleranceSourceFromKey(*tolerances);
    }
    if (positional.size() != 1 || (!xlsx && !csv) || choice.Malformed() ||
        chosenCriterion.has_value() != criterion.has_value() ||
        chosenJudgement.has_value() != judgement.has_value() ||
        chosenTolerances.has_value() != tolerances.has_value()) {
        err << kExportUsage;
        return kExitUsage;
    }
    // The workbook and the CSV as two names of one file would leave only the one written last.
    std::vector<std::filesystem::path> inputs = {Utf8Path(positional[0])};
    if (params) {
        inputs.push_back(Utf8Path(*params));
    }
    const std::filesystem::path outputs[] = {Utf8Path(xlsx.value_or("")),
                                             Utf8Path(csv.value_or(""))};
    if (auto allowed = CheckOutputs(outputs, inputs); !allowed) {
        err << allowed.ErrorMessage() << "\n";
        return kExitFailure;
    }
    // The report's parameters, and the options over them.
    report::ReportEntries entries;
    if (params) {
        auto read = report::ReadParams(*params);
        if (!read) {
            err << read.ErrorMessage() << "\n";
            return kExitFailure;
        }
        entries = std::move(*read);
    }
    entries.criterion = chosenCriterion.value_or(entries.criterion);
    entries.judgement = chosenJudgement.value_or(entries.judgement);
    entries.tolerances = chosenTolerances.value_or(entries.tolerances);
    // Judged by points, a component's tolerances are always its own.
    if (chosenTolerances == report::ToleranceSource::Standard &&
        entries.judgement == report::Judgement::Points) {
        err << "--tolerances standard 只用于 --judgement components\n" << kExportUsage;
        return kExitUsage;
    }
    if (const std::string problem = report::JudgingProblem(entries.GetJudging());
        !problem.empty()) {
        err << problem << "\n" << kExportUsage;
        return kExitUsage;
    }
    exports::ExportOptions options;
    options.criterion = entries.criterion;
    options.judgement = entries.judgement;
    options.tolerances = entries.tolerances;
    options.firstSample = entries.firstSample;
    options.projectName = entries[report::ReportField::ProjectName];
    auto contents = datafile::ReadDataFile(inputs[0]);
    if (!contents) {
        err << contents.ErrorMessage() << "\n";
        return kExitFailure;
    }
    std::vector<Component>& all = contents->components;
    auto rows = choice.Rows(all.size());
    if (!rows) {
        err << rows.ErrorMessage() << "\n" << kExportUsage;
        return kExitUsage;
    }
    if (list) {
        std::vector<Component> chosen;
        chosen.reserve(rows->size());
        for (size_t r : *rows) {
            chosen.push_back(std::move(all[r]));
        }
        all = std::move(chosen);
    }
    for (const auto* output : {&xlsx, &csv}) {
        if (!*output) {
            continue;
        }
        const std::filesystem::path file = Utf8Path(**output);
        auto done =
            output == &xlsx ? ExportXlsx(file, all, options) : ExportCsv(file, all, options);
        if (!done) {
            err << done.ErrorMessage() << "\n";
            return kExitFailure;
        }
    }
    return kExitOk;
}

}  // namespace plakon::exports
