/*
 * Clamps a window's origin on each axis so that its frame fits a screen's visible frame.
 */
#include "lyrics/desktop/WindowPlacement.h"

#include "platform/view/Screen.h"

#include <algorithm>

plat::Point placedOnScreen(const plat::Rect& frame) {
    const plat::Rect visible = plat::Screen::screenFor(frame)->visibleFrame();
    const double rightmost = visible.maxX() - frame.width();
    const double x = rightmost < visible.minX() ? visible.minX() : std::clamp(frame.minX(), visible.minX(), rightmost);
    const double highest = visible.maxY() - frame.height();
    // For a window too tall to fit, the top edge wins: 1000 high in a visible 0 to 800 gives y
    // -200, so its top sits at 800.
    const double y = highest < visible.minY() ? highest : std::clamp(frame.minY(), visible.minY(), highest);
    return {x, y};
}
