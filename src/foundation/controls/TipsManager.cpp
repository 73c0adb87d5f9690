/*
 * Holds the shown tip together with its parent, the frame observation and the delay timer, and
 * `innerRemove` lets go of them all. The timer set by `showTips` leads to `fadeOut`, whose
 * completion removes the tip; `hide` and a newer tip skip the fade.
 */
#include "foundation/controls/TipsManager.h"

#include "foundation/controls/TipsView.h"
#include "foundation/dispatch/BlockTimer.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/Animator.h"

#include <algorithm>
#include <utility>

TipsManager& TipsManager::shared() {
    static TipsManager manager;
    return manager;
}

void TipsManager::showTips(const std::shared_ptr<TipsView>& tip, const std::shared_ptr<plat::View>& parent) {
    if (!tip || !parent) return;
    if (showingTips_) innerRemove();
    showingTips_ = tip;
    parent_ = parent;
    parentFrame_ = parent->observeFrame(plat::Observable<plat::Rect>::kNew, [this](const plat::Rect&) { center(); });
    parent->addSubview(tip);
    center();
    // An earlier fade leaves a tip transparent and hidden, so both are undone for a tip shown
    // again.
    tip->setAlphaValue(1);
    tip->setHidden(false);
    delayTimer_ =
        zq_scheduledTimerWithTimeInterval(std::max(0.0, tip->duration()), false, [this, weak = std::weak_ptr(tip)] {
            if (const auto shown = weak.lock(); shown && shown == showingTips_) fadeOut();
        });
}

void TipsManager::center() {
    const auto& parent = parent_;
    if (!showingTips_ || !parent) return;
    const plat::Size size = showingTips_->frame().size;
    const plat::Rect b = parent->bounds();
    // A tip 100 wide in a parent 400 wide starts at x = 150.
    showingTips_->setFrameOrigin({(b.width() - size.width) * 0.5, (b.height() - size.height) * 0.5});
}

void TipsManager::fadeOut() {
    delayTimer_.reset();
    const auto tip = showingTips_;
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext&) {
            plat::animator(tip).setAlphaValue(0);
            plat::animator(tip).setHidden(true);
        },
        // Only the tip that faded: a newer one may stand in its place by now.
        [this, weak = std::weak_ptr(tip)] {
            if (const auto faded = weak.lock(); faded && faded == showingTips_) innerRemove();
        });
}

void TipsManager::hide() {
    if (showingTips_) innerRemove();
}

// Callers check `showingTips_` first, as the tip is used here without a null test.
void TipsManager::innerRemove() {
    if (delayTimer_) delayTimer_->invalidate();
    delayTimer_.reset();
    parentFrame_ = {};
    // The local reference keeps the tip alive until it has left its parent, while the manager
    // already counts as empty.
    const auto tip = std::exchange(showingTips_, nullptr);
    parent_ = nullptr;
    tip->removeFromSuperview();
}
