#pragma once

#include "lyrics/draw/BaseLyricStyle.h"

#include "platform/graphics/Color.h"

#include <cstdint>
#include <optional>
#include <vector>

/// Sets the fill colour of lyric text: one colour, or a vertical gradient
/// over the glyph height when it has two or more colours.
class ColorLyricStyle : public BaseLyricStyle {
public:
    ColorLyricStyle() = default;
    ColorLyricStyle(std::vector<plat::Color> colors, std::vector<plat::Color> playedColors)
        : gradientColors(std::move(colors)), playedGradientColors(std::move(playedColors)) {}

    std::vector<plat::Color> gradientColors;
    std::vector<plat::Color> playedGradientColors;
    /// The gradient's ends in unit coordinates of the text box, y down from
    /// its top: the first colour at the top, the last at the bottom.
    plat::Point startPoint{0, 0};
    plat::Point endPoint{0, 1};
    /// Kept for a radial gradient, which is not drawn: with `radius` set the
    /// gradient is transparent.
    double startRadius = 0;
    double endRadius = 1;
    bool radius = false;

    /// The pixel height of the last gradient made.
    std::int64_t height() const { return height_; }

    std::optional<LyricAttributeKeys> getAttributeKeys() const override;
    /// Nothing for a height that is not above 0 (or not finite); played
    /// text needs two played colours; unplayed text takes its one colour
    /// as it is and nothing without one.
    std::optional<LyricAttributeValues> getAttributeValues(plat::Size size, bool played) override;

private:
    /// A pattern colour whose 1-point-wide tile holds the gradient over
    /// `height` points; nothing when less than one pixel high.
    std::optional<plat::Color> gradientColor(const std::vector<plat::Color>& colors, double height);

    std::int64_t height_ = 0;
};
