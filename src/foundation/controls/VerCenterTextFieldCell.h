#pragma once

#include "platform/controls/TextFieldCell.h"

/// The cell of `LeftViewTextField`: its text area starts after the field's
/// title and sits lower by half the field's height less the font's line
/// (so drawing, typing and the caret all keep clear of the title).
class VerCenterTextFieldCell : public plat::TextFieldCell {
public:
    /// The title's left margin plus the width kept for it.
    static constexpr double kTitleMargin = 12.0;
    static constexpr double kTitleWidth = 45.0;

    plat::Rect adjustedFrameToVerticallyCenterText(const plat::Rect& frame) const;
    plat::Rect interiorFrame(const plat::Rect& cellFrame) const override {
        return adjustedFrameToVerticallyCenterText(cellFrame);
    }
};

/// floor(height × 0.5 − (descender + ascender)) of `font`: how far below
/// the top of a field of `height` its title and its text start.
double verticalTextOffset(double height, const plat::Font& font);
