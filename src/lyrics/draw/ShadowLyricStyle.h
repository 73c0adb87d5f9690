#pragma once

#include "lyrics/draw/BaseLyricStyle.h"

#include "platform/geometry/Geometry.h"
#include "platform/graphics/Color.h"

/// Puts a blurred shadow beneath lyric text.
class ShadowLyricStyle : public BaseLyricStyle {
public:
    /// Black at alpha 0.6, blur radius 3, no offset.
    ShadowLyricStyle() = default;
    ShadowLyricStyle(plat::Color color, double radius, plat::Size offset)
        : shadowColor_(std::move(color)), shadowRadius_(radius), shadowOffset_(offset) {}

    const plat::Color& shadowColor() const { return shadowColor_; }
    double shadowRadius() const { return shadowRadius_; }
    const plat::Size& shadowOffset() const { return shadowOffset_; }

    std::optional<LyricAttributeKeys> getAttributeKeys() const override;
    /// A shadow of its own on every call, so no holder of an earlier answer
    /// sees a later change.
    std::optional<LyricAttributeValues> getAttributeValues(plat::Size size, bool played) override;

private:
    plat::Color shadowColor_ = plat::Color::black().withAlpha(0.6);
    double shadowRadius_ = 3.0;
    plat::Size shadowOffset_;
};
