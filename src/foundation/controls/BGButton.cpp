/*
 * Turns mouse events into hover and pressed flags and shows them as a colour and a cover image.
 * The mouse handlers go through setters that only store a flag and mark the view for display; the
 * next draw then calls redraw, which picks the colour and image from the flags. The subviews exist
 * only after _innerInit, so the code that shows things checks for them first.
 */
#include "foundation/controls/BGButton.h"

#include "platform/controls/ImageView.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/view/TrackingArea.h"

std::shared_ptr<BGButton> BGButton::create(const plat::Rect& frame) {
    // The set-up is a separate step because it calls shared_from_this, which needs a shared_ptr
    // that already owns the button.
    std::shared_ptr<BGButton> button(new BGButton(frame));
    button->_innerInit();
    return button;
}

void BGButton::_innerInit() {
    enabled_ = true;
    hover_ = down_ = selected_ = false;
    constexpr unsigned kOptions = plat::kTrackingMouseEnteredAndExited | plat::kTrackingMouseMoved |
                                  plat::kTrackingCursorUpdate | plat::kTrackingActiveInActiveApp;
    addTrackingArea(std::make_shared<plat::TrackingArea>(bounds(), kOptions, shared_from_this()));

    // Added before the cover view, so that the cover lies on top of the colour.
    backgroundView_ = std::make_shared<plat::View>(bounds());
    addSubview(backgroundView_);

    const plat::Size image = selectedCoverImage_ ? selectedCoverImage_->size() : plat::Size{};
    const plat::Rect area = bounds();
    // Centres the cover, half a point lower in y: a 16 by 16 image in a 40 by 40 area sits at (12,
    // 11.5).
    coverImageView_ = std::make_shared<plat::ImageView>(plat::Rect{
        (area.width() - image.width) * 0.5, (area.height() - image.height) * 0.5 - 0.5, image.width, image.height});
    addSubview(coverImageView_);
}

void BGButton::setHover(bool hover) {
    hover_ = hover;
    setNeedsDisplay();
}

void BGButton::setDown(bool down) {
    down_ = down;
    setNeedsDisplay();
}

void BGButton::setSelected(bool selected) {
    selected_ = selected;
    setNeedsDisplay();
}

void BGButton::setNormalColor(std::optional<plat::Color> color) {
    normalColor_ = std::move(color);
    setNeedsDisplay();
}

// The first match wins, so a selected swatch under the pointer shows the hover colour and returns
// to the pressed colour when the pointer leaves.
const std::optional<plat::Color>& BGButton::stateColor() const {
    if (!enabled_) return disableColor_;
    if (down_) return downColor_;
    if (hover_) return hoverColor_;
    if (selected_) return downColor_;
    return normalColor_;
}

void BGButton::setBackgroundColor(const std::optional<plat::Color>& color) {
    if (!color || !backgroundView_) return;
    backgroundView_->setWantsLayer(true);
    backgroundView_->layer()->setBackgroundColor(*color);
}

void BGButton::redraw() {
    setBackgroundColor(stateColor());
    if (coverImageView_) coverImageView_->setImage(selected_ ? selectedCoverImage_ : coverImage_);
}

void BGButton::draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) {
    View::draw(context, dirtyRect);
    redraw();
}

void BGButton::mouseEntered(const plat::Event& event) {
    View::mouseEntered(event);
    setHover(true);
    setDown(false);
}

void BGButton::mouseExited(const plat::Event& event) {
    View::mouseExited(event);
    setHover(false);
    setDown(false);
}

void BGButton::mouseDown(const plat::Event& event) {
    View::mouseDown(event);
    setDown(true);
}

void BGButton::mouseUp(const plat::Event& event) {
    View::mouseUp(event);
    setDown(false);
    // Releasing outside the bounds cancels the click. The event's location is in window
    // coordinates and must be converted before the test.
    if (!bounds().contains(convertPointFromView(event.locationInWindow, nullptr))) return;
    if (const auto listener = delegate.lock()) listener->colorSelected(*this);
}
