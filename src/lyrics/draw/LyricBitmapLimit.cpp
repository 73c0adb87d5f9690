/*
 * Takes the tightest of four ceilings on the scale: the one asked for, one per side and one for
 * the area.
 */
#include "lyrics/draw/LyricBitmapLimit.h"

#include <algorithm>
#include <cmath>

double fittingLyricBitmapScale(plat::Size points, double scale) {
    constexpr double kMaxPixels = static_cast<double>(kMaxLyricBitmapBytes / 4);
    // Area grows with the square of the scale, hence the root: 8192 × 8192 points get 0.5.
    return std::min({scale, kMaxLyricBitmapSide / points.width, kMaxLyricBitmapSide / points.height,
                     std::sqrt(kMaxPixels / (points.width * points.height))});
}
