/*
 * Shifts the standard title rectangle by one point and keeps its size.
 */
#include "foundation/controls/ZQButtonCell.h"

plat::Rect ZQButtonCell::titleRectForBounds(const plat::Rect& bounds) const {
    plat::Rect rect = ButtonCell::titleRectForBounds(bounds);
    rect.origin.y -= 1.0;
    return rect;
}
