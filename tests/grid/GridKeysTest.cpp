// Keys of the grid: navigation, Delete, the in-place edit's start, end and continuation.

#include "GridFixture.h"

namespace plakon::grid::test {
namespace {

constexpr int kLast = kPoints;  // last row

struct NavCase {
    const char* name;
    CellId from;
    int topRow;  // scroll position before the key
    KeyEvent key;
    CellId to;
    int topAfter;  // -1: not checked
};

class NavigationTest : public PointGridTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(NavigationTest, MovesFocusSelectionAndNotifies) {
    const NavCase& c = GetParam();
    FocusOn(c.from.row, c.from.col);
    grid.SetScrollPosition(c.topRow, 1);
    log.clear();

    EXPECT_TRUE(grid.KeyPress(c.key));

    EXPECT_EQ(grid.FocusCell(), c.to);
    if (c.to == c.from) {
        EXPECT_TRUE(log.empty());
    } else {
        EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyFocusChanging, c.from.row, c.from.col},
                                           {kNotifyFocusChanged, c.to.row, c.to.col}}));
    }
    // List mode with single row selection: the selection follows as the focus row.
    EXPECT_EQ(SelectedRows(), std::vector<int>{c.to.row});
    EXPECT_TRUE(grid.IsCellVisible(c.to.row, c.to.col));
    if (c.topAfter >= 0) {
        EXPECT_EQ(grid.TopRow(), c.topAfter);
    }
    EXPECT_FALSE(grid.IsEditing());
}

const KeyEvent kTab = KeyEvent::Of(Key::Tab);
const KeyEvent kBackTab = KeyEvent::Of(Key::Tab, true);

INSTANTIATE_TEST_SUITE_P(
    Keys, NavigationTest,
    ::testing::Values(
        NavCase{"RightMovesOneColumn", {3, 1}, 1, KeyEvent::Of(Key::Right), {3, 2}, 1},
        NavCase{"RightStopsAtLastColumn", {3, 4}, 1, KeyEvent::Of(Key::Right), {3, 4}, 1},
        NavCase{"LeftNeverEntersFixedColumn", {3, 1}, 1, KeyEvent::Of(Key::Left), {3, 1}, 1},
        NavCase{"UpNeverEntersHeaderRow", {1, 2}, 1, KeyEvent::Of(Key::Up), {1, 2}, 1},
        NavCase{"DownScrollsTheRowIntoView", {10, 1}, 1, KeyEvent::Of(Key::Down), {11, 1}, 2},
        NavCase{"DownStopsAtLastRow", {kLast, 1}, 21, KeyEvent::Of(Key::Down), {kLast, 1}, 21},
        NavCase{"TabNextColumn", {3, 2}, 1, kTab, {3, 3}, 1},
        NavCase{"TabFromLastColumnWrapsToNextRow", {3, 4}, 1, kTab, {4, 1}, 1},
        NavCase{"ShiftTabWrapsToPreviousRow", {4, 1}, 1, kBackTab, {3, 4}, 1},
        NavCase{"PageDownMovesByRowsScrolled", {3, 1}, 1, KeyEvent::Of(Key::PageDown), {13, 1}, 11},
        NavCase{"PageDownNearEndMovesByLessThanAPage",
                {18, 1},
                16,
                KeyEvent::Of(Key::PageDown),
                {23, 1},
                21},
        NavCase{
            "PageDownAtEndGoesToLastRow", {25, 1}, 21, KeyEvent::Of(Key::PageDown), {kLast, 1}, 21},
        NavCase{"PageUpMovesByRowsScrolled", {25, 2}, 21, KeyEvent::Of(Key::PageUp), {15, 2}, 11},
        NavCase{"PageUpAtTopGoesToFirstRow", {5, 2}, 1, KeyEvent::Of(Key::PageUp), {1, 2}, 1},
        NavCase{"HomeGoesToFirstRowSameColumn", {20, 3}, 11, KeyEvent::Of(Key::Home), {1, 3}, 1},
        NavCase{"EndGoesToLastRowSameColumn", {2, 3}, 1, KeyEvent::Of(Key::End), {kLast, 3}, 21}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PointGridTest, ShiftArrowInListModeKeepsOneRowWithSingleRowSelection) {
    FocusOn(3, 1);
    grid.KeyPress(KeyEvent::Of(Key::Down, true));
    EXPECT_EQ(grid.FocusCell(), (CellId{4, 1}));
    EXPECT_EQ(SelectedRows(), std::vector<int>{4});

    grid.SetSingleRowSelection(false);
    grid.KeyPress(KeyEvent::Of(Key::Down, true));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{3, 4, 5}));
}

