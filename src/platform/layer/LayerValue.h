#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"

#include <cmath>
#include <variant>

namespace plat {

/// A 2-D affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const Transform&, const Transform&) = default;

    static Transform scale(double s) { return {s, 0, 0, s, 0, 0}; }
    /// The x scale, which is the uniform scale of the transforms the program makes.
    double scaleFactor() const { return std::hypot(a, b); }
};

/// The value of an animatable layer property.
using LayerValue = std::variant<bool, double, Point, Size, Rect, Color, Transform>;

/// The value a fraction `t` of the way from `from` to `to`. Flags and values
/// of different kinds jump to `to` as soon as `t` is above 0.
LayerValue interpolate(const LayerValue& from, const LayerValue& to, double t);

}  // namespace plat
