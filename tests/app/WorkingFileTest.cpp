#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/ControllerFixture.h"
#include "grid/PointGrid.h"
#include "support/OtherUser.h"

namespace plakon::test {
namespace {

using app::Answer;
namespace fs = std::filesystem;

const char* kAskSave = "当前构件发生了变化，是否保存?";

TEST_F(ControllerTest, OpenFillsListShowsFirstComponentAndRebuildsBothFiles) {
    auto path = OpenThree();
    ASSERT_EQ(view.fileDialogs.size(), 1u);
    EXPECT_FALSE(view.fileDialogs[0].save);
    // The instrument's USB downloads (*.TKY) are data files too.
    EXPECT_EQ(view.fileDialogs[0].filter, "数据文件 (*.TKD;*.TKY)|*.TKD;*.TKY||");
    EXPECT_TRUE(view.messages.empty());

    ASSERT_EQ(view.rows.size(), 3u);
    EXPECT_EQ(view.RowTexts(0), (std::vector<std::string>{"1", "A", "4", "50.0%"}));
    EXPECT_EQ(view.RowTexts(1), (std::vector<std::string>{"2", "楼板二", "3", "100.0%"}));
    EXPECT_EQ(view.RowTexts(2), (std::vector<std::string>{"3", "C", "5", "80.0%"}));
    EXPECT_TRUE(view.rows[0].selected);

    const std::pair<app::Field, const char*> shown[] = {
        {app::Field::Name, "A"},
        {app::Field::Design, "100"},
        {app::Field::Positive, "10"},
        {app::Field::Negative, "5"},
        {app::Field::Average, "103"},
        {app::Field::Maximum, "120"},
        {app::Field::Minimum, "94"},
        {app::Field::LargestPositive, "20"},
        {app::Field::LargestNegative, "-6"},
        {app::Field::PointCount, "4"},
        {app::Field::PassRate, "50.0%"},
        {app::Field::AboveRate, "25.0%"},
        {app::Field::BelowRate, "25.0%"},
    };
    for (auto [id, text] : shown)
        EXPECT_EQ(Field(id), text) << int(id);
    EXPECT_EQ(view.grid.RowCount(), 5);
    EXPECT_EQ(view.grid.GetItemText(3, 1), "94");
    EXPECT_EQ(view.grid.GetItemText(3, 4), "×");

    EXPECT_EQ(view.caption, "TM-60系列vadazaduziriraV2.10 - " + path.string());
    EXPECT_EQ(view.log, "=>打开文件成功；共3个构件。\r\n");
    EXPECT_TRUE(view.buttons[app::Command::Report]);
    EXPECT_TRUE(view.buttons[app::Command::PrintPreview]);
    EXPECT_TRUE(c.Flags().dataLoaded);
    EXPECT_FALSE(c.Flags().modified);
    EXPECT_EQ(c.CurrentDataFile(), path.string());

    // The working copy holds fresh averages, extremes and rates but the file's own largest
    // deviations, and the user's file has been rewritten to the same bytes.
    FileView w = Working();
    EXPECT_EQ(w.b, ReadAll(path));
    EXPECT_EQ(w.Count(), 3);
    EXPECT_EQ(w.Field16(0, 40), 103);
    EXPECT_EQ(w.Field16(0, 42), 94);
    EXPECT_EQ(w.Field16(0, 44), 120);
    EXPECT_EQ(w.Field16(0, 64), 77);
    EXPECT_EQ(w.Field16(0, 66), -77);
    EXPECT_FLOAT_EQ(w.PassRate(2), 80.0f);
    EXPECT_EQ(w.Position(2), 14);
    EXPECT_EQ(c.DataPositionIndex(), (std::vector<int64_t>{1312, 1320, 1326}));
}

TEST_F(ControllerTest, OpenThenSaveWithoutChangeLeavesTheFileAlone) {
    auto path = OpenThree();
    auto bytes = ReadAll(path);
    auto time = fs::last_write_time(path);
    c.SaveDataFile();
    EXPECT_EQ(view.log, "=>打开文件成功；共3个构件。\r\n=>数据文件没有修改，不需要保存！\r\n");
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(fs::last_write_time(path), time);
}

// A data file reached through a symbolic link (a shortcut to the project folder, say): open,
// an edit and a save rewrite the file the link names; the link stays a link.
TEST_F(ControllerTest, OpenAndSaveThroughASymbolicLinkKeepTheLink) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows that a test user lacks";
#else
    fs::create_directory(dir / "project");
    const fs::path real = dir / "project" / "slab.TKD";
    WriteAll(real, MakeDataFile({{"A", 100, 10, 5, {100, 101}}}).Bytes());
    chmod(real.c_str(), 0640);
    fs::create_symlink("project/slab.TKD", dir / "slab.TKD");
    Open(dir / "slab.TKD");
    c.Access().pointEditingLocked = false;
    c.ChangePointValue(1, 1, "90");
    c.SaveDataFile();

