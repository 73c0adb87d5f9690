#pragma once

#include "platform/graphics/CairoSurface.h"

#include <cstdint>
#include <span>
#include <string>

namespace plat {

/// Pictures from outside (covers, singer photos) larger than this are
/// refused before any pixel is allocated.
inline constexpr int kMaxImageSide = 16384;
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{64} * 1024 * 1024;

/// A decoded picture as an ARGB32 surface, or why there is none.
struct DecodedBitmap {
    CairoSurface surface;
    std::string error;
};

/// Decodes PNG or JPEG bytes. The dimensions in the PNG header or the JPEG
/// frame header are checked against the limits first; damaged or truncated
/// data gives an error, never a crash. Any thread.
DecodedBitmap decodeImage(std::span<const std::uint8_t> bytes);

}  // namespace plat
