#pragma once

#include "lyrics/draw/BaseLyricStyle.h"

#include "platform/graphics/Font.h"

/// Sets the font of lyric text.
class FontLyricStyle : public BaseLyricStyle {
public:
    static constexpr double kDefaultSize = 50;

    /// The system font of 50 points.
    FontLyricStyle();
    explicit FontLyricStyle(plat::Font font);

    const plat::Font& font() const { return font_; }
    void setFont(plat::Font font) { font_ = std::move(font); }

    /// The font's own metrics; what `setAscender` and `setDescender` store
    /// is kept but never answered, so the height offsets of the image
    /// provider always follow the font.
    double getAscender() const { return font_.ascender(); }
    double getDescender() const { return font_.descender(); }
    void setAscender(double ascender) { ascender_ = ascender; }
    void setDescender(double descender) { descender_ = descender; }

    std::optional<LyricAttributeKeys> getAttributeKeys() const override;
    std::optional<LyricAttributeValues> getAttributeValues(plat::Size size, bool played) override;

private:
    plat::Font font_;
    double ascender_ = 0;
    double descender_ = 0;
};