    EXPECT_TRUE(fs::is_symlink(dir / "slab.TKD"));
    EXPECT_EQ(File(real).Values(0), (std::vector<int16_t>{90, 101}));
    EXPECT_EQ(ReadAll(real), Working().b);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "project"), {}), 1);
#endif
}

// A file in a folder this user may only read: the warning names the file and says why in
// Chinese, and 保存 offers the save dialog instead of failing against the same folder again.
TEST(ReadOnlyFolder, TheWarningIsChineseAndSaveAsksForAName) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork, setuid and POSIX folder permissions";
#else
    if (!CanBecomeOtherUsers()) {
        GTEST_SKIP() << "needs root to act as a user who may not add files to the folder";
    }
    TempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const fs::path shared = dir / "只读";
    fs::create_directory(shared);
    WriteAll(shared / "slab.TKD", MakeDataFile({{"A", 100, 10, 5, {100, 101}}}).Bytes());
    chmod(shared.c_str(), 0555);
    const fs::path home = dir / "home";
    fs::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), kAlice, kAlice), 0);
    const auto outcome = RunAs({kAlice, kAlice, {}}, [&] {
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        ScriptedView view;
        app::MainController c{view, ProgramFiles::InOneFolder(home)};
        c.Initialise();
        view.fileAnswers.push_back((shared / "slab.TKD").string());
        c.OpenDataFile();
        std::string told = view.MessageTexts().empty() ? "" : view.MessageTexts().back();
        c.Access().pointEditingLocked = false;
        c.ChangePointValue(1, 1, "90");
        view.fileAnswers.push_back((home / "copy.TKD").string());
        c.SaveDataFile();
        const bool asked = view.fileDialogs.size() == 2 && view.fileDialogs[1].save;
        const bool saved =
            FileView{ReadAll(home / "copy.TKD")}.Values(0) == std::vector<int16_t>{90, 101};
        return told + "|" + (asked ? "asked" : "not asked") + "|" + (saved ? "saved" : "lost");
    });
    ASSERT_TRUE(outcome.becameUser);
    EXPECT_EQ(outcome.answer, "数据文件回写失败，原文件未改动！\n" +
                                  (shared / "slab.TKD").string() + "：没有访问权限|asked|saved");
#endif
}

// 否 to the save question lets the changes go only once the other file is open: a cancelled
// dialog or a file that cannot be opened leaves them on the screen and still to be saved.
TEST_F(ControllerTest, ChangesAnsweredNoStayModifiedUntilAnotherFileOpens) {
    const auto path = OpenThree();
    c.Access().pointEditingLocked = false;
    c.ChangePointValue(1, 1, "90");
    const auto other = Write("other.TKD", MakeDataFile({{"B", 100, 10, 5, {99}}}));
    struct Try {
        const char* what;
        std::optional<std::string> file;
        bool opened;
    };
    for (const Try& t : {Try{"a file that cannot be read", (dir / "missing.TKD").string(), false},
                         Try{"a cancelled dialog", std::nullopt, false},
                         Try{"the other file", other.string(), true}}) {
        SCOPED_TRACE(t.what);
        view.messages.clear();
        view.answers = {Answer::No};
        view.fileAnswers.push_back(t.file);
        c.OpenDataFile();
        ASSERT_FALSE(view.messages.empty());
        EXPECT_EQ(view.messages.front().text, kAskSave);
        EXPECT_EQ(c.Flags().modified, !t.opened);
        EXPECT_EQ(c.CurrentDataFile(), t.opened ? other.string() : path.string());
        EXPECT_EQ(view.grid.GetItemText(1, 1), t.opened ? "99" : "90");
    }
    EXPECT_EQ(File(path).Values(0), (std::vector<int16_t>{100, 101, 94, 120}));
}