// Tabbing into a grid without a focus cell gives it one at once, so the keys that follow act.
TEST_F(PointGridTest, KeyboardArrivalFocusesTheFirstValueAndTheKeysGoOnFromThere) {
    grid.SetScrollPosition(12, 1);
    grid.KeyboardFocusArrived();
    EXPECT_EQ(grid.FocusCell(), (CellId{1, 1}));
    EXPECT_EQ(SelectedRows(), std::vector<int>{1});
    EXPECT_TRUE(grid.IsCellVisible(1, 1));
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyFocusChanged, 1, 1}}));
    grid.KeyPress(KeyEvent::Of(Key::Down));
    EXPECT_EQ(grid.FocusCell(), (CellId{2, 1}));
    grid.KeyPress(KeyEvent::Of(Key::PageDown));
    EXPECT_EQ(grid.FocusCell(), (CellId{2 + kViewRows, 1}));
    grid.KeyPress(KeyEvent::Of(Key::Home));
    EXPECT_EQ(grid.FocusCell(), (CellId{1, 1}));
}

TEST_F(PointGridTest, KeyboardArrivalKeepsAFocusCellAndBringsItIntoView) {
    FocusOn(25, 1);
    grid.SetScrollPosition(1, 1);
    grid.KeyboardFocusArrived();
    EXPECT_EQ(grid.FocusCell(), (CellId{25, 1}));
    EXPECT_TRUE(grid.IsCellVisible(25, 1));
    EXPECT_TRUE(log.empty());

    Fill(0);  // a component without points: nothing to focus
    grid.KeyboardFocusArrived();
    EXPECT_EQ(grid.FocusCell(), CellId{});
}

TEST_F(PointGridTest, KeysWithoutFocusCellDoNothing) {
    ASSERT_EQ(grid.FocusCell(), CellId{});
    EXPECT_FALSE(grid.KeyPress(KeyEvent::Of(Key::Down)));
    EXPECT_FALSE(grid.KeyPress(KeyEvent::Character("5")));
    EXPECT_TRUE(log.empty());
}

// Tab past the last cell and Shift+Tab before the first have no cell to go to: the key is left
// to the window, which moves on to the next or the previous control. The arrows stay inside.
TEST_F(PointGridTest, TabAtTheEndsIsLeftToTheWindowAndTheArrowsStayInside) {
    struct End {
        CellId at;
        KeyEvent tab;
        KeyEvent arrow;
    };
    for (const End& e : {End{{kLast, 4}, kTab, KeyEvent::Of(Key::Right)},
                         End{{1, 1}, kBackTab, KeyEvent::Of(Key::Left)}}) {
        FocusOn(e.at.row, e.at.col);
        log.clear();
        EXPECT_FALSE(grid.KeyPress(e.tab));
        EXPECT_TRUE(grid.KeyPress(e.arrow));
        EXPECT_EQ(grid.FocusCell(), e.at);
        EXPECT_TRUE(log.empty());
    }
    Fill(0);  // no cell at all: Tab goes on at once
    EXPECT_FALSE(grid.KeyPress(kTab));
}

TEST_F(PointGridTest, TabIsLeftToTheWindowWhenTheGridDoesNotHandleItOrCtrlIsDown) {
    FocusOn(3, 2);
    EXPECT_FALSE(grid.KeyPress(KeyEvent::Of(Key::Tab, false, true)));
    grid.SetHandleTabKey(false);
    EXPECT_FALSE(grid.KeyPress(kTab));
    EXPECT_EQ(grid.FocusCell(), (CellId{3, 2}));
}

// ---- Delete -------------------------------------------------------------------------------

struct DeleteCase {
    const char* name;
    int col;
    bool locked;
    bool readOnly;
    bool changes;
};

class DeleteKeyTest : public PointGridTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteKeyTest, ClearsOnlyAValueTheUserMayChange) {
    const DeleteCase& c = GetParam();
    FocusOn(5, c.col);
    locked = c.locked;
    if (c.readOnly)
        grid.SetItemState(5, c.col, kStateReadOnly);
    const std::string before = grid.GetItemText(5, c.col);

    EXPECT_TRUE(grid.KeyPress(KeyEvent::Of(Key::Delete)));

