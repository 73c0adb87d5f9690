/*
 * Draws the cover into a bitmap of the target size, then reads that back pixel by pixel, turning
 * ARGB words into RGBA bytes.
 */
#include "shell/banners/BannerPicture.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<const plat::UserNotificationImage> bannerPicture(const plat::Image& cover, int maxSide) {
    const int width = cover.pixelWidth();
    const int height = cover.pixelHeight();
    // An empty cover has no picture, and the divisions below need sides above zero.
    if (width <= 0 || height <= 0) return nullptr;
    // With maxSide 128, a 600 × 300 cover takes the smaller ratio, 128 / 600, and becomes 128 ×
    // 64; a 100 × 50 cover keeps scale 1.0.
    const double scale = std::min({1.0, static_cast<double>(maxSide) / width, static_cast<double>(maxSide) / height});
    const int wide = std::max(1, static_cast<int>(std::lround(width * scale)));
    // A 1000 × 2 cover would round to height 0 here; the floor of 1 keeps the bitmap from being
    // empty.
    const int high = std::max(1, static_cast<int>(std::lround(height * scale)));

    plat::BitmapContext bitmap(wide, high);
    cover.draw(bitmap.context(), plat::Rect{0, 0, static_cast<double>(wide), static_cast<double>(high)}, plat::Rect{},
               plat::CompositeOperation::copy, 1.0, false);
    const auto scaled = bitmap.makeImage(plat::Size{static_cast<double>(wide), static_cast<double>(high)});

    auto picture = std::make_shared<plat::UserNotificationImage>();
    picture->width = wide;
    picture->height = high;
    picture->rowStride = wide * 4;
    picture->rgba.reserve(static_cast<std::size_t>(picture->rowStride) * high);
    for (int y = 0; y < high; ++y) {
        for (int x = 0; x < wide; ++x) {
            // 0xFF336699 goes out as the bytes 33, 66, 99, FF.
            const unsigned argb = scaled->pixel(x, y);
            picture->rgba.insert(picture->rgba.end(),
                                 {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                                  static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)});
        }
    }
    return picture;
}
