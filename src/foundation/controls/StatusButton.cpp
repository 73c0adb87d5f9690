/*
 * Cuts one frame out of the strip for the current interaction state and makes it the button's
 * image. `setStatusIndex` stores the index first, because `changeImage` reads it to find the
 * frame.
 */
#include "foundation/controls/StatusButton.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"

#include <cmath>

std::shared_ptr<StatusButton> StatusButton::create(const plat::Rect& frame) {
    std::shared_ptr<StatusButton> button(new StatusButton(frame));
    button->_innerInit();
    return button;
}

void StatusButton::awakeFromNib() {
    PolymButton::awakeFromNib();
    setStatusIndex(0);
}

void StatusButton::setStatusIndex(std::size_t index) {
    statusIndex_ = index;
    setImage(changeImage());
    setNeedsDisplay();
}

std::shared_ptr<plat::Image> StatusButton::changeImage() {
    std::shared_ptr<plat::Image> strip;
    switch (interactionState()) {
        case InteractionState::Disabled: strip = disableImage; break;
        case InteractionState::Down: strip = downImage; break;
        case InteractionState::Hover: strip = hoverImage; break;
        case InteractionState::Normal: strip = normalImage; break;
    }
    // A state without a strip has no image; it does not fall back to the normal strip.
    if (!strip) return nullptr;
    if (statusCount_ == 0 || statusIndex_ >= statusCount_) return image();

    // A strip 90 points wide with 3 frames has frames of 30, and index 2 starts at x = 60.
    const double frameWidth = strip->size().width / static_cast<double>(statusCount_);
    const double height = strip->size().height;
    const double scale = strip->scale();
    // The bitmap is sized in whole pixels, rounded up: 25.5 points at scale 1 need 26. The
    // finished image keeps its size of 25.5 points.
    plat::BitmapContext bitmap(static_cast<int>(std::ceil(frameWidth * scale)),
                               static_cast<int>(std::ceil(height * scale)));
    const plat::Rect from{frameWidth * static_cast<double>(statusIndex_), 0, frameWidth, height};
    strip->draw(bitmap.context(), {0, 0, frameWidth * scale, height * scale}, from,
                plat::CompositeOperation::sourceOver, 1.0, true);
    return bitmap.makeImage({frameWidth, height});
}
