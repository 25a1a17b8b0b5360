#include <gtest/gtest.h>

#include "print/Chart.h"
#include "print/RecordingSurface.h"

namespace plakon::print {
namespace {

using Line = RecordingSurface::LineCall;

const Pen kAxisPen{PenStyle::Solid, 2, kBlack};
const Pen kDesignPen{PenStyle::Solid, 1, kGreen};
const Pen kLimitPen{PenStyle::Dot, 1, kRed};

struct Drawn {
    RecordingSurface s{400, 250};
    ChartMetrics metrics;
    std::vector<Line> Dots() const {
        std::vector<Line> dots;
        for (const Line& l : s.lines)
            if (l.pen.width == screen::kDotWidth)
                dots.push_back(l);
        return dots;
    }
    int DesignY() const { return s.LinesWith(kDesignPen).at(0).y0; }
    int UpperY() const { return s.LinesWith(kLimitPen).at(0).y0; }
    int LowerY() const { return s.LinesWith(kLimitPen).at(1).y0; }
};

Drawn Draw(std::vector<int16_t> values, Requirement r, ChartRange range, int highlighted = -1) {
    Drawn d;
    ChartInput in{true, 400, 250, values, r, range, highlighted};
    d.metrics = DrawChart(d.s, in);
    return d;
}

TEST(ScreenChart, AxesTicksLabelsAndPointsAtTheirPixels) {
    // H = 250: k = 198 / (hi - lo) = 198 / 99 = 2 pixels per mm.
    Drawn d = Draw({100, 120, 60}, {100, 10, 5}, {129, 30}, 1);
    const int step = 60, xe = 50 + 3 * step + 10;
    EXPECT_EQ(d.metrics.step, step);
    EXPECT_EQ(d.metrics.height, 250);
    EXPECT_EQ(d.s.fills.at(0).colour, kWhite);
    auto axes = d.s.LinesWith(kAxisPen);
    for (const Line& want : std::vector<Line>{{50, 190, xe, 190, kAxisPen},
                                              {xe, 190, xe - 5, 195, kAxisPen},
                                              {xe, 190, xe - 5, 185, kAxisPen},
                                              {50, 190, 50, 10, kAxisPen},
                                              {50, 10, 45, 15, kAxisPen},
                                              {50, 10, 55, 15, kAxisPen},
                                              {110, 190, 110, 186, kAxisPen},
                                              {50, 30, 53, 30, kAxisPen}})
        EXPECT_TRUE(d.s.HasLine(want.x0, want.y0, want.x1, want.y1)) << want.x0 << "," << want.y0;
    // Point numbers under their ticks and five red Arial labels: 30, 54, 78, 102, 126.
    ASSERT_NE(d.s.FindText("2"), nullptr);
    EXPECT_EQ(d.s.FindText("2")->x, 110);
    EXPECT_EQ(d.s.FindText("2")->y, 193);
    EXPECT_EQ(d.s.FindText("2")->colour, kRed);
    EXPECT_EQ(d.s.FindText("2")->font, (Font{kArialFace, 12, 400}));
    int labelY = 185;
    for (const char* label : {"30", "54", "78", "102", "126"}) {
        ASSERT_NE(d.s.FindText(label), nullptr) << label;
        EXPECT_EQ(d.s.FindText(label)->x, 28);
        EXPECT_EQ(d.s.FindText(label)->y, labelY);
        labelY -= 40;
    }
    // Dots: 190 - (v - 30) * 2, the highlighted one red.
    auto dots = d.Dots();
    ASSERT_EQ(dots.size(), 3u);
    EXPECT_EQ(dots[0].y0, 50);
    EXPECT_EQ(dots[1].y0, 10);
    EXPECT_EQ(dots[2].y0, 130);
    EXPECT_EQ(dots[2].x0, 170);
    EXPECT_EQ(dots[0].pen.colour, kBlack);
    EXPECT_EQ(dots[1].pen.colour, kRed);
    // Design line at y(100) = 50; limits 10 * 2 above and 5 * 2 below it, from 50 to xe.
    EXPECT_EQ(d.DesignY(), 50);
    EXPECT_EQ(d.UpperY(), 30);
    EXPECT_EQ(d.LowerY(), 60);
    EXPECT_EQ(d.s.LinesWith(kLimitPen).at(0).x1, xe);
}

TEST(ScreenChart, StepByPointCount) {
    const std::pair<int, int> cases[] = {{0, 60},  {4, 60},  {5, 55},  {44, 20},
                                         {45, 15}, {49, 15}, {50, 13}, {1024, 13}};
    for (auto [n, step] : cases) {
        EXPECT_EQ(ScreenChartStep(n), step) << n;
        std::vector<int16_t> values(size_t(n), 100);
        EXPECT_EQ(Draw(values, {100, 10, 5}, {129, 30}).metrics.step, step) << n;
    }
}

// A chart wider than the template's spreads its points in proportion; at the template's width
// or below, the step by point count stands.
TEST(ScreenChart, AWiderChartSpreadsItsPoints) {
    struct Case {
        int n, width, templateWidth, step;
    };
    const Case cases[] = {{6, 650, 650, 55},
                          {6, 500, 650, 55},
                          {6, 1300, 650, 110},
                          {60, 1625, 650, 32},
                          {6, 1300, 0, 55}};
    for (const Case& c : cases)
        EXPECT_EQ(ScreenChartStep(c.n, c.width, c.templateWidth), c.step)
            << c.n << " " << c.width << " " << c.templateWidth;
}

TEST(ScreenChart, NegativeDeviationSignDoesNotMoveTheLowerLimit) {
    EXPECT_EQ(Draw({100}, {100, 10, -8}, {129, 30}).LowerY(),
              Draw({100}, {100, 10, 8}, {129, 30}).LowerY());
    EXPECT_EQ(Draw({100}, {100, 10, 8}, {129, 30}).LowerY(), 50 + 16);
}

TEST(ScreenChart, LinesClampedToTheScale) {
    // Top of the scale: 190 - (250 - 52) = -8.
    struct Case {
        Requirement r;
        int design, upper, lower;
    };
    const Case cases[] = {
        {{129, 10, 5}, -8, -8, 2},      // design at hi: top; limits from the drawn line
        {{200, 10, 5}, -8, -8, 2},      // design above hi
        {{30, 10, 5}, 190, 170, 190},   // design at lo: on the axis; lower limit clamped
        {{10, 10, 50}, 190, 170, 190},  // design below lo
        {{120, 20, 100}, 10, -8, 190},  // both limits beyond the range
    };
    for (const Case& c : cases) {
        Drawn d = Draw({100}, c.r, {129, 30});
        EXPECT_EQ(d.DesignY(), c.design) << c.r.design;
        EXPECT_EQ(d.UpperY(), c.upper) << c.r.design;
        EXPECT_EQ(d.LowerY(), c.lower) << c.r.design;
    }
}

TEST(ScreenChart, NoPointsAndNoRange) {
    // 0 points: x axis to 60, no ticks or dots, reference lines from 50 to 60; the fixed
    // range -5..35 labels -5, 5, 15, 25, 35 and leaves the design line unclamped.
    Drawn d = Draw({}, {100, 10, 5}, {0, 0});
    EXPECT_TRUE(d.s.HasLine(50, 190, 60, 190));
    EXPECT_TRUE(d.Dots().empty());
    EXPECT_EQ(d.s.LinesWith(kDesignPen).at(0).x1, 60);
    for (const char* label : {"-5", "5", "15", "25", "35"})
        EXPECT_NE(d.s.FindText(label), nullptr) << label;
    // k = 198 / 40: y(100) = 190 - 105 * 4.95 = -329.75, not clamped to the top.
    EXPECT_EQ(d.DesignY(), -329);
}

TEST(ScreenChart, EmptyRangeFallsBackToTheFixedOne) {
    // All points, design and deviation 5: an empty range that would divide by zero.
    Drawn d = Draw({5, 5}, {5, 0, 5}, {5, 5});
    EXPECT_NE(d.s.FindText("35"), nullptr);
    EXPECT_EQ(d.Dots().at(0).y0, 140);  // 190 - 10 * 4.95, truncated
}

// A window that gives the chart less or more height than its 210 pixels keeps the axis 20
// pixels above the bottom and the scale's top at 32: every point, tick and label stays inside
// the picture, the lowest value on the axis and the highest at the top.
TEST(ScreenChart, FollowsTheHeightTheWindowGivesIt) {
    for (int height : {170, 210, 390}) {
        RecordingSurface s(400, height);
        const std::vector<int16_t> values{30, 80, 129};
        ChartInput in{true, 400, height, values, {100, 10, 5}, {129, 30}, -1, height - 20};
        DrawChart(s, in);
        const int axis = height - 20;
        EXPECT_TRUE(s.HasLine(50, axis, 50 + 3 * 60 + 10, axis)) << height;
        std::vector<int> dots;
        for (const Line& l : s.lines)
            if (l.pen.width == screen::kDotWidth)
                dots.push_back(l.y0);
        ASSERT_EQ(dots.size(), 3u);
        EXPECT_EQ(dots[0], axis) << height;
        EXPECT_EQ(dots[2], 32) << height;
        EXPECT_TRUE(dots[0] > dots[1] && dots[1] > dots[2]);
        for (const auto& t : s.texts) {
            EXPECT_GE(t.y, 0) << height << " " << t.text;
            EXPECT_LE(t.y + screen::kFontHeight, height) << height << " " << t.text;
        }
        // The value ticks: 40 pixels apart at the template's height, in proportion otherwise.
        const int spacing = 40 * (axis - 32) / 158;
        EXPECT_TRUE(s.HasLine(50, axis - spacing, 53, axis - spacing)) << height;
        if (height == 210) {
            EXPECT_TRUE(s.HasLine(50, 150, 53, 150));
        }
    }
}

TEST(ScreenChart, NoComponentIsWhite) {
    RecordingSurface s(400, 250);
    ChartInput in;
    in.width = 400;
    in.height = 250;
    DrawChart(s, in);
    ASSERT_EQ(s.fills.size(), 1u);
    EXPECT_EQ(s.fills[0].colour, kWhite);
    EXPECT_EQ(s.fills[0].width, 400);
    EXPECT_TRUE(s.lines.empty());
    EXPECT_TRUE(s.texts.empty());
}

}  // namespace
}  // namespace plakon::print

namespace plakon::print {
namespace {

TEST(ChartRangeRule, SameAsTheModelsAndWidenedOnly) {
    const Requirement r{100, 10, 5};
    const Statistics s{.count = 3, .minimum = 90, .maximum = 120};
    const ChartExtremes e = ComputeChartExtremes(s, r);
    EXPECT_EQ(e.lower, 5);
    EXPECT_EQ(e.upper, 120);
    const ChartRange a = RangeFromExtremes(e), b = ComputeChartRange(s, r);
    EXPECT_EQ(a.upper, b.upper);
    EXPECT_EQ(a.lower, b.lower);
    const ChartExtremes w = Widen(e, {10, 100});
    EXPECT_EQ(w.lower, 5);
    EXPECT_EQ(w.upper, 120);
    EXPECT_EQ(Widen(e, {-3, 150}).upper, 150);
}

}  // namespace
}  // namespace plakon::print
