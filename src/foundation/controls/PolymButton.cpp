/*
 * Turns pointer events into hover and pressed flags, and those flags into an image, an alpha and a
 * title colour. The handlers change a flag first and then call `updateImage`, which asks the
 * virtual `changeImage` for the look of the current state. `draw` places the chosen image and the
 * title by hand. Clicks are sent to the target from `mouseUp`, without the base button's tracking.
 * The tracking area depends on the bounds, so it is rebuilt when fitting the title changes the
 * width.
 */
#include "foundation/controls/PolymButton.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextHooks.h"
#include "platform/view/Cursor.h"
#include "platform/view/TrackingArea.h"

#include <cmath>

namespace {

// The area reaches past the bounds so that the button hears the pointer
// coming before it arrives; hover itself still follows the bounds.
constexpr double kTrackingMarginX = 7;
constexpr double kTrackingMarginY = 5;

}  // namespace

std::shared_ptr<PolymButton> PolymButton::create(const plat::Rect& frame) {
    std::shared_ptr<PolymButton> button(new PolymButton(frame));
    button->_innerInit();
    return button;
}

// Call it only once a `shared_ptr` owns the button, since the tracking area takes
// `shared_from_this`. It also drops the view's layer, so a subclass that needs one must ask for it
// afterwards.
void PolymButton::_innerInit() {
    updateTrackingAreas();
    setBordered(false);
    setWantsLayer(false);
    setLayer(nullptr);
}

void PolymButton::awakeFromNib() {
    // What a button from code got when it was made.
    _innerInit();
    ZQMacButton::awakeFromNib();
    updateImage();
}

void PolymButton::setTitleText(std::string title) {
    titleText_ = std::move(title);
    if (fitToSize && imagePosition() == plat::ImagePosition::ImageLeft) {
        const double imageWidth = image() ? image()->size().width : 0;
        const auto text = attributedTitleText();
        const double titleWidth = text ? plat::measureText(*text, font()).width : 0;
        const plat::Rect f = frame();
        // The sum is cut to whole points: an image 16 wide, a gap of 4 and a title of 30.7 give a
        // width of 50. The height stays.
        setFrame({f.origin, {std::trunc(imageWidth + static_cast<double>(imageSpace) + titleWidth), f.height()}});
        updateTrackingAreas();
    }
    setNeedsDisplay();
}

std::optional<plat::AttributedString> PolymButton::attributedTitleText() const {
    // A state without its own colour falls through to the next test and finally to the normal
    // colour. A pressed button that is also hovered, with no `downTextColor`, takes
    // `hoverTextColor`.
    const std::optional<plat::Color>* color = &normalTextColor;
    if (!isEnabled() && disableTextColor) color = &disableTextColor;
    else if (down_ && downTextColor) color = &downTextColor;
    else if (hover_ && hoverTextColor) color = &hoverTextColor;
    if (!*color) return std::nullopt;
    plat::TextAttributes attributes;
    attributes.font = font();
    attributes.foreground = **color;
    return plat::AttributedString(titleText_, attributes);
}

void PolymButton::setHover(bool hover) {
    if (hover_ == hover) return;
    hover_ = hover;
    setNeedsDisplay();
}

PolymButton::InteractionState PolymButton::interactionState() const {
    if (!isEnabled()) return InteractionState::Disabled;
    if (down_) return InteractionState::Down;
    if (hover_) return InteractionState::Hover;
    return InteractionState::Normal;
}

void PolymButton::applyAlpha(double alpha) {
    if (alpha > 0) setAlphaValue(alpha);
}

std::shared_ptr<plat::Image> PolymButton::changeImage() {
    switch (interactionState()) {
        case InteractionState::Disabled: applyAlpha(disableAlpha); return disableImage;
        case InteractionState::Down: applyAlpha(downAlpha); return downImage;
        case InteractionState::Hover: applyAlpha(hoverAlpha); return hoverImage;
        case InteractionState::Normal: break;
    }
    applyAlpha(normalAlpha);
    return normalImage;
}

void PolymButton::updateImage() {
    auto image = changeImage();
    // A state without an image keeps the one already shown, but `changeImage` has by then applied
    // that state's alpha.
    if (!image) return;
    setImage(std::move(image));
    setNeedsDisplay();
}

void PolymButton::setState(int state) {
    plat::Button::setState(state);
    updateImage();
}

void PolymButton::setEnabled(bool on) {
    plat::Button::setEnabled(on);
    // The pointer handlers return early while the button is disabled, so a flag left set here
    // would miss its exit or release and still be set on enabling.
    if (!on) hover_ = down_ = false;
    updateImage();
}

