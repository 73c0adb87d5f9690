/*
 * Splits the button into two bands that together cover its bounds and draws a different image in
 * each. `setMax` and `setCurrent` both lead to `_innerUpdateBounds`, which stores the bands, and
 * `draw` only reads them.
 */
#include "foundation/controls/SimpleProgressButton.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<SimpleProgressButton> SimpleProgressButton::create(const plat::Rect& frame) {
    std::shared_ptr<SimpleProgressButton> button(new SimpleProgressButton(frame));
    button->_innerInit();
    return button;
}

void SimpleProgressButton::awakeFromNib() {
    PolymButton::awakeFromNib();
    max_ = 0;
    current_ = 0;
    // Lays out the bands for the loaded bounds: no progress, and the rest at full height.
    setCurrent(current_);
}

void SimpleProgressButton::setMax(long max) {
    max_ = max;
    _innerUpdateBounds();
}

void SimpleProgressButton::setCurrent(long current) {
    current_ = current;
    _innerUpdateBounds();
}

void SimpleProgressButton::_innerUpdateBounds() {
    const plat::Rect b = bounds();
    // A `max_` of 0 counts as 1 to avoid dividing by zero. In a 32-point square with `max_` 200, a
    // `current_` of 50 gives 50 × 32 / 200 = 8 points of progress and 24 of rest.
    const double range = max_ == 0 ? 1.0 : static_cast<double>(max_);
    // The control is square: a length along the width is laid out upwards.
    // A value outside the range would make a band of negative height.
    const double band =
        std::clamp(std::trunc(std::round(static_cast<double>(current_) * b.width() / range)), 0.0, b.height());
    const plat::Rect progress{0, 0, b.width(), band};
    const plat::Rect rest{0, band, b.width(), b.height() - band};
    bool changed = false;
    if (progress != maskRect_) {
        maskRect_ = progress;
        changed = true;
    }
    if (rest != forMaskRect_) {
        forMaskRect_ = rest;
        changed = true;
    }
    // Small steps often round to the same band and then cost no redraw.
    if (changed) setNeedsDisplay();
}

void SimpleProgressButton::draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) {
    const auto& shown = image();
    if (shown && shown == downImage) {
        PolymButton::draw(context, dirtyRect);
        return;
    }
    // An empty part would draw the whole image: skip it instead.
    if (progressImage && maskRect_.height() > 0) {
        // Source and destination are the same rectangle, so each image is cut at the band's edge,
        // not squeezed into it.
        progressImage->draw(context, maskRect_, maskRect_, plat::CompositeOperation::sourceOver, 1.0, true);
    }
    if (shown && forMaskRect_.height() > 0) {
        shown->draw(context, forMaskRect_, forMaskRect_, plat::CompositeOperation::sourceOver, 1.0, true);
    }
}
