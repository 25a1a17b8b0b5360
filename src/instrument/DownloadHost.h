#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "model/Component.h"
#include "model/Statistics.h"

namespace plakon::instrument {

// The save-file dialog the download asks for its destination: one filter and the extension
// a name typed without one receives.
struct DestinationDialog {
    std::string filterName;        // "楼板测厚文件(*.TKY)"
    std::string filterPattern;     // "*.TKY"
    std::string defaultExtension;  // "TKY"
};

// One row of the component list: columns 0 to 3.
struct ListRow {
    int row = 0;             // 0-based row index
    std::string number;      // "%d" of row + 1
    std::string name;        // UTF-8
    std::string pointCount;  // "%d"
    std::string passRate;    // "87.5%"
};

// The first downloaded component, shown as the current component: its record (requirement
// included), at most kMaxPoints of its values and the statistics of those values.
struct ShownComponent {
    Component component;
    Statistics statistics;
};

// What a download needs of the main window. The window implements it; every call made on
// the download's worker thread must be carried over to the window's own thread (queued),
// and a call may block the worker until it is done (a message box does).
//
// Threads:
//   AskToSave, AskDestination        user-interface thread, before the worker starts
//   ShowMessage, AppendLog           either thread
//   everything else                  worker thread
class DownloadHost {
  public:
    virtual ~DownloadHost() = default;

    // The save prompt for modified data ("当前构件发生了变化，是否保存?"), saving on Yes.
    // false on Cancel: the download does not start.
    virtual bool AskToSave() = 0;
    // The program's save-file dialog with its overwrite question; nullopt on Cancel.
    virtual std::optional<std::filesystem::path> AskDestination(
        const DestinationDialog& dialog) = 0;

    // A message box with the default caption and an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // The log pane: keep false shows a passing line that the next message replaces.
    virtual void AppendLog(const std::string& text, bool keep) = 0;

    // All seven command buttons on or off.
    virtual void EnableButtons(bool on) = 0;
    // All but report and print preview on: the end of a failed download.
    virtual void ResetButtons() = 0;
    // The component-shown flag (the chart draws only while it is on).
    virtual void SetComponentShown(bool shown) = 0;
    virtual void ClearList() = 0;
    virtual void ClearGrid() = 0;
    // The destination file has been created: chart range 0 to 0, data loaded flag on, shown
    // average 0, data-position index emptied, destination the current data file, working
    // copy marker "V3.0", window caption as given.
    virtual void BeginDataFile(const std::filesystem::path& destination,
                               const std::string& caption) = 0;
    // The next entry of the data-position index (absolute offset of a component's values).
    virtual void AppendDataPosition(int64_t offset) = 0;
    // Shows the first component: component-shown flag on, point grid rows, edit fields
    // (name included), chart range from its extremes.
    virtual void ShowComponent(const ShownComponent& shown) = 0;
    virtual void AddListRow(const ListRow& row) = 0;
    // Refresh the edit fields from their values.
    virtual void RequestRefresh() = 0;
    virtual void SelectListRow(int row) = 0;
    // The requirement batch modification compares the edit fields with.
    virtual void SetPreviousRequirement(const Requirement& requirement) = 0;
};

// A host without a window (a terminal, a benchmark): the window's state calls do nothing;
// the prompts, messages and log lines are the subclass's.
class WindowlessDownloadHost : public DownloadHost {
  public:
    void EnableButtons(bool) override {}
    void ResetButtons() override {}
    void SetComponentShown(bool) override {}
    void ClearList() override {}
    void ClearGrid() override {}
    void BeginDataFile(const std::filesystem::path&, const std::string&) override {}
    void AppendDataPosition(int64_t) override {}
    void ShowComponent(const ShownComponent&) override {}
    void AddListRow(const ListRow&) override {}
    void RequestRefresh() override {}
    void SelectListRow(int) override {}
    void SetPreviousRequirement(const Requirement&) override {}
};

}  // namespace plakon::instrument