    if (c.changes) {
        EXPECT_EQ(grid.GetItemText(5, c.col), "");
        EXPECT_TRUE(grid.IsModified(5, c.col));
        EXPECT_EQ(Codes(),
                  (std::vector<N>{{kNotifyBeginEdit, 5, c.col}, {kNotifyEndEdit, 5, c.col}}));
        EXPECT_EQ(log[0].text, before);
        EXPECT_EQ(log[1].text, "");
    } else {
        EXPECT_EQ(grid.GetItemText(5, c.col), before);
        EXPECT_FALSE(grid.IsModified(5, c.col));
        EXPECT_TRUE(log.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, DeleteKeyTest,
                         ::testing::Values(DeleteCase{"ValueColumnUnlocked", 1, false, false, true},
                                           DeleteCase{"ValueColumnLocked", 1, true, false, false},
                                           DeleteCase{"DeviationColumn", 2, false, false, false},
                                           DeleteCase{"ReadOnlyCell", 1, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- starting an in-place edit ------------------------------------------------------------

struct StartCase {
    const char* name;
    KeyEvent key;
    std::string text;  // the edit's text; the cell holds "中12"
    std::size_t selStart;
    std::size_t selEnd;
};

class EditStartTest : public PointGridTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(EditStartTest, InitialTextAndSelectionFollowTheKey) {
    const StartCase& c = GetParam();
    grid.SetItemText(4, 1, "中12");
    FocusOn(4, 1);

    ASSERT_TRUE(grid.StartEdit(4, 1, c.key));

    const EditSession* s = grid.Edit();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->oldText, "中12");
    EXPECT_EQ(s->text, c.text);
    EXPECT_EQ(s->selStart, c.selStart);
    EXPECT_EQ(s->selEnd, c.selEnd);
    EXPECT_EQ(s->startedByKey, c.key.key != Key::None);
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyBeginEdit, 4, 1}}));
    EXPECT_EQ(view.opened, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditStartTest,
    ::testing::Values(
        StartCase{"Mouse", KeyEvent{}, "中12", 5, 5},
        StartCase{"Enter", KeyEvent::Of(Key::Enter), "中12", 5, 5},
        StartCase{"BackspaceRemovesLastCharacter", KeyEvent::Of(Key::Backspace), "中1", 4, 4},
        StartCase{"TabSelectsAll", KeyEvent::Of(Key::Tab), "中12", 0, 5},
        StartCase{"NavigationKeySelectsAll", KeyEvent::Of(Key::Down), "中12", 0, 5},
        StartCase{"SpaceSelectsAll", KeyEvent::Character(" "), "中12", 0, 5},
        StartCase{"CharacterReplacesText", KeyEvent::Character("7"), "7", 1, 1},
        StartCase{"WideCharacterReplacesText", KeyEvent::Character("五"), "五", 3, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PointGridTest, BackspaceOnAMultiByteLastCharacterRemovesItWhole) {
    grid.SetItemText(4, 1, "1中");
    FocusOn(4, 1);
    ASSERT_TRUE(grid.KeyPress(KeyEvent::Of(Key::Backspace)));
    EXPECT_EQ(grid.Edit()->text, "1");
}

struct RefusedCase {
    const char* name;
    int col;
    bool locked;
    bool readOnly;
    bool gridEditable;
};

class EditRefusedTest : public PointGridTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(EditRefusedTest, NoEditAndNoNotification) {
    const RefusedCase& c = GetParam();
    FocusOn(4, c.col);
    locked = c.locked;
    grid.SetEditable(c.gridEditable);
    if (c.readOnly)
        grid.SetItemState(4, c.col, kStateReadOnly);

    grid.KeyPress(KeyEvent::Character("7"));
    grid.LeftDoubleClick(At(4, c.col));
    grid.LeftButtonDown(At(4, c.col));  // on the focus cell: would edit on release
    grid.LeftButtonUp(At(4, c.col));

    EXPECT_FALSE(grid.IsEditing());
    // Only the key typed into the locked value cell is told, so the window can say why.
    const std::vector<N> told =
        c.locked ? std::vector<N>{{kNotifyEditLocked, 4, c.col}} : std::vector<N>{};
    EXPECT_EQ(Codes(), told);
    EXPECT_EQ(grid.GetItemText(4, c.col), c.col == 1 ? "104" : "4");
}

INSTANTIATE_TEST_SUITE_P(Keys, EditRefusedTest,
                         ::testing::Values(RefusedCase{"Locked", 1, true, false, true},
                                           RefusedCase{"OtherColumn", 2, false, false, true},
                                           RefusedCase{"ReadOnlyCell", 1, false, true, true},
                                           RefusedCase{"GridNotEditable", 1, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PointGridTest, UnlockingAllowsEditingAgain) {
    locked = true;
    FocusOn(4, 1);
    grid.KeyPress(KeyEvent::Character("7"));
    ASSERT_FALSE(grid.IsEditing());
    locked = false;
    grid.KeyPress(KeyEvent::Character("7"));
    EXPECT_TRUE(grid.IsEditing());
}

TEST_F(PointGridTest, StartingAnEditScrollsTheCellIntoView) {
    FocusOn(25, 1);
    grid.SetScrollPosition(1, 1);
    ASSERT_FALSE(grid.IsCellVisible(25, 1));
    ASSERT_TRUE(grid.KeyPress(KeyEvent::Of(Key::Enter)));
    EXPECT_TRUE(grid.IsCellVisible(25, 1));
}

TEST_F(PointGridTest, ControlCharactersAndCtrlLettersStartNoEdit) {
    FocusOn(4, 1);
    grid.KeyPress(KeyEvent::Character("\x1b"));
    grid.KeyPress(KeyEvent::Character("q", true));
    EXPECT_FALSE(grid.IsEditing());
}

// ---- ending an in-place edit --------------------------------------------------------------

TEST_F(PointGridTest, EnterStoresTheTypedTextAndNotifiesOnce) {
    FocusOn(4, 1);
    grid.KeyPress(KeyEvent::Character("9"));
    grid.SetEditText("95");
    EXPECT_TRUE(grid.EditKey(KeyEvent::Of(Key::Enter)));

    EXPECT_FALSE(grid.IsEditing());
    EXPECT_EQ(grid.GetItemText(4, 1), "95");
    EXPECT_TRUE(grid.IsModified(4, 1));
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyBeginEdit, 4, 1}, {kNotifyEndEdit, 4, 1}}));
    EXPECT_EQ(log[1].text, "95");
    EXPECT_EQ(view.closed, 1);
    EXPECT_EQ(grid.FocusCell(), (CellId{4, 1}));
}

TEST_F(PointGridTest, EscapeRestoresTheOldTextAndStillNotifies) {
    FocusOn(4, 1);
    grid.KeyPress(KeyEvent::Character("9"));
    grid.SetEditText("999");
    EXPECT_TRUE(grid.EditKey(KeyEvent::Of(Key::Escape)));

    EXPECT_EQ(grid.GetItemText(4, 1), "104");
    EXPECT_FALSE(grid.IsModified(4, 1));
    ASSERT_EQ(Codes(), (std::vector<N>{{kNotifyBeginEdit, 4, 1}, {kNotifyEndEdit, 4, 1}}));
    EXPECT_EQ(log[1].text, "104");
    EXPECT_FALSE(grid.IsEditing());
}

TEST_F(PointGridTest, DownAfterAnEditStoresNotifiesAndEditsTheCellBelow) {
    FocusOn(4, 1);
    grid.KeyPress(KeyEvent::Character("9"));
    grid.SetEditText("95");
    EXPECT_TRUE(grid.EditKey(KeyEvent::Of(Key::Down)));

    EXPECT_EQ(grid.GetItemText(4, 1), "95");
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyBeginEdit, 4, 1},
                                       {kNotifyEndEdit, 4, 1},
                                       {kNotifyFocusChanging, 4, 1},
                                       {kNotifyFocusChanged, 5, 1},
                                       {kNotifyBeginEdit, 5, 1}}));
    ASSERT_TRUE(grid.IsEditing());
    EXPECT_EQ(grid.Edit()->row, 5);
    EXPECT_EQ(grid.Edit()->text, "105");
    EXPECT_EQ(grid.Edit()->selStart, 0u);  // whole text selected: typing replaces it
    EXPECT_EQ(grid.Edit()->selEnd, 3u);
    EXPECT_EQ(SelectedRows(), std::vector<int>{5});
}

