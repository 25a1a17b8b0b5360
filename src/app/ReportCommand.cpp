// The report command of the main window: parameters, file, template, and the report of the
// chosen components as the working copy holds them.
#include <new>
#include <system_error>

#include "app/MainController.h"
#include "app/Texts.h"
#include "platform/OutputCheck.h"
#include "platform/Utf8.h"
#include "report/ReportExport.h"

namespace plakon::app {

void MainController::GenerateReport() {
    // The report is made on the window's thread: memory running out must end the report with
    // its message, not the program. Nothing is written before the report is complete.
    try {
        MakeReport();
    } catch (const std::bad_alloc&) {
        view_.SetLogText(log_.Kept());  // a passing progress line goes
        ShowError(report::kOutOfMemory);
    }
}

void MainController::MakeReport() {
    auto entries = view_.RunReportParameters(reportParams_.LastEntries());
    if (!entries) {
        return;
    }
    reportParams_.Accept(*entries);
    // Every data file written from now on carries the new parameters.
    session_.SetReportBlock(reportParams_.Block());
    FileDialogSpec dialog;
    dialog.save = true;
    dialog.filter = report::kReportFilter;
    dialog.defaultExtension = report::kReportExtension;
    // Never over the template either.
    const std::filesystem::path templ[] = {Files().ReportTemplate()};
    auto name = AskOutputFileName(dialog, templ);
    if (!name) {
        return;
    }
    ExportReport(*name);
}

void MainController::ExportReport(const std::string& path) {
    std::filesystem::path templatePath;
    if (reportParams_.FormatIndex() == 0) {
        templatePath = Files().ReportTemplate();
    }
    std::error_code ec;
    if (templatePath.empty() || !std::filesystem::exists(templatePath, ec)) {
        ShowError(report::kTemplateMissing);
        FileDialogSpec dialog;
        dialog.filter = report::kTemplateFilter;
        auto chosen = view_.AskFileName(dialog);
        if (!chosen) {
            ShowError(report::kTemplateError);
            return;
        }
        templatePath = Utf8Path(*chosen);
        // The report is written over its name only after the template is read: a report named
        // as the template chosen now would take the user's template away.
        const std::filesystem::path templ[] = {templatePath};
        if (auto allowed = CheckOutput(Utf8Path(path), templ); !allowed) {
            ShowError(allowed.ErrorMessage(), "提示", Icon::Warning);
            return;
        }
    }
    // Each component as the working copy holds it; a row or points beyond its end fail the
    // report rather than print zeros.
    auto read = session_.ReadComponents(session_.ChosenRows());
    if (!read) {
        ShowError(texts::kTempReadFailed);
        return;
    }
    std::vector<report::ReportComponent> components;
    for (const Component& c : *read) {
        components.push_back(report::ToReportComponent(c));
    }
    const int n = int(components.size());
    auto progress = [&](int k, int total) {
        AppendLog(Format(report::kProgressFormat, total, k), false);
    };
    auto done =
        report::ExportReport({templatePath, Utf8Path(path), report::DateText(report::Today())},
                             reportParams_, components, progress);
    FinishWritten(done ? Status() : Status(done.GetError()), report::kProgressFormat, n,
                  report::kExported, path);
}

}  // namespace plakon::app