// A file named on the command line opens as the dialog's choice would, relative names
// included; one that cannot be read gives the usual message.
TEST_F(ControllerTest, AFileNamedOnTheCommandLineOpensWithoutTheDialog) {
    Write("slab.TKD", MakeDataFile({{"A", 100, 10, 5, {100, 101}}, {"B", 100, 10, 5, {99}}}));
    const auto previous = fs::current_path();
    fs::current_path(dir.Path());
    c.OpenDataFile(std::string("slab.TKD"));
    fs::current_path(previous);
    EXPECT_TRUE(view.fileDialogs.empty());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(c.CurrentDataFile(), (dir / "slab.TKD").string());
    EXPECT_EQ(view.log, "=>打开文件成功；共2个构件。\r\n");

    c.OpenDataFile((dir / "missing.TKD").string());
    EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{"文件读取错误！"});
    EXPECT_EQ(view.rows.size(), 2u);
}

// A component without points shows no average or extremes, never the previous one's.
TEST_F(ControllerTest, AComponentWithoutPointsShowsZeros) {
    Open(Write("two.TKD", MakeDataFile({{"A", 100, 10, 5, {100, 120}}, {"B", 100, 10, 5, {}}})));
    EXPECT_EQ(Field(app::Field::Average), "110");
    c.ShowComponent(1);
    for (app::Field id :
         {app::Field::Average, app::Field::Maximum, app::Field::Minimum, app::Field::PointCount})
        EXPECT_EQ(Field(id), "0") << int(id);
    EXPECT_EQ(Field(app::Field::PassRate), "0.0%");
}

TEST_F(ControllerTest, OpeningAnOldFileRewritesItAsCurrentFormat) {
    auto path = Write("old.TKD",
                      MakeOldFile({{"OLD", 100, 10, -5, {100, 90}}, {"SECOND", 50, 1, 1, {50}}}));
    Open(path);
    auto bytes = ReadAll(path);
    ASSERT_GE(bytes.size(), 5u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), std::string("V3.0\0", 5));
    EXPECT_EQ(view.RowTexts(0), (std::vector<std::string>{"1", "OLD", "2", "50.0%"}));
    EXPECT_EQ(view.RowTexts(1), (std::vector<std::string>{"2", "SECOND", "1", "100.0%"}));
    FileView f = File(path);
    EXPECT_EQ(f.Values(0), (std::vector<int16_t>{100, 90}));
    EXPECT_EQ(f.Field16(0, 62), -5);
    EXPECT_EQ(Working().b, bytes);
    EXPECT_EQ(view.log, "=>打开文件成功；共2个构件。\r\n");
}

// A file that cannot be taken (unknown marker, missing, damaged before its first component)
// leaves the data open before as it was: the list, the fields, the working copy, the file that
// a save writes to and the caption.
TEST_F(ControllerTest, AFileThatCannotBeReadLeavesTheOpenDataAsItWas) {
    auto unknown = Write("bad.TKD", ByteWriter().Text(0, "V3.1").Resize(800));
    ByteWriter none = MakeDataFile({{"A", 100, 10, 5, {100, 101}}});
    none.U16(1024 + 46, 0xFFFF);  // the only record claims more points than the file holds
    auto damaged = Write("none.TKD", none);
    // A header alone, whose count is a stray number.
    auto headerOnly = Write("header.TKD", MakeDataFile({}).I32(5, 1651663207));
    struct Case {
        fs::path path;
        const char* message;
    };
    for (const Case& k :
         {Case{unknown, "文件读取错误！"}, Case{dir / "missing.TKD", "文件读取错误！"},
          Case{damaged, "文件已损坏，其中没有可以读出的构件！\n原文件未改动。"},
          Case{headerOnly, "文件已损坏，其中没有可以读出的构件！\n原文件未改动。"}}) {
        SCOPED_TRACE(k.path.string());
        auto open = OpenThree();
        c.ShowComponent(1);
        const auto working = Working().b;
        const auto caption = view.caption;
        const auto log = view.log;
        view.messages.clear();
        Open(k.path);
        EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{k.message});
        EXPECT_EQ(view.messages[0].title, "提示");
        EXPECT_EQ(view.rows.size(), 3u);
        EXPECT_EQ(view.selectionMark, 1);
        EXPECT_EQ(Working().b, working);
        EXPECT_EQ(c.CurrentDataFile(), open.string());
        EXPECT_EQ(Field(app::Field::Name), "楼板二");
        EXPECT_EQ(view.caption, caption);
        EXPECT_EQ(view.log, log) << "no claim of an open file";
        EXPECT_TRUE(view.buttons[app::Command::PrintPreview]);
    }
    EXPECT_EQ(ReadAll(unknown).size(), 800u);
}

