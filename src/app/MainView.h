#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/DataSession.h"
#include "report/ReportParams.h"
#include "settings/SystemSettings.h"

namespace plakon::grid {
class CellGridModel;
}

namespace plakon::app {

// The edit fields of the window: the requirement the user edits, then the results shown.
enum class Field {
    Name,      // (构件名)描述信息
    Design,    // 设计值(mm)
    Positive,  // 允许正偏差(mm)
    Negative,  // 允许负偏差(mm)
    Average,
    Maximum,
    Minimum,
    LargestPositive,
    LargestNegative,
    PointCount,
    PassRate,
    AboveRate,
    BelowRate,
};
inline constexpr int kFieldCount = 13;

// The seven command buttons, in the window's order.
enum class Command {
    Open,            // 打开文件
    ReadInstrument,  // 读取仪表记录
    Report,          // 生成报告
    PrintPreview,    // 打印预览
    PrintSettings,   // 打印设置
    SystemSettings,  // 系统设置
    Save,            // 保存
};
inline constexpr int kCommandCount = 7;

enum class Buttons { Ok, YesNo, YesNoCancel };
enum class Icon { None, Information, Question, Warning };
enum class Answer { Ok, Yes, No, Cancel };

// One message box: text, title, buttons, icon and the button
// that Enter presses (0 = first).
struct MessageBoxSpec {
    std::string text;
    std::string title = "提示";
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    int defaultButton = 0;
};

// The file dialog's own settings. The dialog itself never asks about overwriting: the
// operations ask with their own message box.
struct FileDialogSpec {
    bool save = false;
    std::string filter;            // e.g. "数据文件 (*.TKD)|*.TKD||"
    std::string defaultExtension;  // e.g. "TKD"; empty: none
    std::string initialName;
};

// Everything the main window's presenter shows and asks. The Qt main window implements it;
// tests implement it with a scripted double that records what is shown and answers each
// question from a script. All calls come on the user-interface thread. The view reports the
// user's actions to the presenter and never the other way round: nothing set here is
// reported back as a user action.
class MainView {
  public:
    virtual ~MainView() = default;

    // Log pane: shows exactly this text, scrolled so the last line is visible.
    virtual void SetLogText(const std::string& text) = 0;

    // Component list: all rows with their ticks; rows already there keep their place.
    virtual void SetListRows(const std::vector<ListRow>& rows, const std::vector<bool>& ticks) = 0;
    // One row's texts.
    virtual void SetListRow(int row, const ListRow& texts) = 0;
    // Marks the shown row (-1: none) and keeps it in view.
    virtual void SelectListRow(int row) = 0;
    virtual void FocusList() = 0;
    // Gives the keyboard to the point grid, at its focus cell.
    virtual void FocusPointGrid() = 0;

    // Point grid.
    virtual grid::CellGridModel& PointGrid() = 0;

    // Edit fields: the text a field shows. FieldText is read only for the text that the user
    // is committing.
    virtual std::string FieldText(Field field) const = 0;
    virtual void SetFieldText(Field field, const std::string& text) = 0;

    virtual void EnableCommand(Command command, bool on) = 0;
    virtual bool IsCommandEnabled(Command command) const = 0;
    // While a download runs the window offers to stop it (its other commands are off).
    virtual void ShowDownloadRunning(bool running) = 0;
    // How much of the instrument's memory has arrived, 0 to 100; -1: no download to show.
    virtual void ShowDownloadProgress(int percent) = 0;

    virtual void SetCaption(const std::string& caption) = 0;
    // Repaints the chart area (the chart reads the presenter's state).
    virtual void RedrawChart() = 0;

    // Modal boxes and dialogs; each returns the user's answer.
    virtual Answer ShowMessage(const MessageBoxSpec& box) = 0;
    // The platform's file dialog; nullopt when cancelled.
    virtual std::optional<std::string> AskFileName(const FileDialogSpec& dialog) = 0;
    // The system settings dialog, modal, driving the given session.
    virtual settings::SettingsOutcome RunSystemSettings(
        settings::SystemSettingsSession& session) = 0;
    virtual void RunAbout() = 0;
    // The report parameter dialog, modal, opened with the entries of its last OK (fresh ones
    // before the first): what it holds at OK; nullopt when cancelled.
    virtual std::optional<report::ReportEntries> RunReportParameters(
        const std::optional<report::ReportEntries>& last) = 0;
    // Opens a saved file in the desktop's default application for its type (Windows: the
    // shell's "open"); false when none took it (no program is registered for the type).
    virtual bool OpenWithDefaultApplication(const std::string& path) = 0;
};

}  // namespace plakon::app
