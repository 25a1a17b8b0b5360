#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/MainView.h"
#include "datafile/DataFileFormat.h"
#include "model/Component.h"
#include "model/Statistics.h"
#include "platform/ProgramDirectory.h"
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
    int selectedPoint = 0;  // 1-based grid row last selected
    int editedPoint = -1;   // 0-based index of the point last changed
    int16_t editedValue = 0;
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
    void OpenDataFile();            // 1019
    void SaveDataFile();            // 1025
    void SaveSelectedComponents();  // 32781
    void ImportDataFile();          // 32780
    void SelectAll();               // 32774
    void AddPoint();                // 32783
    void DeletePoint();             // 32777
    void SystemSettings();          // 1024
    void ClearLog();                // 1077

    // Notifications.
    void ShowComponent(int index);  // left click on the list (selection mark)
    void FieldFocusLost(int id);    // 1003 to 1006
    void EnterInField(int id);      // Enter in 1003 to 1006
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

  private:
    MainView& view_;
    ProgramFiles files_;
    settings::Configuration config_;
    settings::AccessState access_;
    CurrentComponent current_;
    DataFlags flags_;
    std::string currentDataFile_;
    std::vector<int64_t> dataPositions_;  // absolute offset of each component's values
    datafile::ReportBlock report_{};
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
    int width_ = 0;
    int height_ = 0;
};

}  // namespace plakon::app
