#include <gtest/gtest.h>

#include "app/ControllerFixture.h"
#include "app/WindowLayout.h"
#include "datafile/WorkingCopy.h"
#include "print/Chart.h"
#include "settings/PileIni.h"

namespace plakon::test {
namespace {

using app::Answer;
using app::ResizeRule;
namespace ids = app::ids;
namespace fs = std::filesystem;

TEST_F(ControllerTest, InitialisationStartsWithAnEmptyWorkingCopyAndTheStartButtons) {
    FileView w = Working();
    EXPECT_EQ(w.b.size(), 714u);
    EXPECT_EQ(std::string(w.b.begin(), w.b.begin() + 5), std::string("V3.0\0", 5));
    EXPECT_EQ(w.Count(), 0);
    EXPECT_EQ(view.caption, "vadazaduzirira");
    for (int id = 0; id < app::kCommandCount; ++id) {
        const auto command = app::Command(id);
        EXPECT_EQ(view.buttons[command],
                  command != app::Command::Report && command != app::Command::PrintPreview)
            << id;
    }
    EXPECT_TRUE(c.Access().pointEditingLocked);
    EXPECT_EQ(view.grid.ColumnCount(), 5);
    EXPECT_EQ(view.grid.GetItemText(0, 1), "厚度值");
    EXPECT_TRUE(fs::exists(files.PileIni()));
}

// 生成报告 and 打印预览 are offered only while there is a component to put on paper: not
// for a file without components, nor when a
// download that brought nothing gives the buttons back.
TEST_F(ControllerTest, ReportAndPreviewNeedAComponent) {
    auto offered = [&] {
        EXPECT_EQ(view.buttons[app::Command::Report], view.buttons[app::Command::PrintPreview]);
        return view.buttons[app::Command::PrintPreview];
    };
    OpenThree();
    EXPECT_TRUE(offered());
    Open(Write("bad.TKD", ByteWriter().Text(0, "V3.1").Resize(800)));
    ASSERT_EQ(view.MessageTexts().back(), "文件读取错误！");
    EXPECT_EQ(view.rows.size(), 3u);  // what was open stays
    EXPECT_TRUE(offered());
    Open(Write("empty.TKD", MakeDataFile({})));
    EXPECT_TRUE(view.rows.empty());
    EXPECT_FALSE(offered());
    c.EnableButtons(false);
    c.EnableButtons(true);
    EXPECT_FALSE(offered());
    EXPECT_TRUE(view.buttons[app::Command::Open]);
    EXPECT_TRUE(view.buttons[app::Command::Save]);

    view.fileAnswers = {Write("one.TKD", MakeDataFile({{"甲", 100, 5, 5, {100}}})).string()};
    c.ImportDataFile();
    EXPECT_TRUE(offered());
    view.answers.push_back(app::Answer::No);  // the imported data is not saved
    Open(Write("none.TKD", MakeDataFile({})));
    EXPECT_TRUE(view.rows.empty());
    EXPECT_FALSE(offered());
    c.ResetButtons();
    EXPECT_FALSE(offered());
}

TEST_F(ControllerTest, InitialisationHonoursTheStoredUpdateSwitch) {
    EXPECT_TRUE(c.Initialise());  // created with the switch on
    settings::WriteAutoUpdateSwitch(files.PileIni(), false);
    EXPECT_FALSE(c.Initialise());
    settings::WriteAutoUpdateSwitch(files.PileIni(), true);
    EXPECT_TRUE(c.Initialise());
}

TEST_F(ControllerTest, LogKeepsAtMost201Messages) {
    // Initialisation kept two empty messages.
    std::string expected;
    for (int i = 3; i <= 201; ++i) {
        std::string m = "=>" + std::to_string(i) + "\r\n";
        c.AppendLog(m, true);
        expected += m;
    }
    EXPECT_EQ(view.log, expected);  // the 201st is still appended
    c.AppendLog("=>passing\r\n", false);
    EXPECT_EQ(view.log, "=>passing\r\n");  // the next one empties the pane first
    c.AppendLog("=>kept\r\n", true);
    EXPECT_EQ(view.log, "=>kept\r\n");  // the passing line is gone
    c.AppendLog("=>more\r\n", true);
    EXPECT_EQ(view.log, "=>kept\r\n=>more\r\n");
}

TEST_F(ControllerTest, ClearLogEmptiesThePaneButNotTheCount) {
    for (int i = 0; i < 150; ++i)
        c.AppendLog("x", true);
    c.ClearLog();
    EXPECT_EQ(view.log, "");
    for (int i = 0; i < 48; ++i)
        c.AppendLog("y", true);
    EXPECT_EQ(view.log, std::string(48, 'y'));
    c.AppendLog("z", true);  // 2 + 150 + 1 + 48 = 201 kept before this one
    EXPECT_EQ(view.log, "z");
}

TEST_F(ControllerTest, SelectAllTwiceLeavesEveryRowCleared) {
    OpenThree();
    c.TickRow(1, true);
    c.SelectAll();
    for (const auto& r : view.rows)
        EXPECT_TRUE(r.checked);
    c.SelectAll();
    for (const auto& r : view.rows)
        EXPECT_FALSE(r.checked);
}

TEST(ResizeRuleTest, FirstSizeOnlyRecordsAndIgnoredSizesChangeNothing) {
    ResizeRule rule;
    EXPECT_FALSE(rule.OnSize(900, 700, 1920, 1080));   // recorded
    EXPECT_FALSE(rule.OnSize(900, 700, 1920, 1080));   // same size
    EXPECT_FALSE(rule.OnSize(900, 0, 1920, 1080));     // minimised
    EXPECT_FALSE(rule.OnSize(2000, 700, 1920, 1080));  // wider than the screen
    EXPECT_FALSE(rule.OnSize(900, 1100, 1920, 1080));  // taller than the screen
    auto d = rule.OnSize(1220, 760, 1920, 1080);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->dx, 320);
    EXPECT_EQ(d->dy, 60);
    // Back from minimised to the same size: nothing moves.
    EXPECT_FALSE(rule.OnSize(1220, 0, 1920, 1080));
    EXPECT_FALSE(rule.OnSize(1220, 760, 1920, 1080));
    d = rule.OnSize(1200, 700, 1920, 1080);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->dx, -20);
    EXPECT_EQ(d->dy, -60);
    // Controls are placed by the distance from the first size, however the window got there.
    EXPECT_EQ(rule.FromTemplate().dx, 300);
    EXPECT_EQ(rule.FromTemplate().dy, 0);
    rule.OnSize(850, 600, 1920, 1080);
    EXPECT_EQ(rule.FromTemplate().dx, -50);
    EXPECT_EQ(rule.FromTemplate().dy, -100);
}

