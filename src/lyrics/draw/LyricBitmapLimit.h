#pragma once

#include "platform/geometry/Geometry.h"

#include <cstdint>

/// No lyric bitmap is wider or higher than this many pixels...
inline constexpr int kMaxLyricBitmapSide = 16384;
/// ...or larger than this many bytes at four bytes a pixel, so that an
/// absurd font size or a very long line cannot exhaust memory.
inline constexpr std::int64_t kMaxLyricBitmapBytes = std::int64_t{64} << 20;

/// The largest scale up to `scale` at which a bitmap of `points` keeps both
/// limits; `points` must be positive and finite.
double fittingLyricBitmapScale(plat::Size points, double scale);
