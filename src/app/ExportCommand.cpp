// The Excel export of the main window: the chosen components as the working copy holds them,
// into a workbook the user names.
#include "app/MainController.h"
#include "app/Texts.h"
#include "export/MeasurementExport.h"
#include "platform/Utf8.h"

namespace plakon::app {

void MainController::ExportExcel() {
    const std::vector<int> rows = session_.ChosenRows();
    if (rows.empty()) {
        ShowError(texts::kNothingToExport);
        return;
    }
    FileDialogSpec dialog;
    dialog.save = true;
    dialog.filter = exports::kXlsxFilter;
    dialog.defaultExtension = exports::kXlsxExtension;
    auto name = AskOutputFileName(dialog);
    if (!name) {
        return;
    }
    auto read = session_.ReadComponents(rows);
    if (!read) {
        ShowError(texts::kTempReadFailed);
        return;
    }
    auto progress = [&](int k, int total) {
        AppendLog(Format(exports::kProgressFormat, total, k), false);
    };
    exports::ExportOptions options;
    // Judged as the report would be, with the parameters of the dialog's last OK.
    const report::Judging& judging = reportParams_.GetJudging();
    options.criterion = judging.criterion;
    options.judgement = judging.judgement;
    options.tolerances = judging.tolerances;
    options.firstSample = judging.firstSample;
    options.projectName = reportParams_.Field(report::ReportField::ProjectName);
    auto done = exports::ExportXlsx(Utf8Path(*name), *read, options, progress);
    FinishWritten(done, exports::kProgressFormat, int(read->size()), exports::kExported, *name);
}

}  // namespace plakon::app
