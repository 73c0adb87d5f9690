#include "lyrics/desktop/WindowPlacement.h"

#include "platform/view/Screen.h"

#include <algorithm>

plat::Point placedOnScreen(const plat::Rect& frame) {
    const auto& screens = plat::Screen::screens();
    if (screens.empty()) return frame.origin;
    plat::Rect visible = screens.front()->visibleFrame();
    double most = 0;
    for (const auto& screen : screens) {
        const plat::Rect shared = screen->visibleFrame().intersection(frame);
        const double area = shared.isEmpty() ? 0 : shared.width() * shared.height();
        if (area > most) {
            most = area;
            visible = screen->visibleFrame();
        }
    }
    const double rightmost = visible.maxX() - frame.width();
    const double x = rightmost < visible.minX() ? visible.minX() : std::clamp(frame.minX(), visible.minX(), rightmost);
    const double highest = visible.maxY() - frame.height();
    const double y = highest < visible.minY() ? highest : std::clamp(frame.minY(), visible.minY(), highest);
    return {x, y};
}
