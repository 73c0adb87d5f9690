#pragma once

#include "platform/geometry/Geometry.h"

namespace plat {

/// The one place where GDK's space (origin at the top left of the first
/// monitor, y down) and the kit's screen space (origin at its bottom left,
/// y up) meet. `bottom` is the first monitor's bottom edge in GDK's space.
struct DesktopCoordinates {
    double bottom = 0;

    /// A rectangle's top-left corner in GDK's space from the kit's rectangle.
    Point gdkTopLeft(const Rect& kit) const { return {kit.minX(), bottom - kit.maxY()}; }
    /// The kit's rectangle of a GDK rectangle at (x, y) of `size`.
    Rect kitRect(double x, double y, const Size& size) const { return {{x, bottom - y - size.height}, size}; }
    Point kitPoint(double x, double y) const { return {x, bottom - y}; }
    /// A point within a drawing `height` high, from top-left to bottom-left.
    static Point flipped(double x, double y, double height) { return {x, height - y}; }
};

}  // namespace plat
