/*
 * Shows and hides a float menu and closes it once the pointer has strayed. While the menu is
 * shown, a repeating timer compares the pointer with the menu and the view it is attached to;
 * straying starts a one-shot countdown, and coming back cancels it. When the countdown ends, the
 * menu asks its host to hide it, and the host calls back into animationShow(), which ends the
 * checks.
 */
#include "lyrics/float/FloatMenuView.h"

#include "foundation/dispatch/BlockTimer.h"
#include "lyrics/float/FloatMenuHost.h"
#include "platform/view/Animator.h"
#include "platform/view/Pointer.h"
#include "platform/view/Window.h"

namespace {

// Clearing the pointer matters as much as invalidating: the start methods take a non-null timer as
// one already running.
void stop(std::shared_ptr<plat::RunLoopTimer>& timer) {
    if (!timer) return;
    timer->invalidate();
    timer.reset();
}

}  // namespace

FloatMenuView::~FloatMenuView() {
    stop(checkTime_);
    stop(hideTime_);
}

void FloatMenuView::updatePositionWithPoint(const plat::Point& point) {
    const plat::Size size = frame().size;
    // The point is the top-right corner: a 200 × 100 menu at (500, 400) gets its origin at (300,
    // 300).
    setFrameOrigin({point.x - size.width, point.y - size.height});
}

void FloatMenuView::animationShow(bool show, double /*delay*/) {
    if (show) {
        // A countdown left from before would otherwise close the menu that is being shown again.
        stopHideTime();
        startCheckTime();
        // Also stops a fade-out still running: the pointer may come back
        // while the menu goes.
        plat::animator(shared_from_this()).setHidden(false);
        return;
    }
    stopCheckTime();
    plat::animator(shared_from_this()).setHidden(true);
}

void FloatMenuView::startCheckTime() {
    if (checkTime_) return;
    // The callback holds the menu weakly, so a running timer does not keep it alive and the
    // destructor can still stop it.
    const std::weak_ptr<FloatMenuView> weak = std::static_pointer_cast<FloatMenuView>(shared_from_this());
    checkTime_ = zq_scheduledTimerWithTimeInterval(kCheckInterval, true, [weak] {
        if (const auto self = weak.lock()) self->checkViewState();
    });
}

void FloatMenuView::stopCheckTime() { stop(checkTime_); }

void FloatMenuView::stopHideTime() { stop(hideTime_); }

void FloatMenuView::startHideTime(double delay) {
    // The check repeats while the pointer is away; restarting the countdown each time would keep
    // putting off the hide.
    if (hideTime_) return;
    const std::weak_ptr<FloatMenuView> weak = std::static_pointer_cast<FloatMenuView>(shared_from_this());
    hideTime_ = zq_scheduledTimerWithTimeInterval(delay, false, [weak] {
        const auto self = weak.lock();
        if (!self) return;
        // The single shot is spent, and clearing it lets a later check start a new countdown.
        self->hideTime_.reset();
        if (const auto owner = self->host.lock()) owner->hideWindow();
    });
}

std::optional<plat::Point> FloatMenuView::pointerInWindow() const {
    const auto shownIn = window();
    if (!shownIn) return std::nullopt;
    return shownIn->convertPointFromScreen(plat::pointerLocation());
}

void FloatMenuView::checkViewState() {
    const auto point = pointerInWindow();
    // Without a window there is no position to judge, so a running countdown is left alone.
    if (!point) return;
    // The frame in window coordinates, so that a menu deeper in the view
    // tree is compared in the same space as the pointer.
    const auto parent = superview();
    const plat::Rect shownFrame = parent ? parent->convertRectToView(frame(), nullptr) : frame();
    double delay = 0;
    // The delay is filled in by canHideWithPoint() before startHideTime() reads it.
    if (!shownFrame.contains(*point) && canHideWithPoint(*point, delay)) {
        startHideTime(delay);
    } else {
        stopHideTime();
    }
}

bool FloatMenuView::canHideWithPoint(const plat::Point& point, double& delay) const {
    if (const auto attach = attachView.lock()) {
        // Negative insets enlarge the attached view's area, so the pointer may rest slightly
        // outside it without closing the menu. Once that view is gone, only the menu's own frame
        // counts.
        const plat::Rect area =
            attach->convertRectToView(attach->bounds(), nullptr).insetBy(-kAttachMarginX, -kAttachMarginY);
        if (area.contains(point)) return false;
    }
    delay = kHideDelay;
    return true;
}