TEST(ResizeRuleTest, ControlsMoveByTheirRule) {
    const ResizeRule::Rect r{10, 20, 110, 220};
    const ResizeRule::Delta d{320, 60};
    struct Case {
        int id;
        ResizeRule::Delta d;
        ResizeRule::Rect expected;
    };
    const Case cases[] = {
        // Larger: the grid and the chart share the extra height, the fields stay.
        {ids::kChartArea, d, {10, 50, 430, 280}},
        {ids::kPointGrid, d, {10, 20, 430, 250}},
        {ids::kComponentList, d, {10, 20, 110, 280}},
        {ids::kLog, d, {10, 80, 430, 280}},
        {ids::kLogo, d, {330, 80, 430, 280}},
        {ids::kClearLog, d, {330, 80, 430, 280}},
        {ids::kAbout, d, {330, 80, 430, 280}},
        {ids::kName, d, r},
        {ids::kStatisticsGroup, d, r},
        {ids::LabelOf(ids::kBelowRate), d, r},
        // Smaller: the grid and the chart give up the height; 60 pixels too narrow take 20
        // from each group box and its fields, moving the later groups left.
        {ids::kChartArea, {-60, -80}, {10, -20, 50, 140}},
        {ids::kPointGrid, {-60, -80}, {10, 20, 50, 180}},
        {ids::kLog, {-60, -80}, {10, -60, 50, 140}},
        {ids::kRequirementGroup, {-60, -80}, {10, 20, 90, 220}},
        {ids::kDesign, {-60, -80}, {10, 20, 90, 220}},
        {ids::LabelOf(ids::kDesign), {-60, -80}, r},
        {ids::kResultGroup, {-60, -80}, {-10, 20, 70, 220}},
        {ids::kLargestNegative, {-60, -80}, {-10, 20, 70, 220}},
        {ids::LabelOf(ids::kAverage), {-60, -80}, {-10, 20, 90, 220}},
        {ids::kStatisticsGroup, {-60, -80}, {-30, 20, 50, 220}},
        {ids::kPointCount, {-60, -80}, {-30, 20, 50, 220}},
        {ids::LabelOf(ids::kBelowRate), {-60, -80}, {-30, 20, 70, 220}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ResizeRule::Move(k.id, r, k.d), k.expected) << k.id << " " << k.d.dx;
    // With 320 extra pixels the seven buttons spread by 40 to 280.
    for (int k = 1; k <= 7; ++k) {
        auto moved = ResizeRule::Move(ids::kOpen + k - 1, r, d);
        EXPECT_EQ(moved.left, 10 + 40 * k) << k;
        EXPECT_EQ(moved.right, 110 + 40 * k) << k;
        EXPECT_EQ(moved.top, 80) << k;
    }
    // Shrinking truncates toward zero: -20 * 3 / 8 is -7.
    EXPECT_EQ(ResizeRule::Move(ids::kOpen + 2, r, {-20, 0}).left, 3);
}

TEST(ChartStepTest, StepFollowsThePointCount) {
    const std::pair<int, int> cases[] = {{0, 60},  {4, 60},  {5, 55},  {9, 55},
                                         {45, 15}, {49, 15}, {50, 13}, {1024, 13}};
    for (auto [n, step] : cases)
        EXPECT_EQ(print::ScreenChartStep(n), step) << n;
}

TEST_F(ControllerTest, ChartClickPicksAPointStrictlyWithin6Pixels) {
    OpenThree();  // 4 points: step 60
    c.SetChartRect(100, 200, 600, 400);
    const int x2 = 100 + 50 + 2 * 60;
    for (int dx : {-6, 6}) {
        EXPECT_FALSE(c.ChartClick(x2 + dx, 300)) << dx;
    }
    EXPECT_EQ(c.Source(), app::MainController::SelectionSource::Grid);
    auto picked = c.ChartClick(x2 + 5, 300);
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, 2);
    EXPECT_EQ(c.Source(), app::MainController::SelectionSource::Chart);
    EXPECT_EQ(c.ChartSelectedPoint(), 2);
    EXPECT_EQ(c.HighlightedPoint(), 2);
    EXPECT_EQ(view.grid.FocusCell(), (grid::CellId{3, 1}));
    EXPECT_TRUE(view.grid.IsCellSelected(3, 0));
    EXPECT_TRUE(view.grid.IsCellSelected(3, 4));
    EXPECT_EQ(c.CurrentGridRow(), 3);

    // A grid row change while the chart holds the selection does not redraw.
    int redraws = view.chartRedraws;
    view.grid.SetFocusCell(1, 1);
    EXPECT_EQ(view.chartRedraws, redraws);
    EXPECT_EQ(c.HighlightedPoint(), 2);

    // The chart's edge is outside: the selection returns to the grid.
    EXPECT_FALSE(c.ChartClick(100, 300));
    EXPECT_EQ(c.Source(), app::MainController::SelectionSource::Grid);
    EXPECT_EQ(c.HighlightedPoint(), 0);
    view.grid.SetFocusCell(2, 1);
    EXPECT_EQ(view.chartRedraws, redraws + 1);
    EXPECT_EQ(c.HighlightedPoint(), 1);
}

