#pragma once
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/DataSession.h"
#include "app/LogPane.h"
#include "app/MainView.h"
#include "platform/ProgramDirectory.h"
#include "platform/Result.h"
#include "report/ReportParams.h"
#include "settings/PileIni.h"
#include "settings/SystemSettings.h"

namespace plakon::grid {
struct GridNotification;
}

namespace plakon::app {

// The flags of the open data, as the session holds them.
struct DataFlags {
    bool modified = false;
    bool dataLoaded = false;
    bool componentShown = false;
    bool pointEdit = false;
};

// The main window's presenter, free of any toolkit: every button, menu command and
// notification of the window lands here, becomes one operation of the data session, and the
// session's state is shown through MainView afterwards. It holds no data of its own.
class MainController {
  public:
    MainController(MainView& view, ProgramFiles files);

    // Window initialisation after the widgets exist: log, configuration (Pile.ini), buttons,
    // the point grid set-up, an empty working copy. Returns whether the updater is to be
    // started in automatic mode.
    bool Initialise();

    // Commands.
    void OpenDataFile();
    // Opens a named file as the open command does, without the dialog (a file given on the
    // command line).
    void OpenDataFile(const std::string& name);
    void SaveDataFile();
    void SaveSelectedComponents();
    void ImportDataFile();
    void SelectAll();
    void AddPoint();
    void DeletePoint();
    void SystemSettings();
    void GenerateReport();
    // "导出Excel表格…": the chosen components into a workbook the user names.
    void ExportExcel();
    void ClearLog();

    // Notifications of the user's actions.
    void ShowComponent(int index);  // a row of the list chosen by mouse or keyboard
    void TickRow(int row, bool ticked);
    // End of an in-place edit in the point grid: grid row r >= 1, column, cell text.
    void ChangePointValue(int row, int column, const std::string& text);
    void FieldFocusLost(Field field);  // Name to Negative
    void EnterInField(Field field);
    void GridNotification(const grid::GridNotification& n);
    void GridPressed();  // left press inside the grid
    // Left button down on the window at (x, y), client coordinates. Returns the point picked.
    std::optional<int> ChartClick(int x, int y);
    // Close request: the save prompt and the configuration upkeep. False: stay open.
    bool CloseMainWindow();

    // Shared operations.
    void AppendLog(const std::string& text, bool keep);
    // false on Cancel. letGo false: the answer 否 leaves the changes marked modified, for an
    // operation that lets them go only once it has replaced them (a file dialog cancelled or a
    // file that cannot be opened leaves them on the screen, still to be saved).
    bool AskToSave(bool letGo = true);
    void EnableButtons(bool on);
    // After a download that did not complete: every command as it was before it.
    void ResetButtons();
    // A finished download becomes the open data; false when the working copy could not take
    // it (nothing changed then).
    bool AdoptDownload(const AdoptedData& data);
    // The save-file dialog with the overwrite question; nullopt when cancelled.
    std::optional<std::string> AskSaveFileName(const FileDialogSpec& spec);
    // The same for a file made from the open data (a report, a workbook, chosen components):
    // refused with its message, before the overwrite question, when it names the open data
    // file, the program's copy of it, one of `inputs` or no regular file, since it is written
    // as a new file renamed into place.
    std::optional<std::string> AskOutputFileName(
        const FileDialogSpec& spec, std::span<const std::filesystem::path> inputs = {});

    // State the chart, the dialogs and the tests read.
    const DataSession& Session() const { return session_; }
    const CurrentComponent& Current() const { return session_.Current(); }
    DataFlags Flags() const;
    const std::string& CurrentDataFile() const { return session_.DataFile(); }
    const std::vector<int64_t>& DataPositionIndex() const { return session_.DataPositions(); }
    const datafile::ReportBlock& Report() const { return session_.ReportBlock(); }
    const report::ReportParams& ReportParameters() const { return reportParams_; }
    const settings::Configuration& Configuration() const { return config_; }
    settings::Configuration& Configuration() { return config_; }
    settings::AccessState& Access() { return access_; }
    const ProgramFiles& Files() const { return session_.Files(); }
    // The chart rectangle in client coordinates, kept by the window on every resize.
    void SetChartRect(int left, int top, int right, int bottom);
    // Selection link between grid and chart.
    enum class SelectionSource { Grid, Chart };
    SelectionSource Source() const { return source_; }
    int ChartSelectedPoint() const { return chartSelectedPoint_; }
    int CurrentGridRow() const { return session_.SelectedPoint(); }
    // The point the chart draws red (0-based; -1 for none): the chart-selected point after a
    // click on the chart, otherwise the point of the current grid row.
    int HighlightedPoint() const;
    // Pixels between the chart's points, wider on a chart wider than the template's.
    int ChartStep() const;
    // The list rows to print: the ticked rows, else the shown row.
    std::vector<int> PrintList() const { return session_.ChosenRows(); }

  private:
    // What is shown after an operation.
    void ShowList();
    void ShowCurrent();  // fields, grid, list mark, chart
    void ShowFields();
    void FillGrid();
    void SelectPointRow(int row);
    void ShowDataCommands();
    bool Report(const OperationOutcome& outcome);  // shows its notice; true when it did its work
    void ShowError(const std::string& text, const std::string& title = "提示",
                   Icon icon = Icon::None);
    void OpenNamedFile(const std::string& path);
    bool SaveWorkingCopy();
    void CommitField(Field field);
    // The save-file dialog and its overwrite question; a name `refused` holds (when given) is
    // refused with its message before that question.
    std::optional<std::string> AskFileToWrite(const FileDialogSpec& spec,
                                              const std::vector<std::filesystem::path>* refused);
    void ExportReport(const std::string& path);
    // The end of writing a report or a workbook of `count` components. Written: its last
    // progress line and `doneText` stay in the log, and the file is handed to the desktop
    // (said in the log when nothing took it). Failed: the passing progress line goes and the
    // reason is shown.
    void FinishWritten(const Status& done, const char* progressFormat, int count,
                       const char* doneText, const std::string& path);
    void MakeReport();  // GenerateReport without its guard against running out of memory

    MainView& view_;
    DataSession session_;
    settings::Configuration config_;
    settings::AccessState access_;
    report::ReportParams reportParams_;
    LogPane log_;
    // Enter moves the focus, which commits the field; that commit is made once.
    bool committingField_ = false;
    bool fieldCommitted_ = false;
    SelectionSource source_ = SelectionSource::Grid;
    int chartSelectedPoint_ = 0;
    int chartLeft_ = 0, chartTop_ = 0, chartRight_ = 0, chartBottom_ = 0;
    int chartTemplateWidth_ = 0;
};

}  // namespace plakon::app
