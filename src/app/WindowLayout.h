#pragma once
#include <optional>

// The main window's controls by the numbers of its layout, and the rule that moves them when the
// window is resized. Only the window's layout uses these numbers; the presenter names controls
// by role (MainView.h).
namespace plakon::app {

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
inline constexpr int kProgress = 1080;  // the download's progress bar
// Menu commands.
inline constexpr int kSelectAll = 32774;
inline constexpr int kImport = 32780;
inline constexpr int kSaveSelected = 32781;
inline constexpr int kDeletePoint = 32777;
inline constexpr int kAddPoint = 32783;
inline constexpr int kAboutCommand = 16;
// The three group boxes and the labels of the edit fields (a label has no number of its own:
// it goes by its field's).
inline constexpr int kRequirementGroup = 1000;  // 构件要求
inline constexpr int kResultGroup = 1001;       // 测试结果
inline constexpr int kStatisticsGroup = 1002;   // 结果统计
inline constexpr int LabelOf(int field) {
    return field + 1000;
}
}  // namespace ids

// The resize rule of the main window, without the window.
//
// The first size is the template's; every control is placed from its template rectangle by
// how far the window is from that size. Extra height is shared by the point grid and the
// chart, half each, and a window lower than the template takes the height from the two of
// them in the same way, so the fields, the buttons and the log keep theirs. Extra width
// widens the grid, the chart and the log and spreads the seven buttons. A window narrower
// than the template narrows the three group boxes and their edit fields, a third of the
// shortfall each, so the right one is never cut off.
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
    // How far the recorded size is from the first one, the template's.
    Delta FromTemplate() const { return {width_ - templateWidth_, height_ - templateHeight_}; }

    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    // Where control id goes, from its template rectangle r, in a window d away from the
    // template's size: chart, grid, list, log, logo, the seven command buttons (spread by
    // dx*k/8), 1077 and 1078, and, narrower than the template, the group boxes with their
    // fields and labels. Other ids stay.
    static Rect Move(int id, Rect r, Delta d);

  private:
    bool recorded_ = false;
    int templateWidth_ = 0;
    int templateHeight_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace plakon::app
