#include "model/Statistics.h"

#include <cstdio>
#include <cstdlib>

namespace plakon {
namespace {

// Wide enough that any 64-bit count times 2000 stays exact.
using Wide = __int128;

// part of whole (whole > 0) in tenths of a percent, rounded half up.
int64_t RateTenths(int64_t part, int64_t whole) {
    return static_cast<int64_t>((Wide(part) * 2000 + whole) / (Wide(whole) * 2));
}

// The window shows "0.0%" for a component without points.
std::string WindowRateText(int part, int count) {
    return count > 0 ? RateText(part, count) : "0.0%";
}

}  // namespace

Limits ToleranceLimits(const Requirement& r) {
    return {int(r.design) + int(r.positive), int(r.design) - std::abs(int(r.negative))};
}

Verdict Classify(int value, const Requirement& r) {
    Limits limits = ToleranceLimits(r);
    if (value >= limits.lower && value <= limits.upper) {
        return Verdict::Pass;
    }
    return value > limits.upper ? Verdict::Above : Verdict::Below;
}

Statistics ComputeStatistics(std::span<const int16_t> values, const Requirement& r) {
    Statistics s;
    if (values.empty()) {
        return s;
    }
    const int design = r.design;
    int32_t sum = 0;
    s.count = static_cast<int>(values.size());
    s.minimum = s.maximum = values[0];
    s.largestPositive = s.largestNegative = values[0] - design;
    for (int16_t v : values) {
        sum += v;
        if (v < s.minimum)
            s.minimum = v;
        if (v > s.maximum)
            s.maximum = v;
        int deviation = v - design;
        if (deviation > s.largestPositive)
            s.largestPositive = deviation;
        if (deviation < s.largestNegative)
            s.largestNegative = deviation;
        switch (Classify(v, r)) {
            case Verdict::Pass:
                ++s.pass;
                break;
            case Verdict::Above:
                ++s.above;
                break;
            case Verdict::Below:
                break;
        }
    }
    s.below = s.count - s.pass - s.above;
    s.average = sum / s.count;
    const float n = static_cast<float>(s.count);
    s.passRate = static_cast<float>(s.pass) / n * 100.0f;
    s.aboveRate = static_cast<float>(s.above) / n * 100.0f;
    s.belowRate = static_cast<float>(s.below) / n * 100.0f;
    return s;
}

void RefreshDerivedFields(ComponentRecord& record, std::span<const int16_t> values,
                          bool largestDeviationsToo) {
    Statistics s = ComputeStatistics(values, record.GetRequirement());
    record.average = static_cast<int16_t>(s.average);
    record.minimum = static_cast<int16_t>(s.minimum);
    record.maximum = static_cast<int16_t>(s.maximum);
    record.passRate = s.passRate;
    record.aboveRate = s.aboveRate;
    record.belowRate = s.belowRate;
    if (largestDeviationsToo) {
        record.largestPositive = static_cast<int16_t>(s.largestPositive);
        record.largestNegative = static_cast<int16_t>(s.largestNegative);
    }
}

std::string RateText(int64_t part, int64_t whole, int criterionPercent,
                     int secondSamplePercent) {
    if (whole <= 0 || part < 0) {
        return "";
    }
    int64_t tenths = RateTenths(part, whole);
    for (const int limit : {criterionPercent, secondSamplePercent}) {
        const bool below = Wide(part) * 100 < Wide(whole) * limit;
        if (below && tenths >= int64_t(limit) * 10) {
            tenths = static_cast<int64_t>(Wide(part) * 1000 / whole);
        }
    }
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%lld%%", static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
    return text;
}

std::string PassRateText(const Statistics& s) {
    return WindowRateText(s.pass, s.count);
}

std::string AboveRateText(const Statistics& s) {
    return WindowRateText(s.above, s.count);
}

std::string BelowRateText(const Statistics& s) {
    return WindowRateText(s.below, s.count);
}

std::optional<float> RelativeDeviation(int value, const Requirement& r) {
    if (r.design == 0) {
        return std::nullopt;
    }
    const int deviation = value - int(r.design);
    return static_cast<float>(static_cast<double>(deviation) / r.design * 100.0);
}

PointTexts MakePointTexts(int pointNumber, int value, const Requirement& r) {
    PointTexts t;
    t.number = std::to_string(pointNumber);
    t.value = std::to_string(value);
    const int deviation = value - int(r.design);
    t.deviation = std::to_string(deviation);
    if (auto relative = RelativeDeviation(value, r)) {
        char text[64];
        std::snprintf(text, sizeof text, "%0.2f%%", static_cast<double>(*relative));
        t.relative = text;
    } else {
        t.relative = "∞";
    }
    t.pass = Classify(value, r) == Verdict::Pass;
    t.mark = t.pass ? "√" : "×";
    return t;
}

ChartRange ComputeChartRange(const Statistics& s, const Requirement& r) {
    const int hi = s.maximum > int(r.design) ? s.maximum : int(r.design);
    int lo = s.minimum < int(r.negative) ? s.minimum : int(r.negative);
    if (s.maximum == s.minimum && s.maximum != 0) {
        lo = r.negative;
    }
    const float span = static_cast<float>(hi - lo);
    return {static_cast<float>(hi) + 0.2f * span, static_cast<float>(lo) - 0.2f * span};
}

}  // namespace plakon
