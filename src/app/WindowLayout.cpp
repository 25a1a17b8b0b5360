#include "app/WindowLayout.h"

namespace plakon::app {

// ---- resize rule -------------------------------------------------------------------------

std::optional<ResizeRule::Delta> ResizeRule::OnSize(int cx, int cy, int screenWidth,
                                                    int screenHeight) {
    if (cx > screenWidth || cy > screenHeight || cy == 0) {
        return std::nullopt;
    }
    if (!recorded_) {
        recorded_ = true;
        width_ = cx;
        height_ = cy;
        return std::nullopt;
    }
    if (cy <= 0 || (cx == width_ && cy == height_)) {
        return std::nullopt;
    }
    Delta d{cx - width_, cy - height_};
    width_ = cx;
    height_ = cy;
    return d;
}

ResizeRule::Rect ResizeRule::Move(int id, Rect r, Delta d) {
    auto shift = [&](int dx) {
        r.left += dx;
        r.right += dx;
        r.top += d.dy;
        r.bottom += d.dy;
    };
    switch (id) {
        case ids::kChartArea:
        case ids::kLog:
            r.top += d.dy;
            r.right += d.dx;
            r.bottom += d.dy;
            break;
        case ids::kPointGrid:
            r.right += d.dx;
            r.bottom += d.dy;
            break;
        case ids::kComponentList:
            r.bottom += d.dy;
            break;
        case ids::kLogo:
        case ids::kClearLog:
        case ids::kAbout:
            shift(d.dx);
            break;
        default:
            if (id >= ids::kOpen && id <= ids::kSave) {
                const int k = id - ids::kOpen + 1;
                shift(d.dx * k / 8);
            }
            break;
    }
    return r;
}

}  // namespace plakon::app
