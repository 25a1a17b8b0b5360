#pragma once
#include <cstdint>
#include <span>

#include "model/Statistics.h"
#include "print/DrawingSurface.h"

// The statistics chart of one component: its points as dots against a value axis, with the
// design line and the two tolerance lines. The screen chart has a fixed pixel layout; the
// printed chart (PrintLayout.h) scales the same rules to the page.
namespace plakon::print {

namespace screen {
inline constexpr int kAxisY = 190;       // the x axis
inline constexpr int kAxisX = 50;        // the value axis
inline constexpr int kLabelX = 28;       // left edge of the value labels
inline constexpr int kScaleMargin = 52;  // chart height minus the scale's height
inline constexpr int kDotWidth = 7;
inline constexpr int kFontHeight = 12;
// The range used while none has been set (or the set one is empty).
inline constexpr float kFixedLower = -5;
inline constexpr float kFixedUpper = 35;
}  // namespace screen

// Horizontal distance between points on screen: 60 pixels for up to 4 points, 5 less for
// every further 5 points, and 13 from 50 points on.
int ScreenChartStep(int pointCount);
// The step on a chart area width pixels wide whose template width is templateWidth: on a wider
// area the points spread in proportion, so the chart fills it as it fills the template's; at
// the template's width or less, the step above.
int ScreenChartStep(int pointCount, int width, int templateWidth);

struct ChartInput {
    bool componentShown = false;
    int width = 0;  // the chart area's size in pixels
    int height = 0;
    std::span<const int16_t> values;
    Requirement requirement;
    ChartRange range;      // both ends 0: no range set
    int highlighted = -1;  // 0-based point drawn red; -1 for none
    // Where the x axis lies. At the window's template size the chart is 210 pixels high with
    // the axis at 190; a window that gives the chart more or less height keeps the axis 20
    // pixels above its bottom, and the value ticks spread over the scale's height.
    int axisY = screen::kAxisY;
    int step = 0;  // pixels between the points; 0: ScreenChartStep of their count
};

// What the hit test needs of the last drawing.
struct ChartMetrics {
    int step = 0;
    int height = 0;
};

// Draws the whole screen chart onto a surface of width x height pixels (an off-screen image
// that the window then copies in one go).
ChartMetrics DrawChart(DrawingSurface& surface, const ChartInput& input);

// Where the design line and the two tolerance lines go, for a scale whose value lo lies on
// axisY and whose top is scaleTop, k device units per millimetre. The design line is clamped
// to the scale when clampDesign; the tolerance lines are placed from the design line's drawn
// position and always clamped.
struct ReferenceLines {
    int design = 0;
    int upper = 0;
    int lower = 0;
};
ReferenceLines PlaceReferenceLines(int axisY, int scaleTop, float k, float lo, float hi,
                                   const Requirement& r, bool clampDesign);

// The five value labels: lo truncated, then steps of (hi - lo) / 4 truncated.
struct ValueLabels {
    int first = 0;
    int step = 0;
};
ValueLabels MakeValueLabels(float lo, float hi);

// The extremes a chart range is computed from: the lower one min(minimum, negative deviation
// as stored), or that deviation when all points are equal and not 0; the upper one
// max(maximum, design). The range adds a fifth of their span on either side.
struct ChartExtremes {
    int lower = 0;
    int upper = 0;
};
ChartExtremes ComputeChartExtremes(const Statistics& s, const Requirement& r);
ChartRange RangeFromExtremes(ChartExtremes e);
// Both sets of extremes together: an edited point widens the range, never shrinks it.
ChartExtremes Widen(ChartExtremes a, ChartExtremes b);

// A device coordinate from a floating position, truncated toward zero and kept in range for
// values far off the scale.
int ToDevice(double position);

}  // namespace plakon::print