// A changed point, then an open of another file: the save question and its three answers.
TEST_F(ControllerTest, SavePromptBeforeOpen) {
    struct Case {
        Answer answer;
        bool savedFirst;
        bool openedSecond;
    };
    for (Case k : {Case{Answer::Yes, true, true}, Case{Answer::No, false, true},
                   Case{Answer::Cancel, false, false}}) {
        SCOPED_TRACE(int(k.answer));
        auto first = OpenThree();
        auto second = Write("second.TKD", MakeDataFile({{"S", 10, 1, 1, {10}}}));
        c.ChangePointValue(1, 1, "99");
        ASSERT_TRUE(c.Flags().modified);
        view.messages.clear();
        view.fileDialogs.clear();
        view.answers = {k.answer};
        if (k.answer != Answer::Cancel)
            view.fileAnswers = {second.string()};
        c.OpenDataFile();

        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].text, kAskSave);
        EXPECT_EQ(view.messages[0].title, "提示");
        EXPECT_EQ(view.messages[0].buttons, app::Buttons::YesNoCancel);
        EXPECT_EQ(view.messages[0].icon, app::Icon::Question);
        EXPECT_EQ(view.messages[0].defaultButton, 1);
        EXPECT_EQ(File(first).Values(0)[0], k.savedFirst ? 99 : 100);
        EXPECT_EQ(view.fileDialogs.size(), k.openedSecond ? 1u : 0u);
        EXPECT_EQ(view.rows.size(), k.openedSecond ? 1u : 3u);
        EXPECT_EQ(c.Flags().modified, !k.openedSecond);
    }
}

TEST_F(ControllerTest, GridEditOfPoint3To95Point4StoresAndShows95) {
    OpenThree();
    c.ShowComponent(1);
    c.Access().pointEditingLocked = false;
    ASSERT_TRUE(view.grid.StartEdit(3, 1, {}));
    view.grid.SetEditText("95");
    view.grid.EndEdit(grid::KeyEvent::Of(grid::Key::Enter));

    EXPECT_EQ(view.grid.GetItemText(3, 1), "95");
    FileView w = Working();
    EXPECT_EQ(w.Values(1), (std::vector<int16_t>{100, 102, 95}));
    EXPECT_EQ(w.Field16(1, 42), 95);   // minimum written back
    EXPECT_EQ(w.Field16(1, 44), 102);  // maximum
    EXPECT_EQ(w.Field16(1, 40), 99);   // the average and the rates follow the points
    EXPECT_FLOAT_EQ(w.PassRate(1), 200.0f / 3);
    EXPECT_EQ(w.Field16(1, 66), -5);                  // largest negative deviation
    EXPECT_EQ(view.rows[1].texts.passRate, "66.7%");  // the list is recounted
    EXPECT_EQ(Field(app::Field::Minimum), "95");
    EXPECT_EQ(Field(app::Field::PassRate), "66.7%");
    EXPECT_TRUE(c.Flags().modified);
    EXPECT_TRUE(c.Flags().pointEdit);

    // Only the thickness column counts.
    auto after = Working();
    c.ChangePointValue(3, 2, "5");
    EXPECT_EQ(Working().b, after.b);
}

// After an edit the grid is filled anew; the user's place in it stays: the same rows in view,
// the edited cell focused.
TEST_F(ControllerTest, AGridEditKeepsTheEditedRowInViewAndFocused) {
    Open(Write("long.TKD", MakeDataFile({{"L", 100, 10, 5, std::vector<int16_t>(300, 100)}})));
    c.Access().pointEditingLocked = false;
    grid::CellGridModel& g = view.grid;
    g.SetScrollPosition(200, 1);
    const int top = g.TopRow();
    ASSERT_GT(top, 100);
    const int row = top + 1;
    g.SetFocusCell(row, 1);
    ASSERT_TRUE(g.StartEdit(row, 1, {}));
    g.SetEditText("97");
    g.EndEdit(grid::KeyEvent::Of(grid::Key::Enter));
    EXPECT_EQ(Working().Values(0)[size_t(row - 1)], 97);
    EXPECT_EQ(g.TopRow(), top);
    EXPECT_EQ(g.FocusCell(), (grid::CellId{row, 1}));
    EXPECT_TRUE(g.IsCellSelected(row, 1));
}

