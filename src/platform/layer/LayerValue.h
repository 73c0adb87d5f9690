#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"

#include <cmath>
#include <memory>
#include <variant>

namespace plat {

class Image;

/// A 2-D affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const Transform&, const Transform&) = default;

    static Transform scale(double s) { return {s, 0, 0, s, 0, 0}; }
    /// The x scale, which is the uniform scale of the transforms the program makes.
    double scaleFactor() const { return std::hypot(a, b); }
};

/// A layer's picture as presented: `image`, or, part way through a change
/// of picture (`amount` below 1), `fadingFrom` fading out while `image`
/// fades in, `amount` of the way: a pixel is (1 − amount) of the old
/// picture and amount of the new, and either may be none.
struct LayerContents {
    std::shared_ptr<Image> image;
    std::shared_ptr<Image> fadingFrom;
    double amount = 1;
    friend bool operator==(const LayerContents&, const LayerContents&) = default;
};

/// The value of an animatable layer property.
using LayerValue = std::variant<bool, double, Point, Size, Rect, Color, Transform, LayerContents>;

/// The value a fraction `t` of the way from `from` to `to`. Flags and values
/// of different kinds jump to `to` as soon as `t` is above 0; between two
/// pictures the old one fades out as the new one fades in.
LayerValue interpolate(const LayerValue& from, const LayerValue& to, double t);

}  // namespace plat
