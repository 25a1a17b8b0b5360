/*
 * Turns each new window size into the change since the last size taken, then moves every control
 * from its template rectangle by that change. OnSize keeps the first usable size as both the
 * template size and the baseline, and reports a Delta only when a later size differs. Move picks,
 * by control id, which edges follow the change: the log and chart go down, the list grows, the top
 * buttons spread out, and the field groups only give way when narrower.
 */
#include "app/WindowLayout.h"

namespace plakon::app {

// ---- resize rule -------------------------------------------------------------------------

std::optional<ResizeRule::Delta> ResizeRule::OnSize(int cx, int cy, int screenWidth,
                                                    int screenHeight) {
    // Sizes larger than the screen or with zero height are ignored and never become the baseline.
    if (cx > screenWidth || cy > screenHeight || cy == 0) {
        return std::nullopt;
    }
    if (!recorded_) {
        recorded_ = true;
        width_ = templateWidth_ = cx;
        height_ = templateHeight_ = cy;
        return std::nullopt;
    }
    if (cy <= 0 || (cx == width_ && cy == height_)) {
        return std::nullopt;
    }
    // From a baseline of 800x600, a new size of 900x650 gives Delta{100, 50}, and 900x650 becomes
    // the baseline.
    Delta d{cx - width_, cy - height_};
    width_ = cx;
    height_ = cy;
    return d;
}

namespace {

// The group box (0 to 2) that a group box, an edit field or a field's label belongs to; -1 for
// other controls.
int GroupOf(int id) {
    if (id >= ids::LabelOf(ids::kName) && id <= ids::LabelOf(ids::kBelowRate)) {
        id -= ids::LabelOf(0);
    }
    if (id >= ids::kRequirementGroup && id <= ids::kStatisticsGroup) {
        return id - ids::kRequirementGroup;
    }
    if (id >= ids::kName && id <= ids::kNegative) {
        return 0;
    }
    if (id >= ids::kAverage && id <= ids::kLargestNegative) {
        return 1;
    }
    if (id >= ids::kPointCount && id <= ids::kBelowRate) {
        return 2;
    }
    return -1;
}

}  // namespace

ResizeRule::Rect ResizeRule::Move(int id, Rect r, Delta d) {
    auto shift = [&](int dx) {
        r.left += dx;
        r.right += dx;
        r.top += d.dy;
        r.bottom += d.dy;
    };
    // The grid's share of the height; the chart takes the rest.
    const int gridDy = d.dy / 2;
    switch (id) {
        case ids::kChartArea:
            r.top += gridDy;
            r.right += d.dx;
            r.bottom += d.dy;
            break;
        case ids::kLog:
            r.top += d.dy;
            r.right += d.dx;
            r.bottom += d.dy;
            break;
        case ids::kPointGrid:
            r.right += d.dx;
            r.bottom += gridDy;
            break;
        case ids::kComponentList:
            r.bottom += d.dy;
            break;
        case ids::kLogo:
        case ids::kProgress:
        case ids::kClearLog:
        case ids::kAbout:
            shift(d.dx);
            break;
        default:
            if (id >= ids::kOpen && id <= ids::kSave) {
                const int k = id - ids::kOpen + 1;
                // With dx = 80, kOpen moves 10, the next button 20, and so on.
                shift(d.dx * k / 8);
            } else if (const int g = GroupOf(id); g >= 0 && d.dx < 0) {
                // With a shortfall of 30, group 1 moves left by 10. Its fields and box lose 10 in
                // width, while its labels keep their width.
                const int shortfall = -d.dx;
                const bool label = id >= ids::LabelOf(ids::kName);
                r.left -= shortfall * g / 3;
                r.right -= label ? shortfall * g / 3 : shortfall * (g + 1) / 3;
            }
            break;
    }
    return r;
}

}  // namespace plakon::app
