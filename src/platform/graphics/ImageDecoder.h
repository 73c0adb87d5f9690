#pragma once

#include "platform/graphics/CairoSurface.h"
#include "platform/graphics/PixelSize.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace plat {

/// Pictures from outside (covers, singer photos, the art inside local
/// files) larger than this are refused before any pixel is allocated. The
/// pixel count admits 4000 x 4000 covers and 12-megapixel camera photos;
/// four times as many would hold a quarter of a gigabyte in the bitmap
/// alone, and more than that while it decodes.
inline constexpr int kMaxImageSide = 16384;
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{4096} * 4096;

/// A JPEG of more scans than this is refused when the next one begins.
/// Common encoders write about ten, and a hundred leaves room for hand-made
/// scripts; each scan is another pass over the whole picture, which is what
/// a file of one scan repeated thousands of times uses to cost minutes.
inline constexpr int kMaxJpegScans = 100;

/// A decoded picture as an ARGB32 surface, or why there is none.
struct DecodedBitmap {
    CairoSurface surface;
    std::string error;
};

/// Decodes PNG or JPEG bytes. The dimensions in the PNG header or the JPEG
/// frame header are checked against the limits first, and a JPEG's scans
/// as they begin; damaged or truncated data gives an error, never a crash,
/// and a JPEG stops at its first fault. Any thread.
///
/// With `shownAt`, the picture is decoded for a view that fills that many
/// device pixels: it comes out no smaller than the view in either direction
/// (or at full size when the picture is smaller), keeping its proportions.
/// A JPEG takes the smallest of libjpeg's eighths that covers the view, so
/// the full-size pixels never exist; a PNG is scaled down to exactly cover
/// it. A `shownAt` without area is not known yet and decodes at full size.
DecodedBitmap decodeImage(std::span<const std::uint8_t> bytes, std::optional<PixelSize> shownAt = std::nullopt);

}  // namespace plat
