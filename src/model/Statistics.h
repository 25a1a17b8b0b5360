#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "model/Component.h"

namespace plakon {

enum class Verdict { Pass, Above, Below };

// Upper limit D + P and lower limit D - |M|, both inclusive.
struct Limits {
    int upper = 0;
    int lower = 0;
};
Limits ToleranceLimits(const Requirement& r);
Verdict Classify(int value, const Requirement& r);

// What the points of a component come to against its requirement.
struct Statistics {
    int count = 0;
    int average = 0;  // truncated toward zero
    int minimum = 0;
    int maximum = 0;
    int largestPositive = 0;  // largest value - design
    int largestNegative = 0;  // smallest value - design
    int pass = 0;
    int above = 0;
    int below = 0;
    float passRate = 0;  // percent
    float aboveRate = 0;
    float belowRate = 0;
};

// With no points every field is 0: nothing is divided by a count of 0.
Statistics ComputeStatistics(std::span<const int16_t> values, const Requirement& r);

// Stores the derived fields of a record from its points and its own requirement: average,
// minimum, maximum and the three rates always; the largest deviations only when asked,
// since some rewrites copy them unchanged.
void RefreshDerivedFields(ComponentRecord& record, std::span<const int16_t> values,
                          bool largestDeviationsToo);

// The relative deviation (value - design) / design * 100 in percent, rounded to single
// precision; nothing when the design value is 0 (it is infinite).
std::optional<float> RelativeDeviation(int value, const Requirement& r);

// Every rate the program prints: part of whole in percent with one decimal, rounded half up
// and counted exactly from the integers, so that the same counts read the same wherever they
// are printed: 2 of 3 "66.7%", 1 of 16 "6.3%"; empty when whole is not positive. A rate printed
// beside a verdict names the limits it was judged by (percent): the criterion (90 or 80) and,
// where a rule has one, the lower limit of a second sample (70 under the 80% rule). A rate below
// a limit that would round up to it is cut to the tenth below, so that "90.0%" never stands
// beside a failure (89.96% reads "89.9%") and "70.0%" never beside a rate that is too low for a
// second sample. Only there is a rate cut; everywhere else it is rounded.
std::string RateText(int64_t part, int64_t whole, int criterionPercent = 0,
                     int secondSamplePercent = 0);

// The window's rate texts of a component (its list row and the three rate fields): "0.0%"
// without points.
std::string PassRateText(const Statistics& s);
std::string AboveRateText(const Statistics& s);
std::string BelowRateText(const Statistics& s);

// Texts of one row of the point grid.
struct PointTexts {
    std::string number;     // "序号"
    std::string value;      // "厚度值"
    std::string deviation;  // "偏差"
    std::string relative;   // "相对偏差": "%0.2f%" or "∞" when the design value is 0
    std::string mark;       // "合格": "√" or "×"
    bool pass = false;      // √ is shown green, × red
};
PointTexts MakePointTexts(int pointNumber, int value, const Requirement& r);

// Vertical range of the chart.
struct ChartRange {
    float upper = 0;
    float lower = 0;
};
ChartRange ComputeChartRange(const Statistics& s, const Requirement& r);

}  // namespace plakon
