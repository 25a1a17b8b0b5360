#include <gtest/gtest.h>

#include "app/ControllerFixture.h"

namespace plakon::test {
namespace {

using app::Answer;
namespace fs = std::filesystem;

const char* kBatchQuestion =
    "是否同时修改打勾和选中的构件的值，\n点 '是' 同时修改打勾和选中的构件的值，\n点 '否' "
    "只修改选中构件的值？";

std::vector<Part> ThreeToImport() {
    return {{"X", 50, 2, 2, {50, 60}}, {"Y", 70, 1, 1, {70}}, {"Z", 80, 0, 0, {1, 2, 3}}};
}

TEST_F(ControllerTest, ImportOf3Into2AppendsRowsAndComponents) {
    Open(Write("two.TKD", MakeDataFile({{"A", 100, 10, 5, {100, 101, 94, 120}},
                                        {"B", 100, 5, 4, {100, 102, 100}}})));
    auto source = Write("three.TKD", MakeDataFile(ThreeToImport()));
    view.fileAnswers = {source.string()};
    c.ImportDataFile();

    ASSERT_EQ(view.rows.size(), 5u);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(view.rows[r].texts.number, std::to_string(r + 1));
    EXPECT_EQ(view.RowTexts(2), (std::vector<std::string>{"3", "X", "2", "50.0%"}));
    EXPECT_EQ(view.RowTexts(4), (std::vector<std::string>{"5", "Z", "3", "0.0%"}));
    FileView w = Working();
    ASSERT_EQ(w.Count(), 5);
    EXPECT_EQ(w.Name(2), "X");
    EXPECT_EQ(w.Position(2), 14);  // where the second component's values end
    EXPECT_EQ(w.Values(4), (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(w.Design(3), 70);       // each keeps its own requirement
    EXPECT_EQ(w.Field16(3, 64), 77);  // and its largest deviations
    EXPECT_EQ(w.Field16(4, 40), 2);   // average computed
    EXPECT_EQ(view.log,
              "=>打开文件成功；共2个构件。\r\n=>正在导入构件：当前第3个\r\n=>构件导入成功。\r\n");
    EXPECT_TRUE(c.Flags().modified);
    EXPECT_FALSE(fs::exists(files.ScratchCopy()));
    // The shown component stays; an imported one shows on a click, found through the index.
    EXPECT_EQ(Field(app::Field::Name), "A");
    c.ShowComponent(4);
    EXPECT_EQ(Field(app::Field::Name), "Z");
    EXPECT_EQ(view.grid.GetItemText(3, 1), "3");
}

TEST_F(ControllerTest, ImportConvertsAnOldSourceInPlace) {
    OpenThree();
    auto source = Write("old.TKD", MakeOldFile({{"OLD", 100, 10, -5, {100, 90}}}));
    view.fileAnswers = {source.string()};
    c.ImportDataFile();
    EXPECT_EQ(File(source).Count(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(File(source).b.data()), 4), "V3.0");
    EXPECT_EQ(view.RowTexts(3), (std::vector<std::string>{"4", "OLD", "2", "50.0%"}));
    EXPECT_EQ(Working().Count(), 4);
    EXPECT_EQ(Working().Values(1), (std::vector<int16_t>{100, 102, 100}));
}

TEST_F(ControllerTest, ImportFailuresAndCancelLeaveOnlyTheModifiedFlag) {
    OpenThree();
    auto before = Working();
    view.fileAnswers = {std::nullopt};
    c.ImportDataFile();
    EXPECT_TRUE(c.Flags().modified);
    EXPECT_TRUE(view.messages.empty());

    auto bad = Write("bad.TKD", ByteWriter().Text(0, "ABCD").Resize(800));
    view.fileAnswers = {bad.string()};
    c.ImportDataFile();
    EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{"文件读取错误！"});
    EXPECT_EQ(view.rows.size(), 3u);
    EXPECT_EQ(Working().b, before.b);

    // So the close asks.
    view.answers = {Answer::No};
    EXPECT_TRUE(c.CloseMainWindow());
    EXPECT_EQ(view.messages.back().text, "当前构件发生了变化，是否保存?");
}

TEST_F(ControllerTest, ImportBeforeAnyOpenStartsFromAnEmptyWorkingCopyAndSaveAsksForAName) {
    // What an earlier run left behind is gone after the start.
    WriteAll(files.WorkingCopy(), MakeDataFile({{"STALE", 1, 1, 1, {1}}}).Bytes());
    c.Initialise();
    // A file the instrument's USB download saved: the dialog shows *.TKY next to *.TKD.
    auto source = Write("src.TKY", MakeDataFile(ThreeToImport()));
    view.fileAnswers = {source.string()};
    c.ImportDataFile();
    EXPECT_EQ(view.fileDialogs[0].filter, "数据文件 (*.TKD;*.TKY)|*.TKD;*.TKY||");
    EXPECT_EQ(Working().Count(), 3);
    EXPECT_EQ(Working().Name(0), "X");
    // Imported data is the open data: its first component shows and takes a requirement.
    EXPECT_EQ(Field(app::Field::Name), "X");
    EXPECT_TRUE(view.buttons[app::Command::PrintPreview]);
    view.fields[app::Field::Design] = "55";
    c.FieldFocusLost(app::Field::Design);
    EXPECT_EQ(Working().Design(0), 55);
    EXPECT_EQ(Working().Design(1), 70);

    view.fileAnswers = {(dir / "saved.TKD").string()};
    c.SaveDataFile();
    ASSERT_EQ(view.fileDialogs.size(), 2u);
    EXPECT_TRUE(view.fileDialogs[1].save);
    EXPECT_EQ(view.fileDialogs[1].filter, "数据文件 (*.TKD)|*.TKD||");  // saved as *.TKD
    EXPECT_EQ(ReadAll(dir / "saved.TKD"), Working().b);
    EXPECT_EQ(c.CurrentDataFile(), (dir / "saved.TKD").string());
    EXPECT_TRUE(view.log.ends_with("=>数据文件保存成功！\r\n"));
    EXPECT_FALSE(c.Flags().modified);
}

TEST_F(ControllerTest, SavingImportedDataCancelledInTheDialogSavesNothing) {
    view.fileAnswers = {Write("src.TKD", MakeDataFile(ThreeToImport())).string()};
    c.ImportDataFile();
    auto log = view.log;
    view.fileAnswers = {std::nullopt};
    c.SaveDataFile();
    EXPECT_EQ(view.log, log);
    EXPECT_TRUE(c.Flags().modified);
    view.answers = {Answer::Yes};
    view.fileAnswers = {std::nullopt};
    EXPECT_FALSE(c.CloseMainWindow());
}

TEST_F(ControllerTest, DesignValue1500IsStoredAndShownAs1000) {
    OpenThree();
    view.fields[app::Field::Design] = "1500";
    c.FieldFocusLost(app::Field::Design);
    EXPECT_TRUE(view.messages.empty());  // nothing ticked, one row selected: no question
    FileView w = Working();
    EXPECT_EQ(w.Design(0), 1000);
    // Every derived field is rewritten with the requirement, so a save never carries the
    // rates or deviations of the old one: points 100, 101, 94 and 120 are all below 995 now.
    EXPECT_FLOAT_EQ(w.PassRate(0), 0.0f);
    EXPECT_FLOAT_EQ(GetF32(w.b, w.Record(0) + 76), 100.0f);
    EXPECT_EQ(w.Field16(0, 64), 120 - 1000);
    EXPECT_EQ(w.Field16(0, 66), 94 - 1000);
    EXPECT_EQ(Field(app::Field::Design), "1000");
    EXPECT_EQ(Field(app::Field::PassRate), "0.0%");
    EXPECT_EQ(Field(app::Field::BelowRate), "100.0%");
    EXPECT_EQ(view.grid.GetItemText(1, 4), "×");
    EXPECT_TRUE(c.Flags().modified);
    // Leaving the field again without a change does nothing more.
    auto after = Working();
    view.chartRedraws = 0;
    c.FieldFocusLost(app::Field::Design);
    EXPECT_EQ(Working().b, after.b);
    EXPECT_EQ(view.chartRedraws, 0);
}

// Leaving a field commits it only when its text differs from what is stored: unchanged, nothing
// is written; changed, the component takes it.
TEST_F(ControllerTest, LeavingAFieldUnchangedDoesNothing) {
    OpenThree();
    auto before = Working();
    for (app::Field id : {app::Field::Design, app::Field::Positive, app::Field::Negative}) {
        c.FieldFocusLost(id);
    }
    EXPECT_EQ(Working().b, before.b);
    EXPECT_FALSE(c.Flags().modified);

    const std::pair<app::Field, const char*> changes[] = {
        {app::Field::Design, "150"}, {app::Field::Positive, "12"}, {app::Field::Negative, "7"}};
    for (const auto& [id, text] : changes) {
        SCOPED_TRACE(text);
        before = Working();
        view.fields[id] = text;
        c.FieldFocusLost(id);
        EXPECT_NE(Working().b, before.b);
        EXPECT_EQ(Field(id), text);
        EXPECT_TRUE(c.Flags().modified);
    }
    EXPECT_EQ(Working().Design(0), 150);
}

// Rows 2 and 4 ticked, row 1 selected: Yes writes into 1, 2 and 4, No only into the current.
// A new name is the shown component's alone and asks nothing; the deviation asks, naming the
// requirement the ticked rows would take, with 否 for Enter.
TEST_F(ControllerTest, TickedAndSelectedRowsWithYesAndNo) {
    for (Answer answer : {Answer::Yes, Answer::No}) {
        SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
        Open(Write("four.TKD", MakeDataFile({{"A", 100, 10, 5, {100}},
                                             {"B", 110, 10, 5, {110}},
                                             {"C", 120, 10, 5, {120}},
                                             {"D", 130, 10, 5, {130}}})));
        view.messages.clear();
        c.TickRow(1, true);
        c.TickRow(3, true);
        view.fields[app::Field::Name] = "新名";
        c.FieldFocusLost(app::Field::Name);
        EXPECT_TRUE(view.messages.empty());
        view.fields[app::Field::Positive] = "7";
        view.answers = {answer};
        c.FieldFocusLost(app::Field::Positive);

        ASSERT_EQ(view.messages.size(), 1u);
        const app::MessageBoxSpec& m = view.messages[0];
        EXPECT_EQ(m.text, std::string(kBatchQuestion) +
                              "\n\n点 '是' 时打勾的构件将取：设计值100mm，允许正偏差7mm，"
                              "允许负偏差5mm（构件名不变）。");
        EXPECT_EQ(m.title, "提示");
        EXPECT_EQ(m.buttons, app::Buttons::YesNo);
        EXPECT_EQ(m.icon, app::Icon::Question);
        EXPECT_EQ(m.defaultButton, 1);
        const bool yes = answer == Answer::Yes;
        const bool changed[] = {true, yes, false, yes};
        const char* names[] = {"A", "B", "C", "D"};
        const uint16_t designs[] = {100, 110, 120, 130};
        FileView w = Working();
        for (int i = 0; i < 4; ++i) {
            // Only the shown component takes the name; ticked ones keep theirs.
            EXPECT_EQ(w.Name(i), i == 0 ? "新名" : names[i]) << i;
            EXPECT_EQ(view.rows[i].texts.name, i == 0 ? "新名" : names[i]) << i;
            EXPECT_EQ(w.Field16(i, 60), changed[i] ? 7 : 10) << i;
            EXPECT_EQ(w.Design(i), changed[i] ? 100 : designs[i]) << i;  // the field said 100
            // A changed requirement rewrites the rates: D's one point of 130 fails 100 + 7.
            EXPECT_FLOAT_EQ(w.PassRate(i), changed[i] && i >= 1 ? 0.0f : 100.0f) << i;
        }
        EXPECT_EQ(c.Current().index, 0);
        EXPECT_EQ(Field(app::Field::Name), "新名");
        EXPECT_EQ(Field(app::Field::Design), "100");
        c.SaveDataFile();
    }
}

// Passing through the fields with rows ticked changes nothing and asks nothing: leaving the
// name unchanged (Tab), Enter in a value field unchanged, a refused over-long name. Closing
// then has nothing to save.
TEST_F(ControllerTest, PassingThroughTheFieldsChangesNothing) {
    OpenThree();
    c.TickRow(2, true);
    view.messages.clear();
    const auto before = Working();
    c.FieldFocusLost(app::Field::Name);
    c.EnterInField(app::Field::Design);
    view.fields[app::Field::Name] = "一二三四五六七八九十一二三四五六七八九十";
    c.EnterInField(app::Field::Name);
    EXPECT_EQ(view.MessageTexts(),
              std::vector<std::string>{"构件名不能超过39个字节（19个汉字），请重新输入！"});
    c.EnterInField(app::Field::Name);
    EXPECT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(Working().b, before.b);
    EXPECT_FALSE(c.Flags().modified);
    EXPECT_TRUE(c.CloseMainWindow());  // an unscripted save question would fail the test
    EXPECT_EQ(view.messages.size(), 1u);
}

TEST_F(ControllerTest, ANameChangeShowsInTheListAtOnce) {
    OpenThree();
    view.fields[app::Field::Name] = "一层楼板";
    c.FieldFocusLost(app::Field::Name);
    EXPECT_EQ(view.rows[0].texts.name, "一层楼板");
    EXPECT_EQ(Working().Name(0), "一层楼板");
}

TEST_F(ControllerTest, ANameLongerThanItsFieldIsRefused) {
    OpenThree();
    auto before = Working();
    view.fields[app::Field::Name] = "一二三四五六七八九十一二三四五六七八九十";  // 20 characters
    c.FieldFocusLost(app::Field::Name);
    EXPECT_EQ(view.MessageTexts(),
              std::vector<std::string>{"构件名不能超过39个字节（19个汉字），请重新输入！"});
    EXPECT_EQ(Working().b, before.b);
    EXPECT_EQ(Field(app::Field::Name), "A");
    // Nineteen fit.
    view.fields[app::Field::Name] = "一二三四五六七八九十一二三四五六七八九";
    c.FieldFocusLost(app::Field::Name);
    EXPECT_EQ(Working().Name(0), "一二三四五六七八九十一二三四五六七八九");
}

TEST_F(ControllerTest, BeforeAnyDataLeavingTheFieldsTouchesNoFile) {
    auto before = Working();
    view.fields[app::Field::Name] = "x";
    view.fields[app::Field::Design] = "0120";
    view.fields[app::Field::Positive] = "3";
    view.fields[app::Field::Negative] = "4";
    for (app::Field id :
         {app::Field::Name, app::Field::Design, app::Field::Positive, app::Field::Negative})
        c.FieldFocusLost(id);
    EXPECT_EQ(Working().b, before.b);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(c.Flags().modified);
    EXPECT_EQ(Field(app::Field::Design), "120");  // shown again from its value
}

TEST_F(ControllerTest, BatchChangeWithoutWorkingCopyOnlyTellsSo) {
    OpenThree();
    fs::remove(files.WorkingCopy());
    view.fields[app::Field::Positive] = "3";
    c.FieldFocusLost(app::Field::Positive);
    EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{"读临时文件失败！"});
    EXPECT_FALSE(fs::exists(files.WorkingCopy()));
}

// Enter moves the focus to the list, which commits the field exactly once whether or not the
// window reports that focus loss itself.
TEST_F(ControllerTest, EnterCommitsTheFieldOnce) {
    for (bool windowReports : {false, true}) {
        SCOPED_TRACE(windowReports);
        OpenThree();
        view.messages.clear();
        c.TickRow(2, true);
        view.onFocusList = nullptr;
        if (windowReports)
            view.onFocusList = [&] { c.FieldFocusLost(app::Field::Negative); };
        view.fields[app::Field::Negative] = windowReports ? "8" : "9";
        view.answers = {Answer::Yes};
        c.EnterInField(app::Field::Negative);
        view.onFocusList = nullptr;
        EXPECT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(Working().Field16(2, 62), windowReports ? 8 : 9);
        EXPECT_TRUE(c.Flags().modified);
        c.SaveDataFile();
    }
}

TEST_F(ControllerTest, EnterAfterAPointEditClearsTheFlagAndKeepsTheData) {
    OpenThree();
    c.ChangePointValue(2, 1, "33");
    ASSERT_TRUE(c.Flags().pointEdit);
    auto before = Working();
    c.EnterInField(app::Field::Name);
    EXPECT_FALSE(c.Flags().pointEdit);
    EXPECT_EQ(Working().b, before.b);
    EXPECT_EQ(view.grid.GetItemText(2, 1), "33");
}

// The shown component comes after the ticked ones: a batch change with 是 gives every one of
// them the deviation and leaves every name where it was.
TEST_F(ControllerTest, ABatchChangeNeverHandsOnANameFromATickedRow) {
    Open(Write("slabs.TKD", MakeDataFile({{"1层楼板1", 120, 8, 5, {120}},
                                          {"1层楼板2", 120, 8, 5, {121}},
                                          {"1层楼板3", 120, 8, 5, {119}},
                                          {"2层楼板1", 120, 8, 5, {118}},
                                          {"2层楼板2", 120, 8, 5, {117}}})));
    for (int row : {1, 2, 3}) {
        c.TickRow(row, true);
        c.ShowComponent(row);
    }
    view.fields[app::Field::Negative] = "6";
    view.answers = {Answer::Yes};
    c.EnterInField(app::Field::Negative);
    c.SaveDataFile();
    FileView saved = File(dir / "slabs.TKD");
    const char* names[] = {"1层楼板1", "1层楼板2", "1层楼板3", "2层楼板1", "2层楼板2"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(saved.Name(i), names[i]) << i;
        EXPECT_EQ(saved.Field16(i, 62), i >= 1 && i <= 3 ? 6 : 5) << i;
    }
    EXPECT_EQ(Field(app::Field::Name), "2层楼板1");
}

}  // namespace
}  // namespace plakon::test