// A thickness is typed as plain digits: exponents, signs and fractions are refused with the
// range message, never read as another number.
TEST_F(ControllerTest, PointValuesArePlainIntegersInTheFieldsRange) {
    OpenThree();
    auto before = Working();
    for (const char* text : {"abc", "", "12abc", "40000", "32768", "-5", "-0", "+7", "1e3",
                             "32767.4", "0x10", "1 2", "nan", "inf"}) {
        SCOPED_TRACE(text);
        view.messages.clear();
        c.ChangePointValue(1, 1, text);
        EXPECT_EQ(view.MessageTexts(),
                  std::vector<std::string>{"测点值必须是0到32767之间的整数，请重新输入！"});
        EXPECT_EQ(view.grid.GetItemText(1, 1), "100");
        EXPECT_EQ(Working().b, before.b);
        EXPECT_FALSE(c.Flags().modified);
    }
    const std::pair<const char*, int16_t> accepted[] = {
        {"32767", 32767}, {" 7 ", 7}, {"0", 0}, {"0120", 120}};
    for (auto [text, value] : accepted) {
        SCOPED_TRACE(text);
        c.ChangePointValue(1, 1, text);
        EXPECT_EQ(Working().Values(0)[0], value);
        EXPECT_EQ(view.grid.GetItemText(1, 1), std::to_string(value));
    }
}

TEST_F(ControllerTest, PointEditWithoutWorkingCopyOnlyTellsSo) {
    OpenThree();
    fs::remove(files.WorkingCopy());
    c.ChangePointValue(1, 1, "5");
    EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{"读临时文件失败！"});
    EXPECT_FALSE(fs::exists(files.WorkingCopy()));
    EXPECT_EQ(view.grid.GetItemText(1, 1), "100");
    EXPECT_FALSE(c.Flags().modified);
}

TEST_F(ControllerTest, AddPointToComponent2Of3MovesComponent3By2Bytes) {
    auto path = OpenThree();
    auto userFile = ReadAll(path);
    c.ShowComponent(1);
    c.AddPoint();

    FileView w = Working();
    ASSERT_EQ(w.Count(), 3);
    EXPECT_EQ(w.Values(1), (std::vector<int16_t>{100, 102, 100, 0}));
    EXPECT_EQ(w.Position(1), 8);
    EXPECT_EQ(w.Position(2), 16);  // was 14
    EXPECT_EQ(w.Values(2), (std::vector<int16_t>{200, 190, 210, 195, 205}));
    // Every record recomputed; only the changed one gets new largest deviations.
    EXPECT_EQ(w.Field16(1, 40), 75);
    EXPECT_EQ(w.Field16(1, 42), 0);
    EXPECT_EQ(w.Field16(1, 66), -100);
    EXPECT_FLOAT_EQ(w.PassRate(1), 75.0f);
    EXPECT_EQ(w.Field16(0, 64), 77);
    EXPECT_EQ(w.Field16(2, 40), 200);

    EXPECT_EQ(view.rows.size(), 3u);
    EXPECT_EQ(view.RowTexts(1), (std::vector<std::string>{"2", "楼板二", "4", "75.0%"}));
    EXPECT_TRUE(view.rows[1].selected);
    EXPECT_EQ(view.grid.RowCount(), 5);
    EXPECT_EQ(view.grid.FocusCell(), (grid::CellId{4, 1}));
    EXPECT_TRUE(view.grid.IsCellSelected(4, 0));
    EXPECT_TRUE(view.grid.IsCellSelected(4, 4));
    EXPECT_TRUE(view.log.ends_with("=>当前成功增加一个测点。\r\n"));
    EXPECT_TRUE(c.Flags().modified);
    EXPECT_FALSE(fs::exists(files.ScratchCopy()));
    EXPECT_EQ(ReadAll(path), userFile);
    EXPECT_EQ(c.DataPositionIndex()[2], 1024 + 3 * 96 + 16);
}

