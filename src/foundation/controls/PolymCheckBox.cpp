/*
 * Chooses between two sets of looks by the check state, and within a set by the inherited
 * interaction state. Hover and press handling stays in `PolymButton`, whose `updateImage` reaches
 * the override here.
 */
#include "foundation/controls/PolymCheckBox.h"

std::shared_ptr<PolymCheckBox> PolymCheckBox::create(const plat::Rect& frame) {
    std::shared_ptr<PolymCheckBox> box(new PolymCheckBox(frame));
    box->_innerInit();
    return box;
}

std::shared_ptr<plat::Image> PolymCheckBox::changeImage() {
    if (state() == plat::Button::kStateOff) return PolymButton::changeImage();
    switch (interactionState()) {
        case InteractionState::Disabled: applyAlpha(selectedDisableAlpha); return selectDisableImage;
        case InteractionState::Down: applyAlpha(selectedDownAlpha); return selectDownImage;
        case InteractionState::Hover: applyAlpha(selectedHoverAlpha); return selectHoverImage;
        case InteractionState::Normal: break;
    }
    applyAlpha(selectedNormalAlpha);
    return selectNormalImage;
}

void PolymCheckBox::setState(int state) {
    plat::Button::setState(state);
    // Set directly because `updateImage` would skip an empty image and leave the previous state's
    // picture showing.
    setImage(changeImage());
    setNeedsDisplay();
}
