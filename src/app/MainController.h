#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/MainView.h"
#include "datafile/DataFileFormat.h"
#include "model/Component.h"
#include "model/Statistics.h"
#include "print/Chart.h"
#include "platform/ProgramDirectory.h"
#include "report/ReportParams.h"
#include "settings/PileIni.h"
#include "settings/SystemSettings.h"

namespace plakon::grid {
struct GridNotification;
}

namespace plakon::app {

// The program version shown in captions and the about box.
inline constexpr const char* kVersion = "V2.10";

// The component the window shows, the only one held in memory.
struct CurrentComponent {
    int index = 0;
    ComponentRecord record;
    std::vector<int16_t> values;  // at most kMaxPoints
    Requirement requirement;      // as shown in 1004 to 1006
    Requirement previous;         // batch modification acts only on a change against it
    Statistics statistics;
    ChartRange chart;
    print::ChartExtremes chartExtremes;  // what chart was computed from
    int selectedPoint = 0;  // 1-based grid row last selected
    int editedPoint = -1;   // 0-based index of the point last changed
    int16_t editedValue = 0;
};

// The fields 1003 to 1015 as the window exchanges them with its controls.
struct FieldValues {
    std::string name;
    int design = 0;
    int positive = 0;
    int negative = 0;
    int average = 0;
    int maximum = 0;
    int minimum = 0;
    int largestPositive = 0;
    int largestNegative = 0;
    int pointCount = 0;
    std::string passRate;
    std::string aboveRate;
    std::string belowRate;
};

// State flags of the data.
struct DataFlags {
    bool modified = false;
    bool dataLoaded = false;
    bool componentShown = false;
    bool pointEdit = false;
};

// The main window's operations, free of any toolkit: every button, menu command and
// notification of CTKDlg lands here, and everything shown goes through MainView.
class MainController {
  public:
    MainController(MainView& view, ProgramFiles files);

    // Window initialisation after the widgets exist: log counter, configuration (Pile.ini),
    // buttons, the point grid set-up, an empty working copy. Returns whether the updater
    // is to be started in automatic mode.
    bool Initialise();

    // Commands.
    void OpenDataFile();  // 1019
    // Opens a named file as 1019 does, without the dialog (a file given on the command line).
    void OpenDataFile(const std::string& name);
    void SaveDataFile();            // 1025
    void SaveSelectedComponents();  // 32781
    void ImportDataFile();          // 32780
    void SelectAll();               // 32774
    void AddPoint();                // 32783
    void DeletePoint();             // 32777
    void SystemSettings();          // 1024
    void GenerateReport();          // 1021
    void ClearLog();                // 1077

    // Notifications.
    void ShowComponent(int index);  // left click on the list (selection mark)
    // End of an in-place edit in the point grid (-176): grid row r >= 1, column, cell text.
    void ChangePointValue(int row, int column, const std::string& text);
    void FieldFocusLost(int id);                             // 1003 to 1006
    void EnterInField(int id);                               // Enter in 1003 to 1006
    void GridNotification(const grid::GridNotification& n);  // -175/-176/-100/-101
    void GridPressed();                                      // left press inside the grid
    // Left button down on the window at (x, y), client coordinates; chartLeft etc. are the
    // chart rectangle. Returns the point picked, if any.
    std::optional<int> ChartClick(int x, int y);
    // Close request: the save prompt and the configuration upkeep. False: stay open.
    bool CloseMainWindow();
    // The download asks the window to refresh its fields.
    void RefreshFields();

    // Shared operations.
    void AppendLog(const std::string& text, bool keep);
    bool AskToSave();  // false on Cancel
    void LoadComponent(int index);
    void ShowStatistics(int largestPositive, int largestNegative);
    void ShowRequirements(const Requirement& r);
    void EnableButtons(bool on);
    void ResetButtons();
    // Appends a row per component to the component list; the records' pass rates must be
    // fresh (as a whole-file write leaves them).
    void FillList(const std::vector<Component>& components);
    // Selects the point's grid row (columns 0 to 4), focuses and scrolls to it.
    void SelectPointRow(int row);

