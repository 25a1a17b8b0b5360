#pragma once
#include <optional>
#include <string>
#include <vector>

#include "report/ReportParams.h"
#include "settings/SystemSettings.h"

namespace plakon::grid {
class CellGridModel;
}

namespace plakon::app {

// Control ids of the main window that the operations address.
namespace ids {
inline constexpr int kName = 1003;      // (构件名)描述信息
inline constexpr int kDesign = 1004;    // 设计值(mm)
inline constexpr int kPositive = 1005;  // 允许正偏差(mm)
inline constexpr int kNegative = 1006;  // 允许负偏差(mm)
inline constexpr int kAverage = 1007;
inline constexpr int kMaximum = 1008;
inline constexpr int kMinimum = 1009;
inline constexpr int kLargestPositive = 1010;
inline constexpr int kLargestNegative = 1011;
inline constexpr int kPointCount = 1012;
inline constexpr int kPassRate = 1013;
inline constexpr int kAboveRate = 1014;
inline constexpr int kBelowRate = 1015;
inline constexpr int kComponentList = 1016;
inline constexpr int kPointGrid = 1018;
inline constexpr int kOpen = 1019;
inline constexpr int kReadInstrument = 1020;
inline constexpr int kReport = 1021;
inline constexpr int kPrintPreview = 1022;
inline constexpr int kPrintSettings = 1023;
inline constexpr int kSystemSettings = 1024;
inline constexpr int kSave = 1025;
inline constexpr int kChartArea = 1026;
inline constexpr int kLog = 1027;
inline constexpr int kClearLog = 1077;
inline constexpr int kAbout = 1078;
inline constexpr int kLogo = 1079;
// Menu commands.
inline constexpr int kSelectAll = 32774;
inline constexpr int kImport = 32780;
inline constexpr int kSaveSelected = 32781;
inline constexpr int kDeletePoint = 32777;
inline constexpr int kAddPoint = 32783;
inline constexpr int kAboutCommand = 16;
}  // namespace ids

enum class Buttons { Ok, YesNo, YesNoCancel };
enum class Icon { None, Information, Question, Warning };
enum class Answer { Ok, Yes, No, Cancel };

// One message box: text, title (empty: the box has no title), buttons, icon and the button
// that Enter presses (0 = first).
struct MessageBoxSpec {
    std::string text;
    std::string title = "提示";
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    int defaultButton = 0;
};

// The file dialog's own settings. The dialog itself never asks about overwriting: the
// operations ask with their own message box (CFileDlg's question).
struct FileDialogSpec {
    bool save = false;
    std::string filter;            // e.g. "数据文件 (*.TKD)|*.TKD||"
    std::string defaultExtension;  // e.g. "TKD"; empty: none
    std::string initialName;
};

// One row of the component list.
struct ListRow {
    std::string number;    // "序号"
    std::string name;      // "构件名"
    std::string points;    // "测点数"
    std::string passRate;  // "合格率"
};

// Everything the main window's operations need from the window. The Qt dialog CTKDlg
// implements it; tests implement it with a scripted double that records what is shown and
// answers each question from a script. All calls come on the user-interface thread.
class MainView {
  public:
    virtual ~MainView() = default;

    // Log pane 1027: shows exactly this text, scrolled so the last line is visible.
    virtual void SetLogText(const std::string& text) = 0;

    // Component list 1016 (rows and columns from 0).
    virtual void SetListRedraw(bool on) = 0;
    virtual void ClearList() = 0;
    virtual void InsertListRow(int row, const ListRow& texts) = 0;
    virtual void SetListText(int row, int column, const std::string& text) = 0;
    virtual int ListRowCount() const = 0;
    virtual bool IsListRowChecked(int row) const = 0;
    virtual void SetListRowChecked(int row, bool checked) = 0;
    virtual bool IsListRowSelected(int row) const = 0;
    // The list's selection mark: the row last selected, -1 for none.
    virtual int ListSelectionMark() const = 0;
    // Selects row (and makes it the selection mark); -1 clears the selection.
    virtual void SelectListRow(int row) = 0;
    virtual void FocusList() = 0;

    // Point grid 1018.
    virtual grid::CellGridModel& PointGrid() = 0;

    // Edit fields 1003 to 1015 by id: the text the control shows.
    virtual std::string FieldText(int id) const = 0;
    virtual void SetFieldText(int id, const std::string& text) = 0;

    // Command buttons 1019 to 1025.
    virtual void EnableButton(int id, bool on) = 0;
    virtual bool IsButtonEnabled(int id) const = 0;

    virtual void SetCaption(const std::string& caption) = 0;
    // Repaints the chart area (the chart reads the controller's state).
    virtual void RedrawChart() = 0;

    // Modal boxes and dialogs; each returns the user's answer.
    virtual Answer ShowMessage(const MessageBoxSpec& box) = 0;
    // The platform's file dialog; nullopt when cancelled.
    virtual std::optional<std::string> AskFileName(const FileDialogSpec& dialog) = 0;
    // CDSystemSet, modal, driving the given session.
    virtual settings::SettingsOutcome RunSystemSettings(
        settings::SystemSettingsSession& session) = 0;
    virtual void RunAbout() = 0;
    // CDsetReport, modal: what it holds at OK; nullopt when cancelled.
    virtual std::optional<report::ReportEntries> RunReportParameters() = 0;
    // Opens a saved file in the desktop's default application for its type.
    virtual void OpenWithDefaultApplication(const std::string& path) = 0;
};

}  // namespace plakon::app
