/*
 * Keeps one map per kind of look, keyed by control state, and resolves them in `stateUpdate`. The
 * look setters and the pointer handlers change a map or a flag, then call it to choose one state
 * and apply that state's entries. Created and loaded buttons share `_zqButtonInnerInit`, which
 * installs the tracking area behind the hover events. The press is handled here without the base
 * class, so the click is issued from `mouseUp`.
 */
#include "foundation/controls/ZQButton.h"

#include "platform/layer/Layer.h"
#include "platform/view/Screen.h"
#include "platform/view/TrackingArea.h"

#include <cmath>

namespace {

constexpr double kCornerRadius = 2.0;

// One device pixel at scale 2, as 0.5 points × 2 = 1 pixel; at other scales the line is one point
// wide.
double hairline() { return ZQButton::isRetina() ? 0.5 : 1.0; }

const plat::Color& defaultBorder() {
    static const plat::Color color = plat::Color::grey(220.0 / 255.0, 1);
    return color;
}

const plat::Color& defaultHoverBorder() {
    static const plat::Color color = plat::Color::grey(0.8, 1);
    return color;
}

}  // namespace

// The set-up runs after construction because it calls `shared_from_this()`, which needs a shared
// pointer to own the button already. Plain `new` is used since `std::make_shared` cannot reach the
// private constructor.
std::shared_ptr<ZQButton> ZQButton::create(const plat::Rect& frame) {
    std::shared_ptr<ZQButton> button(new ZQButton(frame));
    button->_zqButtonInnerInit();
    return button;
}

void ZQButton::_zqButtonInnerInit() {
    constexpr unsigned kTrackingOptions =
        plat::kTrackingMouseEnteredAndExited | plat::kTrackingCursorUpdate | plat::kTrackingActiveAlways;
    trackingArea_ = std::make_shared<plat::TrackingArea>(bounds(), kTrackingOptions, shared_from_this());
    addTrackingArea(trackingArea_);
    setBordered(false);
    setSendActionOn(plat::kSendOnLeftMouseDown | plat::kSendOnLeftMouseUp);
    setWantsLayer(true);
    isDown_ = false;
    layer()->setCornerRadius(kCornerRadius);
}

// Replaces an entry already held for the state, which a plain `insert` would keep. The refresh
// then makes the change visible at once if that state is the current one.
template <class T>
void ZQButton::store(std::map<unsigned, T>& looks, unsigned state, T value) {
    looks.insert_or_assign(state, std::move(value));
    stateUpdate();
}

void ZQButton::setTitle(std::string title, unsigned state) { store(stateAndTitle_, state, std::move(title)); }
void ZQButton::setAttributedTitle(plat::AttributedString title, unsigned state) {
    store(stateAndAttributedTitle_, state, std::move(title));
}
void ZQButton::setBackgroundColor(const plat::Color& color, unsigned state) {
    store(stateAndBackgroundColor_, state, color);
}
void ZQButton::setBorderColor(const plat::Color& color, unsigned state) { store(stateAndBorderColor_, state, color); }

void ZQButton::removeTitle(unsigned state) {
    stateAndTitle_.erase(state);
    stateUpdate();
}
void ZQButton::removeAttributedTitle(unsigned state) {
    stateAndAttributedTitle_.erase(state);
    stateUpdate();
}
void ZQButton::removeBackgroundColor(unsigned state) {
    stateAndBackgroundColor_.erase(state);
    stateUpdate();
}
void ZQButton::removeBorderColor(unsigned state) {
    stateAndBorderColor_.erase(state);
    stateUpdate();
}

void ZQButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateUpdate();
}

// The radius is kept on the layer and not in a field, so the layer is requested before it is
// written.
void ZQButton::setCornerRadius(double radius) {
    setWantsLayer(true);
    layer()->setCornerRadius(radius);
}

double ZQButton::getCornerRadius() const { return layer() ? layer()->cornerRadius() : 0; }

// Gives entries to the normal and hover states alone. Unless others are added, a pressed, selected
// or disabled button finds no border colour and is drawn with border width 0.
void ZQButton::setDefault() {
    setWantsLayer(true);
    layer()->setBorderWidth(hairline());
    setBorderColor(defaultBorder(), kNormal);
    setBorderColor(defaultHoverBorder(), kHover);
    setBackgroundColor(plat::Color::white(), kNormal);
    setBackgroundColor(plat::Color::grey(249.0 / 255.0, 1), kHover);
    layer()->setCornerRadius(kCornerRadius);
}

