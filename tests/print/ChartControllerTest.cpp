#include <gtest/gtest.h>

#include "app/ControllerFixture.h"
#include "print/Chart.h"

// What the main window's operations keep for the chart and the print job.
namespace plakon::test {
namespace {

using ChartControllerTest = ControllerTest;

TEST_F(ChartControllerTest, EditedPointWidensTheRangeAndNeverShrinksIt) {
    OpenThree();
    c.ShowComponent(0);  // A: 100, 101, 94, 120; design 100, negative deviation 5
    const ChartRange shown = c.Current().chart;
    EXPECT_EQ(shown.upper, print::RangeFromExtremes({5, 120}).upper);
    c.ChangePointValue(4, 1, "100");  // the largest point comes down: the range stays
    EXPECT_EQ(c.Current().chart.upper, shown.upper);
    EXPECT_EQ(c.Current().chart.lower, shown.lower);
    c.ChangePointValue(1, 1, "150");  // above the range: it widens
    EXPECT_EQ(c.Current().chart.upper, print::RangeFromExtremes({5, 150}).upper);
    c.ShowComponent(1);  // another component gets its own range afresh
    c.ShowComponent(0);
    EXPECT_EQ(c.Current().chart.upper, print::RangeFromExtremes({5, 150}).upper);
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