    // What the download needs beyond the operations above (called on the user-interface
    // thread; the window carries the worker's calls over).
    // A destination file has been created: chart range 0 to 0, data loaded, shown average 0,
    // data-position index emptied, destination the current data file, caption as given.
    void BeginDataFile(const std::filesystem::path& destination, const std::string& caption);
    void AppendDataPosition(int64_t offset);
    const std::vector<int64_t>& DataPositionIndex() const { return dataPositions_; }
    // Shows a component that is not read from the working copy (the first downloaded one)
    // as current component 0.
    void ShowLoadedComponent(const Component& component);
    void SetComponentShown(bool shown) { flags_.componentShown = shown; }
    void SetPreviousRequirement(const Requirement& r) { current_.previous = r; }
    void SetModified(bool modified) { flags_.modified = modified; }
    void ClearGrid();
    // The report parameter block written into every data file.
    void SetReportBlock(const datafile::ReportBlock& block) { report_ = block; }
    // The save-file dialog with CFileDlg's overwrite question; nullopt when cancelled.
    std::optional<std::string> AskSaveFileName(const FileDialogSpec& spec);
    const datafile::ReportBlock& Report() const { return report_; }
    const report::ReportParams& ReportParameters() const { return reportParams_; }
    const FieldValues& Fields() const { return fields_; }

    // State the chart and the dialogs read.
    const CurrentComponent& Current() const { return current_; }
    const DataFlags& Flags() const { return flags_; }
    const settings::Configuration& Configuration() const { return config_; }
    settings::Configuration& Configuration() { return config_; }
    settings::AccessState& Access() { return access_; }
    const std::string& CurrentDataFile() const { return currentDataFile_; }
    const ProgramFiles& Files() const { return files_; }
    // The chart rectangle in client coordinates, kept by the window on every resize.
    void SetChartRect(int left, int top, int right, int bottom);
    // Selection link between grid and chart.
    enum class SelectionSource { Grid, Chart };
    SelectionSource Source() const { return source_; }
    int ChartSelectedPoint() const { return chartSelectedPoint_; }
    int CurrentGridRow() const { return currentGridRow_; }
    // The point the chart draws red (0-based; -1 for none): the chart-selected point after a
    // click on the chart, otherwise the point of the current grid row.
    int HighlightedPoint() const;
    // The list rows to print: the ticked rows, else the selected row.
    std::vector<int> PrintList() const;
    // Horizontal distance of the chart's points in pixels for a component of n points.
    static int ChartStep(int pointCount);

  private:
    enum class PointChange { Add, Delete };
    void OpenNamedFile(const std::string& path);
    bool RewriteWorkingCopy(PointChange change);
    std::optional<Component> ReadFromWorkingCopy(int index, bool& opened) const;
    void Present(int index, const Component& component);
    void FillGrid();
    void WriteFields();
    void ReadRequirementFields();
    bool CopyWorkingCopyToDataFile();
    bool SaveAnswer();
    void BatchModify();
    bool WriteRequirement(int index);
    void ReloadChanged(int index);
    void ExportReport(const std::string& path);
    void ResetShownData();
    void ShowError(const std::string& text, const std::string& title = "提示",
                   Icon icon = Icon::None);

    MainView& view_;
    ProgramFiles files_;
    settings::Configuration config_;
    settings::AccessState access_;
    CurrentComponent current_;
    DataFlags flags_;
    std::string currentDataFile_;
    std::vector<int64_t> dataPositions_;  // absolute offset of each component's values
    datafile::ReportBlock report_{};
    report::ReportParams reportParams_;  // report_ is its block
    FieldValues fields_;
    bool componentLoaded_ = false;  // a component of the working copy is shown
    bool committingField_ = false;  // Enter moves the focus and commits the field once
    bool fieldCommitted_ = false;
    std::string log_;
    int keptMessages_ = 0;
    bool selectAllTicks_ = true;
    SelectionSource source_ = SelectionSource::Grid;
    int chartSelectedPoint_ = 0;
    int currentGridRow_ = 0;
    int chartLeft_ = 0, chartTop_ = 0, chartRight_ = 0, chartBottom_ = 0;
};

// The resize rule of the main window, without the window.
class ResizeRule {
  public:
    struct Delta {
        int dx = 0;
        int dy = 0;
    };
    // A size notification (client width, height) with the screen's size. Returns the change
    // against the recorded size when controls must move, nullopt when the notification is
    // ignored, only recorded, or changes nothing.
    std::optional<Delta> OnSize(int cx, int cy, int screenWidth, int screenHeight);

    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    // Where control id goes for a change: chart, grid, list, log, logo, the seven command
    // buttons (spread by dx*k/8), 1077 and 1078. Other ids stay.
    static Rect Move(int id, Rect r, Delta d);

  private:
    bool recorded_ = false;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace plakon::app