// The same text is stored for hover as well, because the lookup does not fall back to the normal
// entry. It takes precedence over a plain title set for either state.
void ZQButton::setDefaultTitle(const std::string& title) {
    plat::TextAttributes attributes;
    attributes.font = plat::Font::systemFont(16);
    attributes.foreground = plat::Color::grey(0.2, 1);
    attributes.paragraph = plat::ParagraphStyle{.alignment = plat::TextAlignment::center};
    const plat::AttributedString text(title, attributes);
    setAttributedTitle(text, kNormal);
    setAttributedTitle(text, kHover);
    setBorderColor(defaultBorder(), kNormal);
    setBorderColor(defaultHoverBorder(), kHover);
}

// Compares within a millionth instead of testing floating-point equality. A scale of 3.0 answers
// false, as 1.0 does.
bool ZQButton::isRetina() {
    const double scale = plat::Screen::mainScreen()->backingScaleFactor();
    return scale > 2.0 - 0.000001 && scale < 2.0 + 0.000001;
}

// Picks a single key in the order disabled, selected, highlighted, hover, normal. The keys look
// like bit flags but are not combined: a selected button under the pointer uses key 4, not 4 | 8 =
// 12, so an entry stored under 12 is not found.
void ZQButton::stateUpdate() {
    unsigned key = kNormal;
    if (!isEnabled()) key = kDisabled;
    else if (selected_) key = kSelected;
    else if (isHighlighted()) key = kHighlighted;
    else if (isHover_) key = kHover;

    // A state without an entry shows nothing of the normal state's look.
    if (const auto it = stateAndAttributedTitle_.find(key); it != stateAndAttributedTitle_.end()) {
        // The base setter is named explicitly because the two-argument overloads of this class
        // hide it; it changes what is shown without touching the maps.
        Button::setAttributedTitle(it->second);
    } else if (const auto plain = stateAndTitle_.find(key); plain != stateAndTitle_.end()) {
        Button::setTitle(plain->second);
    }
    setWantsLayer(true);
    const auto& look = layer();
    if (const auto it = stateAndBorderColor_.find(key); it != stateAndBorderColor_.end()) {
        look->setBorderColor(it->second);
        look->setBorderWidth(hairline());
    } else {
        // The layer still holds the border colour of the state shown before, so the width has to
        // go to 0 to hide it.
        look->setBorderWidth(0);
    }
    if (const auto it = stateAndBackgroundColor_.find(key); it != stateAndBackgroundColor_.end()) {
        look->setBackgroundColor(it->second);
    }
}

// Swaps in an area covering the current bounds, with the old options and owner. The old one must
// be removed before the pointer is overwritten, and there is none until the set-up has run.
void ZQButton::updateTrackingAreas() {
    if (!trackingArea_) return;
    removeTrackingArea(*trackingArea_);
    trackingArea_ = std::make_shared<plat::TrackingArea>(bounds(), trackingArea_->options(), trackingArea_->owner());
    addTrackingArea(trackingArea_);
}

void ZQButton::mouseEntered(const plat::Event& /*event*/) {
    if (!isEnabled()) return;
    isHover_ = true;
    stateUpdate();
}

// Leaving during a press is ignored, so the pressed look stays while the pointer is dragged out;
// `mouseUp` clears it.
void ZQButton::mouseExited(const plat::Event& /*event*/) {
    if (!isEnabled() || isDown_) return;
    isHover_ = false;
    setHighlighted(false);
    stateUpdate();
}

void ZQButton::mouseDown(const plat::Event& /*event*/) {
    if (!isEnabled()) return;
    isDown_ = true;
    setHighlighted(true);
    stateUpdate();
}

// The click is performed while `isDown_` is still set, and the refresh comes last so that it sees
// the cleared flags. Hover is cleared too, even for a release inside, until the pointer enters
// again.
void ZQButton::mouseUp(const plat::Event& event) {
    if (!isEnabled()) return;
    if (isInside(event)) performClick();
    isDown_ = false;
    isHover_ = false;
    setHighlighted(false);
    stateUpdate();
}
