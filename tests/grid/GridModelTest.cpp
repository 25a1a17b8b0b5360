// The grid's data side: point grid set-up, cells and items, focus notifications,
// copy, cut and paste, redrawing, system colours and title tips.

#include "GridFixture.h"

namespace plakon::grid::test {
namespace {

// What the user meets in a fresh point grid: the titles over five equal columns, the
// first point right under them, and typing that reaches the value column only.
TEST_F(PointGridTest, ShowsItsTitlesAndTakesTypingInTheValueColumnOnly) {
    const char* titles[] = {"序号", "厚度值", "偏差", "相对偏差", "合格"};
    for (int c = 0; c < kPointColumnCount; ++c) {
        const int x = c * kPointColumnWidth + kPointColumnWidth / 2;
        EXPECT_EQ(grid.CellFromPoint(x, kPointHeaderHeight / 2), (CellId{0, c}));
        EXPECT_EQ(grid.GetItemText(0, c), titles[c]);
        EXPECT_EQ(grid.CellFromPoint(x, kPointHeaderHeight + 1), (CellId{1, c}));
    }
    EXPECT_EQ(grid.FocusCell(), CellId{});  // nothing to edit before a cell is chosen
    Click(3, 3);
    EXPECT_EQ(SelectedRows(), std::vector<int>{3});
    grid.KeyPress(KeyEvent::Character("5"));
    EXPECT_FALSE(grid.IsEditing());
    grid.KeyPress(KeyEvent::Of(Key::Left));
    grid.KeyPress(KeyEvent::Of(Key::Left));
    EXPECT_EQ(grid.FocusCell(), (CellId{3, 1}));  // the number column never takes the focus
    grid.KeyPress(KeyEvent::Character("5"));
    ASSERT_TRUE(grid.IsEditing());
    grid.KeyPress(KeyEvent::Of(Key::Enter));
    EXPECT_EQ(grid.GetItemText(3, 1), "5");
}

TEST(GridStructure, OperationsOutsideTheGridFail) {
    CellGridModel g;
    g.SetColumnCount(3);
    g.SetRowCount(4);
    EXPECT_FALSE(g.SetItemText(4, 0, "x"));
    EXPECT_FALSE(g.SetItemText(0, 3, "x"));
    EXPECT_FALSE(g.SetItemText(-1, 0, "x"));
    EXPECT_FALSE(g.SetRowHeight(4, 10));
    EXPECT_FALSE(g.SetColumnWidth(-1, 10));
    EXPECT_FALSE(g.SetItemFgColour(9, 9, {}));
    EXPECT_FALSE(g.SelectRange({0, 0, 4, 2}));
    EXPECT_FALSE(g.EnsureVisible(7, 0));
    EXPECT_EQ(g.GetItemText(9, 9), "");
    EXPECT_FALSE(g.SetRowCount(-1));
    EXPECT_EQ(g.InsertRow("x", 9), -1);
}

TEST(GridStructure, FixedCountsRaiseTheRowAndColumnCounts) {
    CellGridModel g;
    g.SetFixedRowCount(2);
    g.SetFixedColumnCount(3);
    EXPECT_EQ(g.RowCount(), 2);
    EXPECT_EQ(g.ColumnCount(), 3);
    g.SetRowCount(5);
    EXPECT_TRUE(g.DeleteNonFixedRows());
    EXPECT_EQ(g.RowCount(), 2);
    EXPECT_EQ(g.InsertRow("9"), 2);
    EXPECT_EQ(g.GetItemText(2, 0), "9");
    EXPECT_EQ(g.RowHeight(2), CellGridModel::kDefaultRowHeight);
}

TEST_F(PointGridTest, FocusBitAndNotificationsFollowSetFocusCell) {
    EXPECT_TRUE(grid.SetFocusCell(3, 1));
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyFocusChanged, 3, 1}}));
    EXPECT_TRUE(grid.GetItemState(3, 1) & kStateFocused);
    log.clear();

    EXPECT_TRUE(grid.SetFocusCell(3, 1));  // already there: nothing
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(grid.SetFocusCell(0, 1));  // fixed cells never get the focus
    EXPECT_FALSE(grid.SetFocusCell(3, 0));
    EXPECT_FALSE(grid.SetFocusCell(kPoints + 1, 1));
    EXPECT_TRUE(log.empty());

    EXPECT_TRUE(grid.SetFocusCell(7, 2));
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyFocusChanging, 3, 1}, {kNotifyFocusChanged, 7, 2}}));
    EXPECT_FALSE(grid.GetItemState(3, 1) & kStateFocused);
}

