#pragma once

#include "lyrics/draw/BaseLyricStyle.h"

#include "platform/graphics/Color.h"

#include <cstdint>

/// Outlines lyric text. The width is kept negative, which strokes and
/// fills the glyphs: the text keeps its fill and gains the outline.
class EdgeLyricStyle : public BaseLyricStyle {
public:
    /// Width −1, black at alpha 0.7.
    EdgeLyricStyle() = default;
    /// Stores −|width|, whatever the sign given.
    EdgeLyricStyle(std::int64_t width, plat::Color color);

    std::int64_t edgeWidth() const { return edgeWidth_; }
    const plat::Color& edgeColor() const { return edgeColor_; }

    std::optional<LyricAttributeKeys> getAttributeKeys() const override;
    std::optional<LyricAttributeValues> getAttributeValues(plat::Size size, bool played) override;

private:
    std::int64_t edgeWidth_ = -1;
    plat::Color edgeColor_ = plat::Color::black().withAlpha(0.7);
};