TEST_F(ControllerTest, AddingPoint1025IsRefused) {
    Open(Write("full.TKD", MakeDataFile({{"F", 100, 5, 5, std::vector<int16_t>(1024, 100)}})));
    auto before = Working();
    c.AddPoint();
    EXPECT_EQ(view.MessageTexts(),
              std::vector<std::string>{"每个构件最多1024个测点，不能再增加测点！"});
    EXPECT_EQ(Working().b, before.b);
    EXPECT_FALSE(c.Flags().modified);
}

TEST_F(ControllerTest, DeletingPoint1Of2LeavesTheOtherWithItsStatistics) {
    Open(Write("two.TKD", MakeDataFile({{"D", 100, 5, 5, {90, 101}}})));
    view.grid.SetFocusCell(1, 1);
    ASSERT_EQ(c.CurrentGridRow(), 1);
    c.DeletePoint();
    FileView w = Working();
    EXPECT_EQ(w.Values(0), std::vector<int16_t>{101});
    EXPECT_EQ(w.Field16(0, 40), 101);
    EXPECT_EQ(w.Field16(0, 42), 101);
    EXPECT_EQ(w.Field16(0, 64), 1);
    EXPECT_FLOAT_EQ(w.PassRate(0), 100.0f);
    EXPECT_EQ(Field(app::Field::PointCount), "1");
    EXPECT_TRUE(view.log.ends_with("=>当前成功删除一个测点。\r\n"));
    // The last point is never deleted.
    auto one = Working();
    view.grid.SetFocusCell(1, 1);
    c.DeletePoint();
    EXPECT_EQ(Working().b, one.b);
}

TEST_F(ControllerTest, SaveSelectedWritesTheTickedRowsBackToBack) {
    OpenThree();
    c.TickRow(0, true);
    c.TickRow(2, true);
    view.fileDialogs.clear();
    view.fileAnswers = {(dir / "sel").string()};
    c.SaveSelectedComponents();

    ASSERT_EQ(view.fileDialogs.size(), 1u);
    EXPECT_TRUE(view.fileDialogs[0].save);
    EXPECT_EQ(view.fileDialogs[0].defaultExtension, "TKD");
    FileView out = File(dir / "sel.TKD");
    FileView w = Working();
    ASSERT_EQ(out.Count(), 2);
    EXPECT_EQ(out.Position(0), 0);
    EXPECT_EQ(out.Position(1), 8);
    EXPECT_EQ(out.Values(1), w.Values(2));
    // Everything but the positions copied as the working copy has it.
    for (size_t o = 0; o < 96; ++o) {
        if (o < 52 || o >= 60) {
            EXPECT_EQ(out.b[out.Record(1) + o], w.b[w.Record(2) + o]) << o;
        }
    }
    EXPECT_TRUE(view.log.ends_with("=>数据保存成功。\r\n"));
    EXPECT_FALSE(c.Flags().modified);
    EXPECT_EQ(c.CurrentDataFile(), (dir / "three.TKD").string());
}

TEST_F(ControllerTest, SaveSelectedAsksBeforeReplacingAndCancelWritesNothing) {
    OpenThree();
    auto target = Write("exists.TKD", ByteWriter().Text(0, "keep"));
    auto log = view.log;
    view.fileDialogs.clear();
    view.fileAnswers = {std::nullopt};
    c.SaveSelectedComponents();
    EXPECT_EQ(view.log, log);
    EXPECT_EQ(ReadAll(target).size(), 4u);

    // No asks for another name; the second time Yes replaces. The selected row is saved
    // when nothing is ticked.
    view.fileAnswers = {target.string(), target.string()};
    view.answers = {Answer::No, Answer::Yes};
    c.SaveSelectedComponents();
    ASSERT_EQ(view.messages.size(), 2u);
    for (const auto& m : view.messages) {
        EXPECT_EQ(m.text, target.string() + "已存在。\r\n要替换它吗？");
        EXPECT_EQ(m.title, "提示");
        EXPECT_EQ(m.buttons, app::Buttons::YesNo);
        EXPECT_EQ(m.icon, app::Icon::Information);
    }
    EXPECT_EQ(view.fileDialogs.size(), 3u);
    // After No the dialog comes back with the name typed, not an empty one.
    EXPECT_EQ(view.fileDialogs[1].initialName, "");
    EXPECT_EQ(view.fileDialogs[2].initialName, target.string());
    EXPECT_EQ(File(target).Count(), 1);
    EXPECT_EQ(File(target).Name(0), "A");
}

