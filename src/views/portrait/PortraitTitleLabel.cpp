/*
 * A read-only label that changes colour under the pointer and, after a delay, shows its text in a
 * separate box on the tip host. Mouse events, new text and the timer after a click all go through
 * setHover, the one place where hover_ changes. Delayed blocks hold the label weakly and do
 * nothing once it is gone. tipsRight and tipsLeft both end in placeTip, which measures the free
 * room in the host's coordinates, then wraps and moves a box that is made once and reused.
 */
#include "views/portrait/PortraitTitleLabel.h"

#include "platform/graphics/AttributedString.h"
#include "platform/view/Event.h"
#include "platform/view/TrackingArea.h"
#include "platform/view/Window.h"
#include "views/portrait/MainLoopDelay.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEdgeGap = 20;
constexpr double kBelowPointer = 40;
const plat::Color kTipBackground = plat::Color::grey(239.0 / 255.0, 1);
const plat::Color kTipText = plat::Color::grey(0.2, 0.9);

}  // namespace

PortraitTitleLabel::PortraitTitleLabel(const plat::Rect& frame) : plat::TextField(frame) {
    setEditable(false);
    setSelectable(false);
    // A label, as the page's interface made it: no frame of any kind.
    setBordered(false);
    setBezeled(false);
    setDrawsBackground(false);
    updateColor();
    setEnabled(true);
}

std::shared_ptr<PortraitTitleLabel> PortraitTitleLabel::create(const plat::Rect& frame) {
    // The tracking area needs shared_from_this, which works only once a shared_ptr owns the label,
    // so it is added here and not in the constructor. The constructor is protected, which rules
    // out make_shared.
    std::shared_ptr<PortraitTitleLabel> label(new PortraitTitleLabel(frame));
    label->updateTrackingAreas();
    return label;
}

void PortraitTitleLabel::updateTrackingAreas() {
    // An area is built for the bounds of the moment, so the old one has to go first; otherwise
    // both would report the same pointer.
    if (trackingArea_) removeTrackingArea(*trackingArea_);
    constexpr unsigned kOptions = plat::kTrackingMouseEnteredAndExited | plat::kTrackingMouseMoved |
                                  plat::kTrackingCursorUpdate | plat::kTrackingActiveAlways;
    trackingArea_ = std::make_shared<plat::TrackingArea>(bounds(), kOptions, shared_from_this());
    addTrackingArea(trackingArea_);
}

void PortraitTitleLabel::setStringValue(std::string text) {
    plat::TextField::setStringValue(std::move(text));
    // A tip on show would still carry the old text. Clearing the hover hides it, and the next move
    // over the label starts a new one.
    setHover(false);
}

void PortraitTitleLabel::updateColor() {
    const plat::Color normal = normalTextColor.value_or(plat::Color::white());
    setTextColor(hover_ ? hoverTextColor.value_or(normal) : normal);
}

void PortraitTitleLabel::setHover(bool hover) {
    // Every mouse move ends up here; without this return each move over the label would queue
    // another tip.
    if (hover == hover_) return;
    hover_ = hover;
    updateColor();
    if (!hover) {
        if (hoverTipsTextField_) hoverTipsTextField_->setHidden(true);
        return;
    }
    const std::weak_ptr<PortraitTitleLabel> weakSelf = std::static_pointer_cast<PortraitTitleLabel>(shared_from_this());
    afterOnMainLoop(kTipDelay, [weakSelf] {
        const auto self = weakSelf.lock();
        // The delay is not cancelled when the pointer leaves, so the state is checked again when
        // it fires.
        if (!self || !self->hover_) return;
        self->tipsRight();
        const auto& tip = self->hoverTipsTextField_;
        // The box has just been placed on the right; a narrow one is filled and placed a second
        // time on the left.
        if (tip && tip->bounds().width() < kNarrowTip) self->tipsLeft();
    });
}

void PortraitTitleLabel::mouseEntered(const plat::Event& /*event*/) {
    if (isEnabled()) setHover(true);
}

void PortraitTitleLabel::mouseExited(const plat::Event& /*event*/) {
    if (isEnabled()) setHover(false);
}

void PortraitTitleLabel::mouseMoved(const plat::Event& event) {
    if (!isEnabled()) return;
    setHover(bounds().contains(convertPointFromView(event.locationInWindow, nullptr)));
}

