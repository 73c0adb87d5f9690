#include "foundation/controls/PolymButton.h"

std::shared_ptr<plat::Image> PolymButton::pick(const std::shared_ptr<plat::Image>& disabled,
                                               const std::shared_ptr<plat::Image>& pressed,
                                               const std::shared_ptr<plat::Image>& hovered,
                                               const std::shared_ptr<plat::Image>& normal) const {
    if (!isEnabled()) return disabled;
    if (down_) return pressed;
    if (hover_) return hovered;
    return normal;
}

std::shared_ptr<plat::Image> PolymButton::changeImage() const {
    return pick(disableImage, downImage, hoverImage, normalImage);
}

void PolymButton::updateImage() {
    if (auto image = changeImage()) setImage(std::move(image));
}

void PolymButton::setState(int state) {
    plat::Button::setState(state);
    updateImage();
}

void PolymButton::setEnabled(bool on) {
    plat::Button::setEnabled(on);
    if (!on) hover_ = down_ = false;
    updateImage();
}

void PolymButton::setHidden(bool hidden) {
    if (hidden) {
        hover_ = down_ = false;
        updateImage();
    }
    plat::Button::setHidden(hidden);
}

std::shared_ptr<plat::Image> PolymCheckBox::changeImage() const {
    if (state() == plat::Button::kStateOff) return PolymButton::changeImage();
    return pick(selectDisableImage, selectDownImage, selectHoverImage, selectNormalImage);
}

void PolymCheckBox::setState(int state) {
    plat::Button::setState(state);
    setImage(changeImage());
}

void StatusButton::setStatusIndex(std::size_t index) {
    statusIndex_ = index;
    setImage(changeImage());
}
