#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "model/Statistics.h"

namespace plakon {
namespace {

TEST(Classify, LimitsAreInclusiveAndTheNegativeDeviationCountsByMagnitude) {
    struct Case {
        int value;
        Verdict expected;
    };
    const Case cases[] = {{95, Verdict::Pass},
                          {110, Verdict::Pass},
                          {100, Verdict::Pass},
                          {94, Verdict::Below},
                          {111, Verdict::Above}};
    for (int16_t negative : {int16_t(5), int16_t(-5)}) {
        Requirement r{100, 10, negative};
        for (const auto& c : cases) {
            EXPECT_EQ(Classify(c.value, r), c.expected) << c.value << " with M=" << negative;
        }
    }
    // The positive deviation keeps its sign: -10 puts the upper limit below the design.
    EXPECT_EQ(Classify(95, Requirement{100, -10, 5}), Verdict::Above);
}

TEST(ComputeStatistics, DerivesEveryResult) {
    std::vector<int16_t> points{100, 101, 94, 120};
    Statistics s = ComputeStatistics(points, Requirement{100, 5, 5});
    EXPECT_EQ(s.count, 4);
    EXPECT_EQ(s.average, 103);
    EXPECT_EQ(s.minimum, 94);
    EXPECT_EQ(s.maximum, 120);
    EXPECT_EQ(s.largestPositive, 20);
    EXPECT_EQ(s.largestNegative, -6);
    EXPECT_EQ(s.pass, 2);
    EXPECT_EQ(s.above, 1);
    EXPECT_EQ(s.below, 1);
    EXPECT_FLOAT_EQ(s.passRate, 50.0f);
    EXPECT_EQ(PassRateText(s), "50.0%");
    EXPECT_EQ(AboveRateText(s), "25.0%");
    EXPECT_EQ(BelowRateText(s), "25.0%");
}

// One rule for every rate printed: half up to one decimal from the exact counts; beside a
// failing verdict, never the criterion's value or more.
TEST(RateText, RoundsHalfUpAndCutsOnlyWhatWouldReadAsMeetingTheCriterion) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t part, whole;
        int criterion;  // 0: no verdict beside the rate
        const char* text;
        int secondSample = 0;  // the lower limit of a second sample, 70 under the 80% rule
    } cases[] = {
        {2, 3, 0, "66.7%"},
        {2, 3, 90, "66.7%"},  // far below: rounded, not cut
        {399, 499, 0, "80.0%"},
        {399, 499, 90, "80.0%"},
        {399, 499, 80, "79.9%"},  // 79.96 beside 不合格
        {361, 400, 0, "90.3%"},
        {361, 400, 90, "90.3%"},  // 90.25: half up, passing
        {1, 16, 0, "6.3%"},
        {1, 80, 0, "1.3%"},
        {3, 2000, 0, "0.2%"},  // halves
        {1, 2001, 0, "0.0%"},  // 0.0499…
        {9, 10, 90, "90.0%"},
        {8, 10, 80, "80.0%"},  // on the limit: passes
        {1799, 2000, 90, "89.9%"},
        {1799, 2000, 0, "90.0%"},  // 89.95
        {1599, 2000, 80, "79.9%"},
        {1599, 2000, 90, "80.0%"},
        {17989, 20000, 90, "89.9%"},  // 89.945 rounds down anyway
        {0, 5, 90, "0.0%"},
        {699, 999, 80, "70.0%"},      // 69.97: without the second sample's limit, rounded
        {699, 999, 80, "69.9%", 70},  // beside 不合格, too low for a second sample
        {7, 10, 80, "70.0%", 70},     // on the limit: a second sample
        {799, 999, 80, "79.9%", 70},  // 79.98: a second sample, never "80.0%"
        {5, 5, 90, "100.0%"},
        {9000000000000000, 10000000000000001, 90, "89.9%"},  // a double cannot tell it from 90
        {kMax - 1, kMax, 0, "100.0%"},
        {0, 0, 0, ""},
        {1, -1, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RateText(c.part, c.whole, c.criterion, c.secondSample), c.text)
            << c.part << "/" << c.whole << " criterion " << c.criterion << "/" << c.secondSample;
    }
    // The window's texts use the same rule (90.25 no longer reads 90.2), "0.0%" without points.
    std::vector<int16_t> v(400, 100);
    std::fill(v.begin() + 361, v.end(), int16_t(0));
    EXPECT_EQ(PassRateText(ComputeStatistics(v, Requirement{100, 5, 5})), "90.3%");
    EXPECT_EQ(BelowRateText(ComputeStatistics(v, Requirement{100, 5, 5})), "9.8%");  // 9.75
}

