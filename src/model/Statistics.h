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

// "87.5%": a rate with one decimal and a percent sign.
std::string RateText(float rate);
// The pass rate text of a list row: "0.0%" without points.
std::string PassRateText(const Statistics& s);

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