TEST_F(PointGridTest, ContinuationSurvivesTheHostRebuildingTheRowsOnEndEdit) {
    // The main window reloads the component from its file when a value changed.
    grid.SetNotifyHandler([this](const GridNotification& n) {
        log.push_back(n);
        if (n.code == kNotifyEndEdit) {
            grid.SetRedraw(false);
            grid.DeleteNonFixedRows();
            Fill(kPoints);
            grid.SetItemText(n.row, n.col, "95");
        }
    });
    FocusOn(4, 1);
    grid.KeyPress(KeyEvent::Character("9"));
    grid.SetEditText("95.4");
    grid.EditKey(KeyEvent::Of(Key::Down));

    EXPECT_EQ(grid.GetItemText(4, 1), "95");
    ASSERT_TRUE(grid.IsEditing());
    EXPECT_EQ(grid.Edit()->row, 5);
    EXPECT_EQ(grid.FocusCell(), (CellId{5, 1}));
}

TEST_F(PointGridTest, TabFromTheValueColumnMovesOnButOpensNoEditInOtherColumns) {
    FocusOn(4, 1);
    grid.KeyPress(KeyEvent::Character("9"));
    grid.EditKey(KeyEvent::Of(Key::Tab));
    EXPECT_EQ(grid.FocusCell(), (CellId{4, 2}));
    EXPECT_FALSE(grid.IsEditing());
}

