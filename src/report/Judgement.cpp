#include "report/Judgement.h"

#include <cstdlib>

#include "platform/Text.h"

namespace plakon::report {
namespace {

// Wide enough for any sum of 16-bit values times 20.
using Wide = __int128;

Wide FloorDiv(Wide a, Wide b) {
    const Wide q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

Requirement JudgedRequirement(const Requirement& own, const Judging& judging) {
    if (judging.Tolerances() == ToleranceSource::DataFile) {
        return own;
    }
    return {own.design, kStandardPositive, kStandardNegative};
}

Mean MeanOf(std::span<const int16_t> values) {
    Mean m;
    for (int16_t v : values) {
        m.sum += v;
    }
    m.count = int64_t(values.size());
    return m;
}

bool MeanWithin(const Mean& m, const Limits& l) {
    return m.count > 0 && Wide(m.sum) >= Wide(l.lower) * m.count &&
           Wide(m.sum) <= Wide(l.upper) * m.count;
}

std::string MeanText(const Mean& m, const Limits& l) {
    if (m.count <= 0) {
        return "";
    }
    const Wide sum = m.sum, n = m.count;
    Wide tenths = FloorDiv(sum * 20 + n, n * 2);  // to the nearest, half up
    if (sum < Wide(l.lower) * n) {
        tenths = FloorDiv(sum * 10, n);  // below the limit: never up onto it
    } else if (sum > Wide(l.upper) * n) {
        tenths = -FloorDiv(-sum * 10, n);  // above it: never down onto it
    }
    const bool negative = tenths < 0;
    const Wide a = negative ? -tenths : tenths;
    return Format("%s%lld.%lld", negative ? "-" : "", static_cast<long long>(a / 10),
                  static_cast<long long>(a % 10));
}

std::optional<bool> ComponentPasses(std::span<const int16_t> values, const Requirement& own,
                                    const Judging& judging) {
    if (values.empty()) {
        return std::nullopt;
    }
    const Requirement r = JudgedRequirement(own, judging);
    if (judging.judgement == Judgement::Components) {
        return MeanWithin(MeanOf(values), ToleranceLimits(r));
    }
    Tally t;
    for (int16_t v : values) {
        ++t.total;
        t.passed += Classify(v, r) == Verdict::Pass;
    }
    return TallyPasses(t, judging.criterion);
}

void JudgedCount::Add(std::span<const int16_t> values, const Requirement& own,
                      const Judging& judging) {
    const Requirement r = JudgedRequirement(own, judging);
    for (int16_t v : values) {
        ++points.total;
        points.passed += Classify(v, r) == Verdict::Pass;
    }
    const std::optional<bool> passes = ComponentPasses(values, own, judging);
    if (!passes) {
        ++withoutPoints;
        return;
    }
    ++components.total;
    components.passed += *passes;
}

JudgedCount JudgedCount::OfPoints(const Tally& points) {
    JudgedCount c;
    c.points = points;
    return c;
}

Tally WithFirstSample(const Tally& t, const Judging& judging) {
    if (!judging.firstSample) {
        return t;
    }
    return {t.total + judging.firstSample->total, t.passed + judging.firstSample->passed};
}

Conclusion Judge(const Tally& t, const Judging& judging) {
    if (t.total <= 0) {
        return Conclusion::None;
    }
    if (judging.firstSample) {
        return TallyPasses(WithFirstSample(t, judging), judging.criterion) ? Conclusion::Pass
                                                                           : Conclusion::Fail;
    }
    if (MaySampleAgain(t, judging.criterion)) {
        return Conclusion::SecondSample;
    }
    return TallyPasses(t, judging.criterion) ? Conclusion::Pass : Conclusion::Fail;
}

std::string ConclusionText(Conclusion outcome) {
    switch (outcome) {
        case Conclusion::Pass:
            return "合格";
        case Conclusion::Fail:
            return "不合格";
        case Conclusion::SecondSample:
            return "需二次抽样";
        case Conclusion::None:
            break;
    }
    return "";
}

}  // namespace plakon::report