TEST_F(PointGridTest, HostSelectsAPointRowAsTheChartDoes) {
    grid.SetFocusCell(25, 1);
    grid.EnsureVisible(25, 1);
    EXPECT_TRUE(grid.SelectRange({25, 0, 25, 4}));
    EXPECT_EQ(grid.SelectedCellRange(), (CellRange{25, 0, 25, 4}));
    EXPECT_TRUE(grid.IsCellVisible(25, 1));
    EXPECT_EQ(grid.TopRow(), 16);
}

// ---- copy, cut, paste ---------------------------------------------------------------------

class ClipboardTest : public PointGridTest {
  protected:
    void SetUp() override {
        PointGridTest::SetUp();
        grid.SetListMode(false);
        grid.SetUserEditColumn(-1);  // a general grid: every column may be changed
    }
};

TEST_F(ClipboardTest, CopyOfTwoRowsOfThreeColumns) {
    grid.SetItemText(3, 2, "");
    grid.SelectRange({2, 1, 3, 3});
    grid.KeyPress(KeyEvent::Character("c", true));
    ASSERT_TRUE(view.clipboard.has_value());
    EXPECT_EQ(*view.clipboard, "102\t2\t1.00%\n103\t \t1.00%");  // an empty cell gives a space
}

TEST_F(ClipboardTest, CopyLeavesUnselectedCellsOfTheBoundingRangeEmpty) {
    grid.SelectRange({2, 1, 2, 1});
    grid.LeftButtonDown(At(3, 3, false, true));  // Ctrl adds a cell
    grid.LeftButtonUp(At(3, 3));
    EXPECT_EQ(grid.CopyText(), "102\t\t\n\t\t1.00%");
}

TEST_F(ClipboardTest, CopyWithoutSelectionLeavesTheClipboardAlone) {
    view.clipboard = "old";
    grid.ClearSelection();
    grid.Copy();
    EXPECT_EQ(*view.clipboard, "old");
}

TEST_F(ClipboardTest, PasteOfCommaAndTabFieldsFillsTheFocusRow) {
    FocusOn(4, 1);
    view.clipboard = "a, b\tc";
    EXPECT_TRUE(grid.KeyPress(KeyEvent::Character("v", true)));

    EXPECT_EQ(grid.GetItemText(4, 1), "a");
    EXPECT_EQ(grid.GetItemText(4, 2), "b");
    EXPECT_EQ(grid.GetItemText(4, 3), "c");
    EXPECT_EQ(grid.GetItemText(4, 4), "√");
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyBeginEdit, 4, 1},
                                       {kNotifyEndEdit, 4, 1},
                                       {kNotifyBeginEdit, 4, 2},
                                       {kNotifyEndEdit, 4, 2},
                                       {kNotifyBeginEdit, 4, 3},
                                       {kNotifyEndEdit, 4, 3}}));
    for (int c = 1; c <= 3; ++c) {
        EXPECT_TRUE(grid.IsModified(4, c));
        EXPECT_FALSE(grid.IsCellSelected(4, c));
    }
    EXPECT_TRUE(grid.IsCellSelected(4, 4));
}

TEST_F(ClipboardTest, PasteStopsAtTheGridsEdgesAndSkipsReadOnlyCells) {
    FocusOn(kPoints, 3);
    grid.SetItemState(kPoints, 4, kStateReadOnly);
    EXPECT_TRUE(grid.PasteText("x\ty\tz\nw"));
    EXPECT_EQ(grid.GetItemText(kPoints, 3), "x");
    EXPECT_EQ(grid.GetItemText(kPoints, 4), "√");
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(ClipboardTest, PasteWithoutFocusGoesToTheTopLeftVisibleCell) {
    grid.SetScrollPosition(5, 1);
    ASSERT_EQ(grid.FocusCell(), CellId{});
    EXPECT_TRUE(grid.PasteText("7"));
    EXPECT_EQ(grid.GetItemText(5, 1), "7");
}

TEST_F(ClipboardTest, PasteNeedsTextAndAnEditableGrid) {
    FocusOn(4, 1);
    view.clipboard.reset();
    EXPECT_FALSE(grid.Paste());
    grid.SetEditable(false);
    EXPECT_FALSE(grid.PasteText("1"));
    EXPECT_EQ(grid.GetItemText(4, 1), "104");
    EXPECT_TRUE(log.empty());
}

TEST_F(ClipboardTest, CutCopiesThenClearsEverySelectedCell) {
    grid.SelectRange({2, 1, 2, 2});
    grid.KeyPress(KeyEvent::Character("x", true));
    EXPECT_EQ(*view.clipboard, "102\t2");
    EXPECT_EQ(grid.GetItemText(2, 1), "");
    EXPECT_EQ(grid.GetItemText(2, 2), "");
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyBeginEdit, 2, 1},
                                       {kNotifyEndEdit, 2, 1},
                                       {kNotifyBeginEdit, 2, 2},
                                       {kNotifyEndEdit, 2, 2}}));
}

