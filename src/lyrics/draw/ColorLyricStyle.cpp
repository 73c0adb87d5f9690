/*
 * Answers the text colour for a box height: nothing, a plain colour, or a pattern colour whose
 * tile is a gradient. getAttributeValues rejects unusable heights and picks the colour list, and
 * gradientColor renders two or more colours into a bitmap one pixel wide. Each gradient is
 * rendered anew, and height_ is overwritten on the way.
 */
#include "lyrics/draw/ColorLyricStyle.h"

#include "lyrics/draw/LyricBitmapLimit.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>

std::optional<LyricAttributeKeys> ColorLyricStyle::getAttributeKeys() const {
    return LyricAttributeKeys{NSForegroundColorAttributeName};
}

std::optional<LyricAttributeValues> ColorLyricStyle::getAttributeValues(plat::Size size, bool played) {
    if (!(size.height > 0) || !std::isfinite(size.height)) return std::nullopt;
    const std::vector<plat::Color>& colors = played ? playedGradientColors : gradientColors;
    if (colors.size() < 2) {
        if (played || colors.empty()) return std::nullopt;
        return LyricAttributeValues{colors.front()};
    }
    auto color = gradientColor(colors, size.height);
    if (!color) return std::nullopt;
    return LyricAttributeValues{std::move(*color)};
}

std::optional<plat::Color> ColorLyricStyle::gradientColor(const std::vector<plat::Color>& colors, double height) {
    // Far past the bitmap limit; the bound only keeps the conversion defined.
    constexpr double kLargestHeight = 1e15;
    // The fraction is cut off: 40.7 points give a 40 point tile, while 0.6 gives 0 and so no
    // colour.
    height_ = static_cast<std::int64_t>(std::min(height, kLargestHeight));
    if (height_ < 1) return std::nullopt;
    const double points = static_cast<double>(height_);
    // Past the bitmap limit the tile keeps its height in points with fewer
    // pixels, so the gradient still spans the glyphs, only coarser.
    const double pixelScale = fittingLyricBitmapScale({1, points}, 1);
    const int pixelsHigh = static_cast<int>(points * pixelScale);
    if (pixelsHigh < 1) return std::nullopt;
    plat::BitmapContext bitmap(1, pixelsHigh, /*flipped=*/true);
    if (!radius) {
        // The gradient's ends are given in points, so the context shrinks them to pixels: 1000
        // points at a scale of 0.5 end at pixel 500, the bitmap's full height.
        bitmap.context().scale(1, pixelScale);
        plat::Gradient(colors).drawLinear(bitmap.context(), {startPoint.x, startPoint.y * points},
                                          {endPoint.x, endPoint.y * points});
    }
    return plat::Color::patternOf(bitmap.makeImage({1, points}));
}
