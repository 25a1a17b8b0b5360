#include "print/Chart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace plakon::print {

int ScreenChartStep(int pointCount) {
    return pointCount >= 50 ? 13 : 60 - 5 * (pointCount / 5);
}

int ScreenChartStep(int pointCount, int width, int templateWidth) {
    const int step = ScreenChartStep(pointCount);
    if (templateWidth <= 0 || width <= templateWidth) {
        return step;
    }
    return static_cast<int>(int64_t(step) * width / templateWidth);
}

int ToDevice(double position) {
    constexpr double kLimit = 1e8;
    if (position > kLimit) {
        return static_cast<int>(kLimit);
    }
    if (position < -kLimit) {
        return static_cast<int>(-kLimit);
    }
    return static_cast<int>(position);
}

ChartExtremes ComputeChartExtremes(const Statistics& s, const Requirement& r) {
    ChartExtremes e;
    e.upper = std::max(s.maximum, int(r.design));
    e.lower = std::min(s.minimum, int(r.negative));
    if (s.maximum == s.minimum && s.maximum != 0) {
        e.lower = r.negative;
    }
    return e;
}

ChartRange RangeFromExtremes(ChartExtremes e) {
    const float span = static_cast<float>(e.upper - e.lower);
    return {static_cast<float>(e.upper) + 0.2f * span, static_cast<float>(e.lower) - 0.2f * span};
}

ChartExtremes Widen(ChartExtremes a, ChartExtremes b) {
    return {std::min(a.lower, b.lower), std::max(a.upper, b.upper)};
}

ReferenceLines PlaceReferenceLines(int axisY, int scaleTop, float k, float lo, float hi,
                                   const Requirement& r, bool clampDesign) {
    const int design = r.design;
    const int upperLimit = design + r.positive;
    const int negative = std::abs(int(r.negative));
    ReferenceLines lines;
    if (clampDesign && float(design) >= hi) {
        lines.design = scaleTop;
    } else if (clampDesign && float(design) <= lo) {
        lines.design = axisY;
    } else {
        lines.design = ToDevice(float(axisY) - (float(design) - lo) * k);
    }
    lines.upper =
        float(upperLimit) >= hi ? scaleTop : ToDevice(float(lines.design) - float(r.positive) * k);
    lines.lower = float(design - negative) <= lo
                      ? axisY
                      : ToDevice(float(lines.design) + float(negative) * k);
    return lines;
}

ValueLabels MakeValueLabels(float lo, float hi) {
    return {static_cast<int>(lo), static_cast<int>((hi - lo) / 4)};
}

ChartMetrics DrawChart(DrawingSurface& s, const ChartInput& in) {
    using namespace screen;
    ChartMetrics metrics{in.step > 0 ? in.step : ScreenChartStep(int(in.values.size())), in.height};
    s.FillRect(0, 0, in.width, in.height, kWhite);
    s.SetTextColour(kRed);
    s.SetFont({kArialFace, kFontHeight, 400});
    if (!in.componentShown) {
        return metrics;
    }
    const int n = static_cast<int>(in.values.size());
    const int step = metrics.step;
    const int xe = kAxisX + n * step + 10;
    const int axisY = in.axisY;
    // The value ticks lie 40 pixels apart over the 158 pixels between the axis at 190 and the
    // scale's top at 32, and spread in proportion when the axis lies elsewhere.
    auto tick = [axisY](int i) { return 40 * i * (axisY - 32) / 158; };

    // Axes with their ticks, point numbers and arrow heads.
    s.SetPen({PenStyle::Solid, 2, kBlack});
    s.Line(kAxisX, axisY, xe, axisY);
    s.Line(xe, axisY, xe - 5, axisY + 5);
    s.Line(xe, axisY, xe - 5, axisY - 5);
    // Points beyond the image's right edge are cut off; nothing of them is drawn.
    const int visible = std::min(n, (s.Width() + kDotWidth - kAxisX) / step + 1);
    for (int j = 0; j < visible; ++j) {
        const int x = kAxisX + j * step;
        s.Line(x, axisY, x, axisY - 4);
        s.Text(x, axisY + 3, std::to_string(j + 1));
    }
    s.Line(kAxisX, axisY, kAxisX, 10);
    for (int i = 1; i <= 4; ++i) {
        s.Line(kAxisX, axisY - tick(i), kAxisX + 3, axisY - tick(i));
    }
    s.Line(kAxisX, 10, kAxisX - 5, 15);
    s.Line(kAxisX, 10, kAxisX + 5, 15);

    // An empty or unset range would divide by zero: the fixed range stands in for it.
    const bool fixed = !(in.range.upper > in.range.lower);
    const float lo = fixed ? kFixedLower : in.range.lower;
    const float hi = fixed ? kFixedUpper : in.range.upper;
    const float k = float(in.height - kScaleMargin) / (hi - lo);
    const int top = axisY - (in.height - kScaleMargin);

    for (int i = 0; i < visible; ++i) {
        const int x = kAxisX + i * step;
        const int y = ToDevice(float(axisY) - (float(in.values[size_t(i)]) - lo) * k);
        s.SetPen({PenStyle::Solid, kDotWidth, i == in.highlighted ? kRed : kBlack});
        s.Line(x, y, x, y);
    }

    const ReferenceLines lines = PlaceReferenceLines(axisY, top, k, lo, hi, in.requirement, !fixed);
    s.SetPen({PenStyle::Solid, 1, kGreen});
    s.Line(kAxisX, lines.design, xe, lines.design);

    const ValueLabels labels = MakeValueLabels(lo, hi);
    for (int i = 0; i < 5; ++i) {
        s.Text(kLabelX, axisY - 5 - tick(i), std::to_string(labels.first + i * labels.step));
    }

    s.SetPen({PenStyle::Dot, 1, kRed});
    s.Line(kAxisX, lines.upper, xe, lines.upper);
    s.Line(kAxisX, lines.lower, xe, lines.lower);
    return metrics;
}

}  // namespace plakon::print