TEST(ComputeStatistics, EdgeCases) {
    // Average truncates toward zero, also for negative sums.
    EXPECT_EQ(ComputeStatistics(std::vector<int16_t>{99, 100, 100, 100, 100}, {}).average, 99);
    EXPECT_EQ(ComputeStatistics(std::vector<int16_t>{-3, -4}, {}).average, -3);
    // All points below the design value: the largest positive deviation is negative.
    Statistics below = ComputeStatistics(std::vector<int16_t>{80, 90}, Requirement{100, 5, 5});
    EXPECT_EQ(below.largestPositive, -10);
    EXPECT_EQ(below.largestNegative, -20);
    // One of three passes.
    Statistics third = ComputeStatistics(std::vector<int16_t>{100, 0, 0}, Requirement{100, 5, 5});
    EXPECT_EQ(PassRateText(third), "33.3%");
    // No points: nothing divided, the rates read 0.0%.
    Statistics none = ComputeStatistics(std::span<const int16_t>{}, Requirement{100, 5, 5});
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(PassRateText(none), "0.0%");
    EXPECT_EQ(AboveRateText(none), "0.0%");
    EXPECT_EQ(BelowRateText(none), "0.0%");
    // Extreme values do not overflow the 32-bit sum.
    std::vector<int16_t> many(65535, 32767);
    EXPECT_EQ(ComputeStatistics(many, {}).average, 32767);
    std::vector<int16_t> low(65535, -32768);
    EXPECT_EQ(ComputeStatistics(low, {}).average, -32768);
}

TEST(PointTexts, RowTexts) {
    Requirement r{100, 5, 5};
    PointTexts t = MakePointTexts(3, 94, r);
    EXPECT_EQ(t.number, "3");
    EXPECT_EQ(t.value, "94");
    EXPECT_EQ(t.deviation, "-6");
    EXPECT_EQ(t.relative, "-6.00%");
    EXPECT_EQ(t.mark, "×");
    EXPECT_FALSE(t.pass);
    t = MakePointTexts(1, 105, r);
    EXPECT_EQ(t.relative, "5.00%");
    EXPECT_EQ(t.mark, "√");
    EXPECT_EQ(MakePointTexts(1, 7, Requirement{120, 5, 5}).relative, "-94.17%");
    EXPECT_EQ(MakePointTexts(1, 105, Requirement{0, 5, 5}).relative, "∞");
}

TEST(ChartRange, SpansDesignAndPointsWithAFifthMargin) {
    // hi = max(120, 100) = 120; lo = min(94, M=5) = 5; span 115.
    Statistics s = ComputeStatistics(std::vector<int16_t>{100, 101, 94, 120}, {100, 5, 5});
    ChartRange c = ComputeChartRange(s, {100, 5, 5});
    EXPECT_FLOAT_EQ(c.upper, 120 + 0.2f * 115);
    EXPECT_FLOAT_EQ(c.lower, 5 - 0.2f * 115);
    // All points equal and not 0: lo is M even when the points lie lower.
    Statistics flat = ComputeStatistics(std::vector<int16_t>{3, 3}, {100, 5, 8});
    ChartRange f = ComputeChartRange(flat, {100, 5, 8});
    EXPECT_FLOAT_EQ(f.lower, 8 - 0.2f * 92);
}

TEST(ComponentRecord, NameFitsTheFieldOrIsShortened) {
    ComponentRecord r;
    r.SetName("一层楼板A区");
    EXPECT_EQ(r.Name(), "一层楼板A区");
    EXPECT_FALSE(ComponentRecord::NameFits("一二三四五六七八九十一二三四五六七八九十"));
    r.SetName("一二三四五六七八九十一二三四五六七八九十");
    EXPECT_EQ(r.Name(), "一二三四五六七八九十一二三四五六七八九");
    EXPECT_EQ(r.name[39], 0);
}

TEST(RefreshDerivedFields, LargestDeviationsOnlyWhenAsked) {
    ComponentRecord r;
    r.SetRequirement({100, 5, 5});
    r.largestPositive = 77;
    std::vector<int16_t> v{100, 110};
    RefreshDerivedFields(r, v, false);
    EXPECT_EQ(r.average, 105);
    EXPECT_EQ(r.maximum, 110);
    EXPECT_FLOAT_EQ(r.passRate, 50.0f);
    EXPECT_EQ(r.largestPositive, 77);
    RefreshDerivedFields(r, v, true);
    EXPECT_EQ(r.largestPositive, 10);
    EXPECT_EQ(r.largestNegative, 0);
}

}  // namespace
}  // namespace plakon
