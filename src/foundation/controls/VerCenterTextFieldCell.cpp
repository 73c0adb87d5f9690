/*
 * Insets a text cell's frame by a fixed left margin and a font-dependent offset.
 */
#include "foundation/controls/VerCenterTextFieldCell.h"

#include <cmath>

double verticalTextOffset(double height, const plat::Font& font) {
    // Height 30, ascender 12 and descender -3 give 15 - 9 = 6.
    return std::trunc(std::floor(height * 0.5 - (font.descender() + font.ascender())));
}

plat::Rect VerCenterTextFieldCell::adjustedFrameToVerticallyCenterText(const plat::Rect& frame) const {
    const double offset = verticalTextOffset(frame.height(), font());
    constexpr double kLeft = kTitleMargin + kTitleWidth;
    return {frame.minX() + kLeft, frame.minY() + offset, frame.width() - kLeft, frame.height() - offset};
}
