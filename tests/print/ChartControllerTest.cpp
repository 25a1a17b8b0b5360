#include <gtest/gtest.h>

#include "app/ControllerFixture.h"

// What the main window's operations keep for the chart and the print job.
namespace plakon::test {
namespace {

using ChartControllerTest = ControllerTest;

// The range is the extremes widened by a fifth of their span each way: below, the lowest point
// or the negative deviation, whichever is smaller; above, the highest point or the design value.
TEST_F(ChartControllerTest, EditedPointWidensTheRangeAndNeverShrinksIt) {
    OpenThree();
    c.ShowComponent(0);  // A: 100, 101, 94, 120; design 100, negative deviation 5
    EXPECT_FLOAT_EQ(c.Current().chart.upper, 143.0f);  // 120 + 115 / 5
    EXPECT_FLOAT_EQ(c.Current().chart.lower, -18.0f);  // 5 - 115 / 5
    c.ChangePointValue(4, 1, "100");                   // the largest point comes down: it stays
    EXPECT_FLOAT_EQ(c.Current().chart.upper, 143.0f);
    EXPECT_FLOAT_EQ(c.Current().chart.lower, -18.0f);
    c.ChangePointValue(1, 1, "150");                   // above the range: it widens
    EXPECT_FLOAT_EQ(c.Current().chart.upper, 179.0f);  // 150 + 145 / 5
    EXPECT_FLOAT_EQ(c.Current().chart.lower, -24.0f);
    c.ShowComponent(1);  // another component gets its own range afresh
    c.ShowComponent(0);
    EXPECT_FLOAT_EQ(c.Current().chart.upper, 179.0f);
}

TEST_F(ChartControllerTest, PrintListIsTheTickedRowsElseTheSelectedOne) {
    OpenThree();
    c.ShowComponent(1);
    EXPECT_EQ(c.PrintList(), std::vector<int>{1});
    c.TickRow(2, true);
    c.TickRow(0, true);
    EXPECT_EQ(c.PrintList(), (std::vector<int>{0, 2}));
}

}  // namespace
}  // namespace plakon::test
