/*
 * Runs a cycle of one-shot pauses and animated scrolls. `setText` measures the text and starts a
 * pause, the pause's timer calls `scroll`, and the end of that animation starts the next pause.
 * `allWidth_`, the overhang in points, decides whether the cycle starts and how far the field
 * moves. Both callbacks hold the label weakly, so neither a pause nor a scroll keeps it alive.
 */
#include "foundation/controls/ScrollLabel.h"

#include "foundation/dispatch/BlockTimer.h"
#include "platform/controls/TextField.h"
#include "platform/layer/Layer.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/Animator.h"

ScrollLabel::ScrollLabel(const plat::Rect& frame)
    : plat::View(frame), textField_(std::make_shared<plat::TextField>(bounds())) {
    textField_->setEditable(false);
    textField_->setBezeled(false);
    textField_->setBordered(false);
    textField_->setDrawsBackground(false);
    // The inner field is as wide as its text; only the label's part shows.
    setWantsLayer(true);
    layer()->setMasksToBounds(true);
}

ScrollLabel::~ScrollLabel() { cancelTimer(); }

std::string ScrollLabel::text() const { return textField_->stringValue(); }

void ScrollLabel::setColor(const plat::Color& color) { textField_->setTextColor(color); }

void ScrollLabel::setFont(plat::Font font) { textField_->setFont(std::move(font)); }

void ScrollLabel::setAlignment(plat::TextAlignment alignment) { textField_->setAlignment(alignment); }

void ScrollLabel::setText(const std::string& text) {
    ++textCount_;
    // Adopted here, not when made: a view joins a tree only once it is shared.
    if (textField_->superview().get() != this) addSubview(textField_);
    // An earlier scroll may have left the field at a negative x, so it returns to 0 before it is
    // measured.
    textField_->setFrame({{0, 0}, bounds().size});
    textField_->setStringValue(text);
    textField_->sizeToFit();
    // Stops a scroll in flight where the new text stands.
    plat::AnimationContext::runAnimationGroup([&](plat::AnimationContext& context) {
        context.setDuration(0);
        plat::animator(textField_).setFrame(textField_->frame());
    });
    cancelTimer();
    // A 200-point text in a 150-point label gives 50 and scrolls; a 100-point text gives -50 and
    // gets no timer.
    allWidth_ = textField_->frame().width() - bounds().width();
    if (allWidth_ > 0) beginTimer();
}

void ScrollLabel::cancelTimer() {
    if (scrollTimer_) scrollTimer_->invalidate();
    scrollTimer_.reset();
}

void ScrollLabel::beginTimer() {
    cancelTimer();
    scrollTimer_ = zq_scheduledTimerWithTimeInterval(static_cast<double>(delay_), false,
                                                     [weak = std::weak_ptr<View>(shared_from_this())] {
                                                         const auto view = weak.lock();
                                                         if (!view) return;
                                                         auto& label = static_cast<ScrollLabel&>(*view);
                                                         label.scroll();
                                                         // Dropping the fired timer leaves `scrollTimer()`
                                                         // empty while the text moves.
                                                         label.cancelTimer();
                                                     });
}

void ScrollLabel::scroll() {
    // A speed of 0 would make the scroll last forever.
    if (allWidth_ <= 0 || pointPer_ <= 0) return;
    const plat::Rect from = textField_->frame();
    // The direction is read from the field's position: with an overhang of 50, a field at 0 goes
    // to -50 and one at -50 goes back to 0.
    const double x = from.minX() < 0 ? 0 : -allWidth_;
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext& context) {
            // The duration follows the distance to keep the speed even: 60 points at 30 a second
            // take 2 seconds.
            context.setDuration(allWidth_ / pointPer_);
            context.setTimingFunction(plat::TimingFunction::linear());
            plat::animator(textField_).setFrame({{x, from.minY()}, from.size});
        },
        [weak = std::weak_ptr<View>(shared_from_this()), count = textCount_] {
            const auto view = weak.lock();
            if (!view) return;
            auto& label = static_cast<ScrollLabel&>(*view);
            if (label.textCount_ == count) label.beginTimer();
        });
}
