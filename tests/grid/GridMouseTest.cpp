// Mouse handling of the grid: focus and selection by clicks and drags, editing by the
// mouse, sizing columns, auto-scrolling, the wheel and the context menu.

#include "GridFixture.h"

namespace plakon::grid::test {
namespace {

TEST_F(PointGridTest, ClickOnAnotherCellMovesTheFocusOnlyAndNotifiesInOrder) {
    FocusOn(2, 1);
    std::vector<std::pair<int, int>> clicks;
    grid.SetClickHandler([&](int r, int c) { clicks.push_back({r, c}); });

    grid.LeftButtonDown(At(5, 1));
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyFocusChanging, 2, 1}, {kNotifyFocusChanged, 5, 1}}));
    grid.LeftButtonUp(At(5, 1));

    EXPECT_FALSE(grid.IsEditing());
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(grid.FocusCell(), (CellId{5, 1}));
    EXPECT_EQ(SelectedRows(), std::vector<int>{5});
    EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{5, 1}}));
}

TEST_F(PointGridTest, PressOnTheFocusCellStartsEditingOnlyOnRelease) {
    FocusOn(5, 1);
    grid.LeftButtonDown(At(5, 1));
    EXPECT_EQ(grid.Mode(), MouseMode::PrepareEdit);
    EXPECT_FALSE(grid.IsEditing());
    EXPECT_TRUE(log.empty());

    grid.LeftButtonUp(At(5, 1));
    ASSERT_TRUE(grid.IsEditing());
    EXPECT_FALSE(grid.Edit()->startedByKey);
    EXPECT_EQ(grid.Edit()->selStart, grid.Edit()->text.size());  // caret at the end
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyBeginEdit, 5, 1}}));
    EXPECT_EQ(grid.Mode(), MouseMode::Nothing);
}

TEST_F(PointGridTest, DoubleClickOnACellEditsTheFocusCell) {
    Click(6, 1);
    log.clear();
    grid.LeftDoubleClick(At(6, 1));
    ASSERT_TRUE(grid.IsEditing());
    EXPECT_EQ(grid.Edit()->row, 6);
    EXPECT_EQ(Codes(), (std::vector<N>{{kNotifyBeginEdit, 6, 1}}));
}

TEST_F(PointGridTest, ClickInTheFixedColumnSelectsTheRowWithoutFocusingTheHeader) {
    FocusOn(2, 3);
    grid.LeftButtonDown(At(7, 0));
    grid.LeftButtonUp(At(7, 0));
    EXPECT_EQ(grid.FocusCell(), (CellId{7, 3}));
    EXPECT_EQ(SelectedRows(), std::vector<int>{7});
}

TEST_F(PointGridTest, ClickOnTheHeaderRowOfAListDoesNothing) {
    FocusOn(2, 3);
    grid.LeftButtonDown(At(0, 2));
    grid.LeftButtonUp(At(0, 2));
    EXPECT_EQ(grid.FocusCell(), (CellId{2, 3}));
    EXPECT_EQ(grid.GetItemText(1, 1), "101");
    EXPECT_TRUE(log.empty());
}

TEST_F(PointGridTest, DragInListModeFollowsWithOneRowAndTheFocus) {
    FocusOn(2, 1);
    grid.LeftButtonDown(At(3, 2));
    EXPECT_TRUE(view.timerRunning);
    grid.MouseMove(At(6, 2), true);
    EXPECT_EQ(SelectedRows(), std::vector<int>{6});
    EXPECT_EQ(grid.FocusCell(), (CellId{6, 2}));
    grid.LeftButtonUp(At(6, 2));
    EXPECT_FALSE(view.timerRunning);
}

TEST_F(PointGridTest, CellSelectionOutsideListModeWithShiftAndCtrl) {
    grid.SetListMode(false);
    FocusOn(2, 1);
    grid.ClearSelection();
    grid.LeftButtonDown(At(3, 2, /*shift=*/true));
    grid.LeftButtonUp(At(3, 2));
    EXPECT_EQ(grid.SelectedCellRange(), (CellRange{2, 1, 3, 2}));
    EXPECT_EQ(grid.SelectedCount(), 4);

    grid.LeftButtonDown(At(6, 4, false, /*ctrl=*/true));
    grid.LeftButtonUp(At(6, 4));
    EXPECT_EQ(grid.SelectedCount(), 5);
    EXPECT_TRUE(grid.IsCellSelected(6, 4));

    grid.LeftButtonDown(At(0, 3));  // header row: the whole column
    grid.LeftButtonUp(At(0, 3));
    EXPECT_EQ(grid.SelectedCount(), kPoints);
    EXPECT_EQ(grid.SelectedCellRange(), (CellRange{1, 3, kPoints, 3}));
}

TEST_F(PointGridTest, AutoScrollWhileSelectingBelowTheGrid) {
    grid.SetSingleRowSelection(false);
    FocusOn(2, 1);
    grid.LeftButtonDown(At(9, 1));
    MouseEvent below = At(10, 1);
    below.y = grid.ViewportHeight() + 10;
    grid.MouseMove(below, true);
    grid.AutoScrollTick();
    grid.AutoScrollTick();
    EXPECT_EQ(grid.TopRow(), 3);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{9, 10, 11, 12}));
    EXPECT_EQ(grid.FocusCell(), (CellId{12, 1}));

    grid.LeftButtonUp(below);
    grid.AutoScrollTick();
    EXPECT_EQ(grid.TopRow(), 3);
}

