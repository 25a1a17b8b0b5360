#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "model/Statistics.h"
#include "report/ReportParams.h"

// How the components of a report are judged, one by one and together, by points or by
// component, and what the report's verdict then is.
namespace plakon::report {

// GB 50204-2015 Table 8.3.2: a slab's section size may lie 10 mm above and 5 mm below its
// design value.
inline constexpr int16_t kStandardPositive = 10;
inline constexpr int16_t kStandardNegative = 5;

// The requirement a component is judged against: its design value with the tolerances the
// judgement uses.
Requirement JudgedRequirement(const Requirement& own, const Judging& judging);

// The mean of a component's points as an exact fraction, so that no rounding decides a verdict.
struct Mean {
    int64_t sum = 0;
    int64_t count = 0;
};
Mean MeanOf(std::span<const int16_t> values);
// Within the limits, both inclusive; false without points.
bool MeanWithin(const Mean& mean, const Limits& limits);
// "104.8": one decimal, rounded half up, except that a mean outside the limits never reads as
// on or within them (94.96 below 95 reads "94.9", 110.02 above 110 reads "110.1"). Empty
// without points.
std::string MeanText(const Mean& mean, const Limits& limits);

// One component under the judgement: by points, its share of passing points against the
// criterion; by component, its mean within the tolerances. nullopt without points.
std::optional<bool> ComponentPasses(std::span<const int16_t> values, const Requirement& own,
                                    const Judging& judging);

// The counts of a report, added up component by component.
struct JudgedCount {
    // Not an aggregate, so that a pair of counts in braces is a Tally, never this.
    JudgedCount() = default;

    Tally points;      // every point; passing: within the tolerances the judgement uses
    Tally components;  // the components with points; passing: by the judgement
    int64_t withoutPoints = 0;

    void Add(std::span<const int16_t> values, const Requirement& own, const Judging& judging);
    // What the verdict counts.
    const Tally& Judged(Judgement judgement) const {
        return judgement == Judgement::Points ? points : components;
    }
    // The counts of a points tally alone, as a report judged by points has them.
    static JudgedCount OfPoints(const Tally& points);
};

// The report's verdict: none without anything to judge; under the 80% rule, a rate from 70% up
// to 80% is no verdict but asks for a second sample, unless this is the second sample, whose
// verdict is final on both samples together.
enum class Conclusion { None, Pass, Fail, SecondSample };
Conclusion Judge(const Tally& tally, const Judging& judging);
// The counts the verdict rests on: the report's, and the first sample's when there is one.
Tally WithFirstSample(const Tally& tally, const Judging& judging);
// "合格", "不合格", "需二次抽样"; empty for None.
std::string ConclusionText(Conclusion outcome);

}  // namespace plakon::report