void PortraitTitleLabel::mouseDown(const plat::Event& /*event*/) {}

void PortraitTitleLabel::mouseUp(const plat::Event& event) {
    if (!bounds().contains(convertPointFromView(event.locationInWindow, nullptr)) || !clickedBlock) return;
    // The tip is hidden without changing hover_, so the hover colour stays for another 1.5 s and
    // moves in that time do not queue a new tip.
    if (hoverTipsTextField_ && !hoverTipsTextField_->isHidden()) hoverTipsTextField_->setHidden(true);
    clickedBlock(*this);
    const std::weak_ptr<PortraitTitleLabel> weakSelf = std::static_pointer_cast<PortraitTitleLabel>(shared_from_this());
    afterOnMainLoop(kHoverAfterClick, [weakSelf] {
        if (const auto self = weakSelf.lock()) self->setHover(false);
    });
}

const std::shared_ptr<plat::TextField>& PortraitTitleLabel::getHoverTipsTextField() {
    if (hoverTipsTextField_) return hoverTipsTextField_;
    hoverTipsTextField_ = std::make_shared<plat::TextField>();
    hoverTipsTextField_->setEditable(false);
    hoverTipsTextField_->setSelectable(false);
    hoverTipsTextField_->setHidden(true);
    hoverTipsTextField_->setWraps(true);
    hoverTipsTextField_->setBordered(false);
    hoverTipsTextField_->setBezeled(false);
    hoverTipsTextField_->setDrawsBackground(true);
    hoverTipsTextField_->setBackgroundColor(kTipBackground);
    hoverTipsTextField_->setTextColor(kTipText);
    // The box joins the host only when it is made, so tipHost must be set before the first call.
    if (const auto page = tipHost.lock()) page->addSubview(hoverTipsTextField_);
    return hoverTipsTextField_;
}

void PortraitTitleLabel::tipsRight() { placeTip(" " + stringValue() + " ", false); }

void PortraitTitleLabel::tipsLeft() { placeTip(stringValue(), true); }

void PortraitTitleLabel::placeTip(std::string text, bool leftOfPointer) {
    const auto page = tipHost.lock();
    const auto host = window();
    if (!page || !host) return;
    const plat::Point pointer = page->convertPointFromView(host->mouseLocationOutsideOfEventStream(), nullptr);
    // With a page 800 wide and the pointer at 600, the right side offers 180 points and the left
    // side 580.
    const double available = leftOfPointer ? pointer.x - kEdgeGap : page->bounds().width() - pointer.x - kEdgeGap;
    // Near the page's right edge there is no room on that side at all.
    if (!leftOfPointer && available <= 0) {
        // This recurses at most once, because the left side never enters this branch.
        placeTip(stringValue(), true);
        return;
    }
    const auto& tip = getHoverTipsTextField();
    tip->setStringValue(std::move(text));
    tip->setHidden(false);
    tip->sizeToFit();
    plat::Size size = tip->frame().size;
    // Room of zero or less, possible on the left near the page's edge, cannot be wrapped to, so
    // the box then keeps its natural size.
    if (size.width > available && available > 0) {
        plat::TextAttributes attributes;
        attributes.font = tip->font();
        const plat::AttributedString measured(tip->stringValue(), attributes);
        // The padding on both sides is not available to the text. The measured height is rounded
        // up so that the last line is not cut.
        const double textWidth = available - 2 * plat::TextField::kTextPadding;
        const plat::Rect wrapped = measured.boundingRect({textWidth, 0}, plat::kUsesLineFragmentOrigin);
        size = {available, std::ceil(wrapped.height())};
    }
    double y = pointer.y - kBelowPointer;
    const double top = page->frame().maxY();
    // Here y is the box's lower edge. With the page's top at 600, a box 100 high and the pointer
    // at 590, y would be 550, above the limit of 500, so it becomes 480 and the box ends 20 below
    // the top.
    if (y > top - size.height) y = top - kEdgeGap - size.height;
    const double x = leftOfPointer ? pointer.x - size.width : pointer.x;
    tip->setFrame({x, y, size.width, size.height});
    tip->setNeedsLayout();
    tip->setNeedsDisplay(true);
}