// Save-selected over the open data file would leave only the chosen components on disk
// while the window counts the data as saved: the file, a link to it and the working copy are
// refused before the overwrite question, and nothing is written.
TEST_F(ControllerTest, SaveSelectedNeverWritesOverTheOpenData) {
    const auto data = OpenThree();
    std::vector<fs::path> targets{data, files.WorkingCopy()};
    std::error_code linkError;  // a link takes a privilege on Windows that a test may lack
    fs::create_symlink(data, dir / "link.TKD", linkError);
    if (!linkError) {
        targets.push_back(dir / "link.TKD");
    }
    c.TickRow(1, true);
    const auto before = ReadAll(data);
    const auto working = ReadAll(files.WorkingCopy());
    const auto log = view.log;
    for (const fs::path& target : targets) {
        SCOPED_TRACE(target.string());
        view.messages.clear();
        view.fileAnswers = {target.string()};
        c.SaveSelectedComponents();
        EXPECT_EQ(view.MessageTexts(),
                  std::vector<std::string>{"输出文件不能是输入文件：" + target.string()});
        EXPECT_EQ(ReadAll(data), before);
        EXPECT_EQ(ReadAll(files.WorkingCopy()), working);
        EXPECT_EQ(view.log, log);
    }
    c.SaveDataFile();
    EXPECT_TRUE(view.log.ends_with("=>数据文件没有修改，不需要保存！\r\n"));
}

TEST_F(ControllerTest, SaveCopiesTheWorkingCopyOverTheDataFile) {
    auto path = OpenThree();
    c.ChangePointValue(2, 1, "55");
    c.SaveDataFile();
    EXPECT_EQ(ReadAll(path), Working().b);
    EXPECT_TRUE(view.log.ends_with("=>数据文件保存成功！\r\n"));
    EXPECT_FALSE(c.Flags().modified);
}

TEST_F(ControllerTest, AFailedSaveIsReportedAndKeepsTheChange) {
    fs::create_directory(dir / "sub");
    auto path = Write("sub/f.TKD", MakeDataFile({{"A", 100, 5, 5, {100}}}));
    Open(path);
    c.ChangePointValue(1, 1, "50");
    fs::remove_all(dir / "sub");
    auto log = view.log;
    c.SaveDataFile();
    // The message says why, after the program's own sentence.
    ASSERT_EQ(view.MessageTexts().size(), 1u);
    EXPECT_TRUE(view.MessageTexts()[0].starts_with("数据文件保存失败，原文件未改动！\n"));
    EXPECT_NE(view.MessageTexts()[0].find((dir / "sub").string()), std::string::npos);
    EXPECT_EQ(view.log, log);
    EXPECT_TRUE(c.Flags().modified);
    // Closing with Yes to the prompt cannot save either, so the window stays open.
    view.answers = {Answer::Yes};
    EXPECT_FALSE(c.CloseMainWindow());
    EXPECT_TRUE(c.Flags().modified);
}

TEST_F(ControllerTest, ShowComponentLoadsTheClickedRowOnce) {
    OpenThree();
    int redraws = view.chartRedraws;
    c.ShowComponent(2);
    EXPECT_EQ(c.Current().index, 2);
    EXPECT_EQ(Field(app::Field::Name), "C");
    EXPECT_EQ(Field(app::Field::Negative), "-5");
    EXPECT_EQ(Field(app::Field::PassRate), "80.0%");
    EXPECT_EQ(view.grid.RowCount(), 6);
    EXPECT_TRUE(view.rows[2].selected);
    EXPECT_GT(view.chartRedraws, redraws);

    // The shown row reloads nothing: a pending grid text stays.
    view.grid.SetItemText(1, 1, "typed");
    c.ShowComponent(2);
    EXPECT_EQ(view.grid.GetItemText(1, 1), "typed");

    // A working copy that is not of the current format.
    WriteAll(files.WorkingCopy(), ByteWriter().Text(0, "XXXX").Resize(714).Bytes());
    c.ShowComponent(0);
    EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{"文件数据格式不对！"});
    fs::remove(files.WorkingCopy());
    c.ShowComponent(1);
    EXPECT_EQ(view.MessageTexts().back(), "文件读取错误！");
}

}  // namespace
}  // namespace plakon::test