TEST_F(ControllerTest, CloseAsksWhenModified) {
    struct Case {
        Answer answer;
        bool closes;
        bool saved;
    };
    for (Case k : {Case{Answer::Cancel, false, false}, Case{Answer::No, true, false},
                   Case{Answer::Yes, true, true}}) {
        auto path = OpenThree();
        c.ChangePointValue(1, 1, "1");
        fs::remove(files.PileIni());
        view.answers = {k.answer};
        view.messages.clear();
        EXPECT_EQ(c.CloseMainWindow(), k.closes);
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].text, "当前构件发生了变化，是否保存?");
        EXPECT_EQ(File(path).Values(0)[0], k.saved ? 1 : 100);
        EXPECT_EQ(c.Flags().modified, !k.closes);
        // The configuration upkeep runs only when the window closes.
        EXPECT_EQ(fs::exists(files.PileIni()), k.closes);
        if (!k.closes) {
            view.answers = {Answer::No};
            EXPECT_TRUE(c.CloseMainWindow());
        }
    }
    view.messages.clear();
    EXPECT_TRUE(c.CloseMainWindow());  // nothing modified: no question
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(ControllerTest, SettingsCommandLogsTheVerdict) {
    struct Case {
        std::string entered;
        bool ok;
        const char* log;
        bool lockedAfter;
    };
    const Case cases[] = {
        {"", true, "=>操作口令正确，测点编辑已解锁。\r\n", false},
        {"x", true, "=>操作口令不正确，请重新输入！\r\n", false},
        {"", true, "=>操作口令正确，测点编辑已重新锁定。\r\n", true},
        {"", false, "", true},
    };
    for (const Case& k : cases) {
        view.log.clear();
        c.ClearLog();
        view.settingsScript = [&](settings::SystemSettingsSession& s) {
            return k.ok ? s.Confirm(k.entered, true) : s.Cancel();
        };
        c.SystemSettings();
        EXPECT_EQ(view.log, k.log) << k.entered;
        EXPECT_EQ(c.Access().pointEditingLocked, k.lockedAfter);
    }
}