TEST_F(PointGridTest, TabInTheLastCellOfAnEditableGridStaysWithoutReopening) {
    grid.SetUserEditColumn(-1);
    FocusOn(kLast, 4);
    grid.KeyPress(KeyEvent::Character("x"));
    grid.EditKey(KeyEvent::Of(Key::Tab));
    EXPECT_EQ(grid.FocusCell(), (CellId{kLast, 4}));
    EXPECT_FALSE(grid.IsEditing());
    EXPECT_EQ(grid.GetItemText(kLast, 4), "x");
}

struct EditKeyCase {
    const char* name;
    bool startedByKey;
    KeyEvent key;
    EditKeyAction action;
};

class EditKeyTest : public PointGridTest, public ::testing::WithParamInterface<EditKeyCase> {};

TEST_P(EditKeyTest, ClassifiesKeysInsideTheEdit) {
    const EditKeyCase& c = GetParam();
    FocusOn(4, 1);
    grid.StartEdit(4, 1, c.startedByKey ? KeyEvent::Character("1") : KeyEvent{});
    EXPECT_EQ(grid.ClassifyEditKey(c.key), c.action);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditKeyTest,
    ::testing::Values(
        EditKeyCase{"EnterEnds", false, KeyEvent::Of(Key::Enter), EditKeyAction::End},
        EditKeyCase{"TabEnds", false, KeyEvent::Of(Key::Tab), EditKeyAction::End},
        EditKeyCase{"EscapeCancels", false, KeyEvent::Of(Key::Escape), EditKeyAction::Cancel},
        EditKeyCase{"ArrowMovesCaretInMouseEdit", false, KeyEvent::Of(Key::Left),
                    EditKeyAction::PassToEdit},
        EditKeyCase{"CtrlArrowEndsMouseEdit", false, KeyEvent::Of(Key::Left, false, true),
                    EditKeyAction::End},
        EditKeyCase{"ArrowEndsKeyEdit", true, KeyEvent::Of(Key::Left), EditKeyAction::End},
        EditKeyCase{"PageDownEndsKeyEdit", true, KeyEvent::Of(Key::PageDown), EditKeyAction::End},
        EditKeyCase{"HomeMovesCaretEvenInKeyEdit", true, KeyEvent::Of(Key::Home),
                    EditKeyAction::PassToEdit},
        EditKeyCase{"CharactersAreTyped", true, KeyEvent::Character("5"),
                    EditKeyAction::PassToEdit}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PointGridTest, LosingTheFocusStoresWithoutMovingOn) {
    FocusOn(4, 1);
    grid.KeyPress(KeyEvent::Character("8"));
    grid.EndEdit(KeyEvent{});
    EXPECT_EQ(grid.GetItemText(4, 1), "8");
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyBeginEdit, 4, 1}, {kNotifyEndEdit, 4, 1}}));
    EXPECT_FALSE(grid.IsEditing());
    grid.EndEdit(KeyEvent{});  // a second focus loss has nothing to end
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(PointGridTest, RebuildingTheRowsDuringAnEditClosesItWithoutStoring) {
    FocusOn(4, 1);
    grid.KeyPress(KeyEvent::Character("8"));
    log.clear();
    grid.DeleteNonFixedRows();
    EXPECT_FALSE(grid.IsEditing());
    EXPECT_EQ(view.closed, 1);
    Fill(kPoints);
    EXPECT_EQ(grid.GetItemText(4, 1), "104");
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace plakon::grid::test