namespace plakon::test {
namespace {

// A file of which only a part can be read: record 3 of 5 announces more points than the file
// holds. Opening it never writes over it, says how much was read, and a save asks for a name.
TEST_F(ControllerTest, ADamagedFileIsNeverWrittenOverByWhatCouldBeRead) {
    ByteWriter w = MakeDataFile({{"A", 100, 10, 5, {100, 101}},
                                 {"B", 100, 10, 5, {102}},
                                 {"C", 100, 10, 5, {103, 104}},
                                 {"D", 100, 10, 5, {105}},
                                 {"E", 100, 10, 5, {106}}});
    w.U16(1024 + 96 * 2 + 46, 0xFFFF);
    auto path = Write("damaged.TKD", w);
    const auto original = ReadAll(path);
    Open(path);
    EXPECT_EQ(ReadAll(path), original) << "the unread components stay in the file";
    EXPECT_EQ(view.rows.size(), 2u);
    ASSERT_EQ(view.MessageTexts().size(), 1u);
    EXPECT_EQ(view.messages[0].text,
              "文件已损坏：记录了5个构件，只读出了前2个。\n原文件未改动；保存时请另存为新文件。");
    EXPECT_EQ(view.messages[0].icon, app::Icon::Warning);

    // A change, then save: the dialog proposes the damaged file; choosing it asks first, and
    // 否 brings the dialog back for another name.
    c.ChangePointValue(1, 1, "99");
    view.messages.clear();
    const auto other = dir / "rescued.TKD";
    view.fileAnswers = {path.string(), other.string()};
    view.answers = {Answer::No};
    c.SaveDataFile();
    ASSERT_EQ(view.fileDialogs.size(), 3u);
    EXPECT_TRUE(view.fileDialogs[1].save);
    EXPECT_EQ(view.fileDialogs[1].initialName, path.string());
    EXPECT_EQ(view.MessageTexts(),
              (std::vector<std::string>{path.string() + "已存在。\r\n要替换它吗？"}));
    EXPECT_EQ(ReadAll(path), original);
    EXPECT_EQ(c.CurrentDataFile(), other.string());
    auto rescued = datafile::ReadDataFile(other);
    ASSERT_TRUE(rescued.Ok());
    ASSERT_EQ(rescued->components.size(), 2u);
    EXPECT_EQ(rescued->components[0].values, (std::vector<int16_t>{99, 101}));
    EXPECT_TRUE(rescued->Complete());
    // The new file is whole: the next save goes there without a question.
    c.ChangePointValue(1, 1, "98");
    c.SaveDataFile();
    EXPECT_EQ(view.fileDialogs.size(), 3u);
    EXPECT_EQ(datafile::ReadDataFile(other)->components[0].values[0], 98);
}

// Importing a damaged file takes what can be read, says so, and leaves the file alone, also
// when it is of the older format that an import otherwise converts in place.
TEST_F(ControllerTest, ImportingADamagedFileLeavesItAlone) {
    OpenThree();
    ByteWriter old = MakeOldFile({{"O1", 100, 5, 5, {100, 101}}, {"O2", 100, 5, 5, {102}}}, 4);
    auto path = Write("old.TKD", old);
    const auto original = ReadAll(path);
    view.messages.clear();
    view.fileAnswers.push_back(path.string());
    c.ImportDataFile();
    EXPECT_EQ(ReadAll(path), original);
    EXPECT_EQ(view.rows.size(), 5u);
    EXPECT_EQ(view.MessageTexts(),
              (std::vector<std::string>{
                  "导入的文件已损坏：记录了4个构件，只导入了前2个。\n该文件未改动。"}));
    // A count no file of its size could hold is not repeated.
    path = Write("wild.TKD", MakeOldFile({{"O1", 100, 5, 5, {100, 101}}}, 1651663207));
    view.messages.clear();
    view.fileAnswers.push_back(path.string());
    c.ImportDataFile();
    EXPECT_EQ(view.MessageTexts(),
              (std::vector<std::string>{
                  "导入的文件已损坏：记录的构件数无效，只导入了前1个。\n该文件未改动。"}));
}

}  // namespace
}  // namespace plakon::test
