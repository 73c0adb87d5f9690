/*
 * Keeps hover and press as two flags, which the mouse handlers change before asking for redisplay,
 * and `draw` turns them into one colour through `stateColor`. Both ways of making a button end in
 * `_innerInit`, which installs the tracking area with the button as its owner. A click is
 * completed in `mouseUp`, which sends the action itself.
 */
#include "foundation/controls/SimpleButton.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/TextHooks.h"
#include "platform/view/TrackingArea.h"

std::shared_ptr<SimpleButton> SimpleButton::create(const plat::Rect& frame) {
    // Set-up is a second step because `_innerInit` calls `shared_from_this`, which works only once
    // a `shared_ptr` owns the button.
    std::shared_ptr<SimpleButton> button(new SimpleButton(frame));
    button->_innerInit();
    return button;
}

void SimpleButton::_innerInit() {
    constexpr unsigned kTrackingOptions =
        plat::kTrackingMouseEnteredAndExited | plat::kTrackingCursorUpdate | plat::kTrackingActiveAlways;
    trackingArea_ = std::make_shared<plat::TrackingArea>(bounds(), kTrackingOptions, shared_from_this());
    addTrackingArea(trackingArea_);
    setBordered(false);
    hover_ = down_ = false;
}

void SimpleButton::updateTrackingAreas() {
    // Before `_innerInit` there is no area to replace. Afterwards a new one with the same options
    // and owner takes over at the current bounds.
    if (!trackingArea_) return;
    removeTrackingArea(*trackingArea_);
    trackingArea_ = std::make_shared<plat::TrackingArea>(bounds(), trackingArea_->options(), trackingArea_->owner());
    addTrackingArea(trackingArea_);
}

const std::optional<plat::Color>& SimpleButton::stateColor() const {
    if (!isEnabled()) return disableColor;
    if (down_) return downColor;
    if (hover_) return hoverColor;
    return normalColor;
}

void SimpleButton::draw(plat::GraphicsContext& context, const plat::Rect& /*dirtyRect*/) {
    const auto& color = stateColor();
    if (color) context.setStrokeColor(*color);
    context.stroke(plat::Path::roundedRect(bounds(), corner, corner));

    // The title is drawn in a coloured copy: storing it would mark the
    // button for display again from inside its drawing.
    const plat::AttributedString& current = attributedTitle();
    if (current.empty()) return;
    plat::TextAttributes attributes = current.attributes();
    // An unset state colour also clears the foreground that the title brought along.
    attributes.foreground = color;
    const plat::AttributedString title(current.string(), attributes);
    plat::drawText(context, title, cell()->titleRectForBounds(bounds()), font(), plat::Color::black());
}

void SimpleButton::mouseEntered(const plat::Event& event) {
    hover_ = true;
    setNeedsDisplay();
    Button::mouseEntered(event);
}

void SimpleButton::mouseExited(const plat::Event& event) {
    hover_ = false;
    setNeedsDisplay();
    Button::mouseExited(event);
}

void SimpleButton::mouseDown(const plat::Event& /*event*/) {
    down_ = true;
    setNeedsDisplay();
}

void SimpleButton::mouseUp(const plat::Event& event) {
    // The flags fall before the action is sent, so the receiver finds the button already released.
    hover_ = down_ = false;
    setNeedsDisplay();
    // Releasing outside the button cancels the click, though the press is still cleared above.
    if (!isInside(event) || action().empty()) return;
    if (const auto receiver = target()) receiver->performAction(action(), this);
}