TEST_F(ClipboardTest, SelectAllTakesEveryNonFixedCell) {
    FocusOn(4, 1);
    grid.KeyPress(KeyEvent::Character("a", true));
    EXPECT_EQ(grid.SelectedCount(), kPoints * 4);
    EXPECT_FALSE(grid.IsCellSelected(0, 1));
}

// In the point grid only the value column changes, and only while unlocked.
TEST_F(PointGridTest, PasteCutAndDeleteObeyTheLockAndTheValueColumn) {
    FocusOn(4, 1);
    locked = true;
    EXPECT_FALSE(grid.PasteText("1\t2"));
    grid.KeyPress(KeyEvent::Character("x", true));
    grid.KeyPress(KeyEvent::Of(Key::Delete));
    EXPECT_EQ(grid.GetItemText(4, 1), "104");
    EXPECT_TRUE(log.empty());

    locked = false;
    EXPECT_TRUE(grid.PasteText("1\t2\n3"));
    EXPECT_EQ(grid.GetItemText(4, 1), "1");
    EXPECT_EQ(grid.GetItemText(4, 2), "4");  // the deviation column is not the user's
    EXPECT_EQ(grid.GetItemText(5, 1), "3");
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyBeginEdit, 4, 1},
                                       {kNotifyEndEdit, 4, 1},
                                       {kNotifyBeginEdit, 5, 1},
                                       {kNotifyEndEdit, 5, 1}}));
}

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<std::vector<std::string>> lines;
};

class ParsePasteTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsePasteTest, SplitsLinesAndFields) {
    EXPECT_EQ(ParsePasteText(GetParam().text), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Clipboard, ParsePasteTest,
    ::testing::Values(ParseCase{"CommaAndTab", "a, b\tc", {{"a", "b", "c"}}},
                      ParseCase{"RunsOfSeparatorsCountAsOne", ",,a,\t,b\t", {{"a", "b"}}},
                      ParseCase{
                          "WindowsLineEnds", "1\t2\r\n3\t4\r\n", {{"1", "2"}, {"3", "4"}, {}}},
                      ParseCase{"EmptyLineKeepsItsRow", "1\n\n3", {{"1"}, {}, {"3"}}},
                      ParseCase{"BlankFieldIsEmptyText", "a, ,b", {{"a", "", "b"}}},
                      ParseCase{"Utf8Kept", " 中文 ,√", {{"中文", "√"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- redrawing, colours, tips -------------------------------------------------------------

TEST_F(PointGridTest, RedrawOffKeepsTheWindowQuietUntilSwitchedOn) {
    view.invalidations = 0;
    view.layouts = 0;
    grid.SetRedraw(false);
    grid.SetRowCount(200);
    grid.SetItemText(150, 1, "1");
    grid.SetRowHeight(195, 30);
    EXPECT_EQ(view.invalidations, 0);
    EXPECT_EQ(view.layouts, 0);
    grid.SetRedraw(true);  // layout changed while off: the scroll ranges are recomputed
    EXPECT_EQ(view.layouts, 1);
    EXPECT_EQ(view.invalidations, 1);
    EXPECT_EQ(grid.MaxTopRow(), 191);
}

TEST(GridColours, ProgramColoursStayWhenTheSystemColoursChange) {
    CellGridModel g;
    g.SetTextBkColour({66, 171, 145});
    SystemColours dark;
    dark.windowText = {230, 230, 230};
    dark.window = {30, 30, 30};
    dark.buttonFace = {50, 50, 50};
    dark.buttonShadow = {20, 20, 20};
    g.SetSystemColours(dark);
    EXPECT_EQ(g.TextBkColour(), (Rgb{66, 171, 145}));
    EXPECT_EQ(g.TextColour(), (Rgb{230, 230, 230}));
    EXPECT_EQ(g.FixedBkColour(), (Rgb{50, 50, 50}));
    EXPECT_EQ(g.OutsideColour(), (Rgb{20, 20, 20}));
    EXPECT_EQ(g.GridLineColour(), (Rgb{192, 192, 192}));
}

TEST_F(PointGridTest, TitleTipOnlyForClippedTexts) {
    grid.SetItemText(3, 3, "一二三四五六七八九十");  // 130 pixels in a 100-pixel column
    const MouseEvent at = At(3, 3);
    auto tip = grid.TitleTipAt(at.x, at.y);
    ASSERT_TRUE(tip.has_value());
    EXPECT_EQ(tip->text, "一二三四五六七八九十");
    EXPECT_EQ(tip->rect.x, grid.CellRect(3, 3)->x);
    EXPECT_EQ(tip->rect.width, 130 + 2 * CellGridModel::kTextMargin);

    const MouseEvent shortText = At(3, 1);
    EXPECT_FALSE(grid.TitleTipAt(shortText.x, shortText.y).has_value());
}

}  // namespace
}  // namespace plakon::grid::test