TEST_F(PointGridTest, DraggingAColumnDividerSetsTheWidthFromTheColumnsLeftEdge) {
    const int divider = 2 * kPointColumnWidth;  // right edge of column 1
    grid.MouseMove({divider + 2, 10}, false);
    EXPECT_EQ(grid.Cursor(), CursorShape::SizeColumn);
    grid.LeftButtonDown({divider + 2, 10});
    EXPECT_EQ(grid.Mode(), MouseMode::SizingColumn);
    grid.MouseMove({divider + 40, 10}, true);
    EXPECT_EQ(grid.Sizing()->pos, divider + 40);
    grid.LeftButtonUp({divider + 40, 10});
    EXPECT_EQ(grid.ColumnWidth(1), kPointColumnWidth + 40);
    EXPECT_EQ(grid.Cursor(), CursorShape::Arrow);
    EXPECT_TRUE(log.empty());
}

TEST_F(PointGridTest, DoubleClickOnAColumnDividerFitsTheWidestContent) {
    grid.SetItemText(7, 2, "12345678901234567890");  // 20 characters of 7 pixels
    grid.LeftDoubleClick({3 * kPointColumnWidth - 1, 10});
    EXPECT_EQ(grid.ColumnWidth(2), 140 + 2 * CellGridModel::kTextMargin);
}

TEST_F(PointGridTest, RowDividersDoNothingWhileRowResizingIsOff) {
    grid.MouseMove({10, 40}, false);  // between rows 1 and 2 in the fixed column
    EXPECT_EQ(grid.Cursor(), CursorShape::Arrow);
    grid.SetRowResize(true);
    grid.MouseMove({10, 40}, false);
    EXPECT_EQ(grid.Cursor(), CursorShape::SizeRow);
}

// ---- wheel --------------------------------------------------------------------------------

struct WheelCase {
    const char* name;
    int rowsPerNotch;
    int delta;
    int topBefore;
    int topAfter;
};

class WheelTest : public PointGridTest, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(WheelTest, ScrollsRowsPerNotch) {
    const WheelCase& c = GetParam();
    grid.SetWheelRowsPerNotch(c.rowsPerNotch);
    grid.SetScrollPosition(c.topBefore, 1);
    grid.Wheel(c.delta);
    EXPECT_EQ(grid.TopRow(), c.topAfter);
}

INSTANTIATE_TEST_SUITE_P(Mouse, WheelTest,
                         ::testing::Values(WheelCase{"TwoNotchesUpThreeRowsEach", 3, 240, 15, 9},
                                           WheelCase{"TwoNotchesDown", 3, -240, 5, 11},
                                           WheelCase{"StopsAtTheTop", 3, 240, 3, 1},
                                           WheelCase{"StopsAtTheBottom", 3, -1200, 5, 21},
                                           WheelCase{"APagePerNotch", -1, -120, 1, 11},
                                           WheelCase{"LessThanANotchDoesNothing", 3, 60, 15, 15}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PointGridTest, WheelDefaultsToThreeRowsAndAddsUpSmallDeltas) {
    CellGridModel fresh;
    EXPECT_EQ(fresh.WheelRowsPerNotch(), 3);
    grid.SetScrollPosition(15, 1);
    grid.Wheel(60);
    grid.Wheel(60);
    EXPECT_EQ(grid.TopRow(), 12);
}

// ---- context menu -------------------------------------------------------------------------

TEST_F(PointGridTest, ContextMenuOnlyWhileUnlockedAndDeleteGreyedForOnePoint) {
    std::vector<int> commands;
    grid.SetMenuCommandHandler([&](int id) { commands.push_back(id); });

    locked = true;
    EXPECT_FALSE(grid.RightButtonDown(At(3, 1)).has_value());

    locked = false;
    auto items = grid.RightButtonDown(At(3, 1));
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].id, kCommandDeletePoint);
    EXPECT_EQ((*items)[0].text, "删除测点");
    EXPECT_TRUE((*items)[0].enabled);
    EXPECT_EQ((*items)[1].id, kCommandAddPoint);
    EXPECT_EQ((*items)[1].text, "增加测点");

    Fill(1);
    items = grid.RightButtonDown(At(1, 1));
    EXPECT_FALSE((*items)[0].enabled);
    EXPECT_TRUE((*items)[1].enabled);

    grid.ContextMenuCommand(kCommandAddPoint);
    EXPECT_EQ(commands, std::vector<int>{kCommandAddPoint});
}

// A right-click makes the clicked row current before its menu opens, so 删除测点 deletes the
// row the user pointed at; while locked it changes nothing.
TEST_F(PointGridTest, RightClickMakesTheClickedRowCurrent) {
    Fill(10);
    grid.SetFocusCell(8, 1);
    locked = true;
    grid.RightButtonDown(At(3, 1));
    EXPECT_EQ(grid.FocusCell().row, 8);
    locked = false;
    log.clear();
    ASSERT_TRUE(grid.RightButtonDown(At(3, 2)).has_value());
    EXPECT_EQ(grid.FocusCell(), (CellId{3, 1}));  // the column stays, the row follows
    EXPECT_TRUE(grid.IsCellSelected(3, 1));
    EXPECT_FALSE(grid.IsCellSelected(8, 1));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().code, kNotifyFocusChanged);
    EXPECT_EQ(log.back().row, 3);
}

}  // namespace
}  // namespace plakon::grid::test