TEST_F(ControllerTest, GridEditingFollowsTheLock) {
    OpenThree();
    EXPECT_FALSE(view.grid.StartEdit(1, 1, {}));
    // Typed into while locked: the log says how to unlock, once however much is typed, and
    // nothing changes.
    c.ClearLog();
    view.grid.SetFocusCell(1, 1);
    for (const char* key : {"1", "2", "0"})
        view.grid.KeyPress(grid::KeyEvent::Character(key));
    view.grid.KeyPress(grid::KeyEvent::Of(grid::Key::Enter));
    EXPECT_EQ(view.log, "=>测点编辑已锁定：请在“系统设置”中输入操作口令解锁后再修改测点。\r\n");
    EXPECT_FALSE(view.grid.IsEditing());
    EXPECT_EQ(view.grid.GetItemText(1, 1), "100");
    view.settingsScript = [](settings::SystemSettingsSession& s) { return s.Confirm("", true); };
    c.SystemSettings();
    EXPECT_TRUE(view.grid.StartEdit(1, 1, {}));
    view.grid.EndEdit(grid::KeyEvent::Of(grid::Key::Escape));
}

}  // namespace
}  // namespace plakon::test

namespace plakon::test {
namespace {

// A finished download becomes the open data: its file is the working copy and the data file,
// and its index reaches every component.
TEST_F(ControllerTest, ADownloadedFileIsShownThroughTheIndexItHandsOver) {
    std::vector<Component> parts(2);
    parts[0].record.SetName("一");
    parts[0].values = {100, 90};
    parts[1].record.SetName("二");
    parts[1].record.SetRequirement({100, 5, 5});
    parts[1].values = {101, 102, 103};
    auto dest = dir / "dl.TKY";
    ASSERT_TRUE(
        datafile::WriteDataFile(dest, parts, c.Report(), datafile::DerivedFields::RecomputeAll)
            .Ok());
    c.EnableButtons(false);
    for (int id = 0; id < app::kCommandCount; ++id)
        EXPECT_FALSE(view.buttons[app::Command(id)]);
    ASSERT_TRUE(c.AdoptDownload({dest, parts}));
    c.EnableButtons(true);

    EXPECT_EQ(view.caption,
              "TM-60系列vadazaduzirira" + std::string("V2.10") + " - " + dest.string());
    EXPECT_EQ(c.CurrentDataFile(), dest.string());
    EXPECT_EQ(ReadAll(files.WorkingCopy()), ReadAll(dest));
    EXPECT_EQ(c.DataPositionIndex(), datafile::DataPositions(parts));
    EXPECT_TRUE(c.Flags().dataLoaded);
    EXPECT_EQ(Field(app::Field::Name), "一");
    EXPECT_TRUE(view.rows[0].selected);
    c.ShowComponent(1);
    EXPECT_EQ(Field(app::Field::Name), "二");
    EXPECT_EQ(Field(app::Field::PassRate), "100.0%");
    EXPECT_EQ(view.RowTexts(1), (std::vector<std::string>{"2", "二", "3", "100.0%"}));
    // A later download that fails leaves the commands on the open data as they were.
    c.EnableButtons(false);
    c.ResetButtons();
    EXPECT_TRUE(view.buttons[app::Command::Report]);
    EXPECT_TRUE(view.buttons[app::Command::Save]);
}

}  // namespace
}  // namespace plakon::test