void PolymButton::setHidden(bool hidden) {
    if (hidden) {
        // Cleared so that the button does not come back with a hover or pressed look from before
        // it was hidden.
        hover_ = down_ = false;
        updateImage();
    }
    plat::Button::setHidden(hidden);
}

void PolymButton::draw(plat::GraphicsContext& context, const plat::Rect& /*dirtyRect*/) {
    const plat::Rect b = bounds();
    const auto& shown = image();
    const plat::Size imageSize = shown ? shown->size() : plat::Size{};
    if (shown) {
        // Centres the image on a whole point, with halves rounded up: a height of 30 and an image
        // 17 high give 6.5, hence 7.
        const double y = std::trunc(std::round((b.height() - imageSize.height) * 0.5));
        const double x = imagePosition() == plat::ImagePosition::ImageRight ? b.width() - imageSize.width : 0;
        shown->draw(context, {x, y, imageSize.width, imageSize.height}, {}, plat::CompositeOperation::sourceOver, 1.0,
                    true);
    }
    if (titleText_.empty()) return;
    const auto title = attributedTitleText();
    if (!title) return;
    double x = 0;
    // The title starts at 0 when the image is on the right. With the image on the left it starts
    // after image and gap, so 16 and 4 give 20; other positions add the gap alone.
    if (imagePosition() != plat::ImagePosition::ImageRight) {
        x = static_cast<double>(imageSpace);
        if (imagePosition() == plat::ImagePosition::ImageLeft) x += imageSize.width;
    }
    const plat::Size size = plat::measureText(*title, font());
    // Centred, then moved down: a frame 30 high, text 18 high and `bottomSizeSpace` 2 give y = 8.
    const double y = static_cast<double>(bottomSizeSpace) + (frame().height() - size.height) * 0.5;
    plat::drawText(context, *title, {x, y, size.width, size.height}, font(), *title->attributes().foreground);
}

void PolymButton::updateTrackingAreas() {
    // The old area has to go first, or both would report the pointer. For bounds of 100 by 30 the
    // new one starts at (-7, -5) and measures 114 by 40.
    if (trackingArea_) removeTrackingArea(*trackingArea_);
    constexpr unsigned kTrackingOptions = plat::kTrackingMouseEnteredAndExited | plat::kTrackingMouseMoved |
                                          plat::kTrackingCursorUpdate | plat::kTrackingActiveAlways;
    const plat::Rect b = bounds();
    const plat::Rect area{b.minX() - kTrackingMarginX, b.minY() - kTrackingMarginY, b.width() + 2 * kTrackingMarginX,
                          b.height() + 2 * kTrackingMarginY};
    trackingArea_ = std::make_shared<plat::TrackingArea>(area, kTrackingOptions, shared_from_this());
    addTrackingArea(trackingArea_);
}

void PolymButton::cursorUpdate(const plat::Event& /*event*/) {
    // The area includes the margin, where `hover_` is false and the cursor is left alone.
    if (hover_) plat::Cursor::pointingHand()->set();
}

void PolymButton::followPointer(const plat::Event& event) {
    if (!isEnabled()) return;
    // The flag must be set before `updateImage`, which picks the image from it. `mouseAction` runs
    // on every enter and move event, even when hover has not changed.
    setHover(isInside(event));
    updateImage();
    if (mouseAction) mouseAction(*this, hover_);
}

void PolymButton::mouseEntered(const plat::Event& event) { followPointer(event); }

void PolymButton::mouseMoved(const plat::Event& event) { followPointer(event); }

void PolymButton::mouseExited(const plat::Event& /*event*/) {
    if (!isEnabled()) return;
    setHover(false);
    updateImage();
}

void PolymButton::mouseDown(const plat::Event& event) {
    if (hitTestMouseDownToSuperView) {
        if (const auto parent = superview()) parent->mouseDown(event);
    }
    if (!isEnabled()) return;
    down_ = true;
    updateImage();
    setNeedsDisplay();
}

void PolymButton::mouseUp(const plat::Event& event) {
    if (!isEnabled()) return;
    // The pressed look is cleared before the action is sent, so the receiver finds the button
    // already released. Dragging off the button before letting go sends nothing.
    down_ = false;
    updateImage();
    if (!isInside(event) || action().empty()) return;
    if (const auto receiver = target()) receiver->performAction(action(), this);
}

void PolymButton::rightMouseDown(const plat::Event& /*event*/) {
    if (!isEnabled()) return;
    down_ = true;
    // Only the pressed alpha: the shown image stays.
    changeImage();
}

void PolymButton::rightMouseUp(const plat::Event& event) {
    if (!isEnabled()) return;
    down_ = false;
    // Like the left button, a right click counts only if it is released inside.
    if (isInside(event) && rightAction) rightAction(*this);
}
