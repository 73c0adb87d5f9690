#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"

namespace plat {

/// A drop shadow: the drawn shape's alpha, blurred by `blurRadius` and
/// moved by `offset`, filled with `color` beneath the shape. Offset and
/// blur are in points of the bitmap's base scale, unaffected by the
/// context's transform; a positive offset height moves the shadow up on
/// screen whichever way the context is flipped.
struct Shadow {
    Color color = Color::black().withAlpha(1.0 / 3);
    double blurRadius = 0;
    Size offset;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

}  // namespace plat
