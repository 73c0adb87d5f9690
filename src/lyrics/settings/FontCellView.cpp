/*
 * Shows one font family name in a list and brightens it while it is chosen or under the pointer.
 * The setters only record state and ask for a redraw; draw() turns that state into the label's
 * colour. A mouse move switches the highlight on and starts a repeating timer, which polls the
 * pointer and switches the highlight off once the pointer has left.
 */
#include "lyrics/settings/FontCellView.h"

#include "foundation/dispatch/BlockTimer.h"
#include "platform/controls/Label.h"
#include "platform/view/Pointer.h"
#include "platform/view/TrackingArea.h"
#include "platform/view/Window.h"

namespace {

constexpr double kLabelInset = 12;
constexpr double kLabelHeight = 18;
constexpr double kLabelFontSize = 13;

}  // namespace

std::shared_ptr<FontCellView> FontCellView::create(const plat::Rect& frame) {
    auto cell = std::make_shared<FontCellView>(frame);
    auto label = plat::makeLabel(
        plat::Rect{kLabelInset, (frame.height() - kLabelHeight) / 2, frame.width() - 2 * kLabelInset, kLabelHeight});
    label->setFont(plat::Font::systemFont(kLabelFontSize));
    label->setAutoresizingMask(plat::kViewWidthSizable);
    label->setTextColor(plat::Color::white().withAlpha(kDimAlpha));
    cell->addSubview(label);
    // The cell keeps only a weak pointer here, which is why users of label() check it for null.
    cell->setLabel(label);
    cell->setTextField(label);
    return cell;
}

FontCellView::~FontCellView() { stopHighlightCheck(); }

void FontCellView::setFontName(const std::string& name) {
    fontName_ = name;
    if (const auto shown = label()) shown->setStringValue(name);
}

void FontCellView::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    setNeedsDisplay();
}

void FontCellView::setHighlighted(bool highlighted) {
    // Mouse moves call this again and again with the same value; returning early saves a redraw
    // for each.
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

void FontCellView::draw(plat::GraphicsContext& /*context*/, const plat::Rect& /*dirtyRect*/) {
    if (const auto shown = label()) {
        shown->setTextColor(plat::Color::white().withAlpha(selected_ || highlighted_ ? 1.0 : kDimAlpha));
    }
}

std::shared_ptr<plat::View> FontCellView::hitTest(const plat::Point& point) {
    return View::hitTest(point) ? shared_from_this() : nullptr;
}

void FontCellView::updateTrackingAreas() {
    // The area is made from the bounds of the moment, so the old one is taken out before a new one
    // replaces it.
    if (trackingArea_) removeTrackingArea(*trackingArea_);
    trackingArea_ = std::make_shared<plat::TrackingArea>(bounds(), kTrackingOptions, shared_from_this());
    addTrackingArea(trackingArea_);
}

bool FontCellView::isOnCell(const plat::Point& inSuperview) const { return frame().contains(inSuperview); }

void FontCellView::mouseMoved(const plat::Event& event) {
    const auto parent = superview();
    if (!parent) return;
    // The event's point is in window space, while isOnCell() compares with frame(), which lies in
    // the superview's space.
    const bool on = isOnCell(parent->convertPointFromView(event.locationInWindow, nullptr));
    // Must come before setHighlighted(), which sets the flag tested here; the other way round the
    // timer would not start.
    if (on && !highlighted_) startHighlightCheck();
    setHighlighted(on);
}

void FontCellView::startHighlightCheck() {
    stopHighlightCheck();
    // The timer's block holds the cell weakly, so a running check does not keep a removed cell
    // alive.
    const std::weak_ptr<FontCellView> weak = std::static_pointer_cast<FontCellView>(shared_from_this());
    timer_ = zq_scheduledTimerWithTimeInterval(kHighlightCheck, true, [weak] {
        const auto self = weak.lock();
        if (!self) return;
        const auto parent = self->superview();
        const auto shownIn = self->window();
        // A cell taken out of its superview or window counts as left, so its check ends too.
        const bool on = parent && shownIn &&
                        self->isOnCell(parent->convertPointFromView(
                            shownIn->convertPointFromScreen(plat::pointerLocation()), nullptr));
        if (on) return;
        self->setHighlighted(false);
        self->stopHighlightCheck();
    });
}

void FontCellView::stopHighlightCheck() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}
