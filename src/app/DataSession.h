#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "datafile/DataFileFormat.h"
#include "instrument/DownloadHost.h"
#include "model/Component.h"
#include "model/Statistics.h"
#include "platform/ProgramDirectory.h"
#include "print/Chart.h"

namespace plakon::app {

// The component the window shows, the only one held in memory besides the list's texts.
struct CurrentComponent {
    int index = 0;
    ComponentRecord record;
    std::vector<int16_t> values;  // at most kMaxPoints
    Statistics statistics;
    ChartRange chart;
    print::ChartExtremes chartExtremes;  // what chart was computed from
    Requirement Shown() const { return record.GetRequirement(); }
};

// One row of the component list: its four columns as shown.
struct ListRow {
    std::string number;    // "序号"
    std::string name;      // "构件名"
    std::string points;    // "测点数"
    std::string passRate;  // "合格率"
    friend bool operator==(const ListRow&, const ListRow&) = default;
};

// A message box an operation asks the window to show: its text, title and
// whether it warns.
struct Notice {
    std::string text;
    std::string title = "提示";
    bool warning = false;
};

// What an operation did: nothing (Ignored), its work (Done), or a failure to show, after which
// the session is as it was before the operation unless the operation says otherwise.
struct OperationOutcome {
    enum class Kind { Done, Ignored, Failed } kind = Kind::Done;
    std::optional<Notice> notice;  // the failure, or a warning that went with success
    bool Done() const { return kind == Kind::Done; }
    static OperationOutcome Ok() { return {}; }
    static OperationOutcome Nothing() { return {Kind::Ignored, std::nullopt}; }
    static OperationOutcome Fail(std::string text, std::string title = "提示",
                                 bool warning = false) {
        return {Kind::Failed, Notice{std::move(text), std::move(title), warning}};
    }
};

// The requirement fields as the user commits them: the only input an operation takes from the
// window's controls.
struct RequirementEdit {
    std::string name;
    int design = 0;
    int positive = 0;
    int negative = 0;
};
enum class RequirementField { Name, Design, Positive, Negative };

// A download that has completed: its data file in place and the components it holds.
using AdoptedData = instrument::DownloadedData;

// The open data and everything the window's operations act on, each held once: the working
// copy (the file) and its data-position index, the list rows mirroring it, the ticks, the
// current component, the selected point, the previous requirement and the flags. Every user
// operation is one method with typed input and result; nothing here reads a control.
class DataSession {
  public:
    explicit DataSession(ProgramFiles files);

    // A run starts with no data: an import before any open must not merge with what an
    // earlier run left in the working copy.
    void Start();

    // ---- state ----
    const ProgramFiles& Files() const { return files_; }
    int Count() const { return static_cast<int>(rows_.size()); }
    const std::vector<ListRow>& Rows() const { return rows_; }
    const std::vector<bool>& Ticks() const { return ticks_; }
    bool AnyTicked() const;
    // A component of the working copy is shown as the current component.
    bool HasCurrent() const { return hasCurrent_; }
    const CurrentComponent& Current() const { return current_; }
    // The 1-based grid row last selected (0: none).
    int SelectedPoint() const { return selectedPoint_; }
    const Requirement& Previous() const { return previous_; }
    bool Modified() const { return modified_; }
    bool Loaded() const { return loaded_; }
    bool ComponentShown() const { return componentShown_; }
    bool PointEdit() const { return pointEdit_; }
    const std::string& DataFile() const { return dataFile_; }
    const std::vector<int64_t>& DataPositions() const { return positions_; }
    const datafile::ReportBlock& ReportBlock() const { return report_; }
    // Every data file written from now on carries this block.
    void SetReportBlock(const datafile::ReportBlock& block) { report_ = block; }
    // The rows an output takes: the ticked ones in list order, else the shown one.
    std::vector<int> ChosenRows() const;

    // ---- operations ----
    // Opens a data file of either format; the user's file is rewritten from the working copy
    // (a warning when that fails). A file that cannot be read leaves what was open as it was.
    OperationOutcome Open(const std::string& path);
    // Import marks the data modified before its dialog, and keeps it so when cancelled.
    void BeginImport() { modified_ = true; }
    // Appends the components of a data file; an old file is converted in place.
    OperationOutcome Import(const std::string& path);
    // Shows component index from the working copy; the shown one again is Ignored.
    OperationOutcome Show(int index);
    // Save: NeedsFileName when no data file is set; then SaveAs with the chosen name.
    // A data file that could be read only in part, or not rewritten when it was opened, is not
    // replaced without the user choosing its name again.
    bool NeedsFileName() const { return dataFile_.empty() || damagedFile_; }
    OperationOutcome Save();
    OperationOutcome SaveAs(const std::string& path);
    // The answer No of the save prompt: the changes are let go.
    void Discard() { modified_ = false; }
    OperationOutcome SaveSelected(const std::string& path);
    // A typed value for grid row (1-based) in the value column; shownText is what the cell
    // shows afterwards (the stored value when the text is refused).
    OperationOutcome ChangePoint(int row, const std::string& text, std::string& shownText);
    OperationOutcome AddPoint();
    OperationOutcome DeletePoint(int row);
    void SelectPoint(int row) { selectedPoint_ = row; }
    // Committing a requirement field: whether it acts (the name when it differs from the shown
    // one; a value only when it differs from the previous requirement, which takes it).
    bool FieldActs(RequirementField field, const RequirementEdit& edit);
    // The requirement an edit writes, each value brought into its range.
    static Requirement RequirementOf(const RequirementEdit& edit);
    // Whether a name fits its field; a name that does not is refused by ChangeRequirement.
    static bool NameFits(const std::string& name);
    // Writes the requirement into the current component (and its name), and with withTicked
    // into every ticked component as well (their names stay).
    OperationOutcome ChangeRequirement(const RequirementEdit& edit, bool withTicked);
    // Enter in a requirement field: a point edit is written back once more.
    void CommitEnter();
    void Tick(int row, bool on);
    // Ticks every row, or clears every row, in turn.
    void ToggleAllTicks();
    // A finished download becomes the open data. False (nothing changed) when the working copy
    // cannot be replaced.
    bool Adopt(const AdoptedData& data);
    // Components of the working copy for an output; nullopt when a row is not there whole.
    std::optional<std::vector<Component>> ReadComponents(const std::vector<int>& rows) const;

  private:
    enum class PointChange { Add, Delete };
    OperationOutcome Rewrite(PointChange change, int point);
    std::optional<Component> ReadFromWorkingCopy(int index) const;
    void Present(int index, const Component& component);
    void TakeComponents(const std::vector<Component>& components);
    void Clear();

    ProgramFiles files_;
    std::vector<ListRow> rows_;
    std::vector<bool> ticks_;
    std::vector<int64_t> positions_;  // absolute offset of each component's values
    CurrentComponent current_;
    bool hasCurrent_ = false;
    int selectedPoint_ = 0;
    Requirement previous_;
    bool modified_ = false;
    bool loaded_ = false;
    bool componentShown_ = false;
    bool pointEdit_ = false;
    bool tickAllNext_ = true;
    std::string dataFile_;
    // dataFile_ is not saved into without the user choosing it again: it holds more than could
    // be read from it, or it could not be rewritten when it was opened.
    bool damagedFile_ = false;
    datafile::ReportBlock report_{};
};

// The list row of a component: its 1-based number, name, point count and pass rate text.
ListRow MakeListRow(int row, const std::string& name, size_t points, const std::string& passRate);

}  // namespace plakon::app
