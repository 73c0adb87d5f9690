// The video view under the pointer: the bars that come on movement and go
// at rest, clicks and double clicks on the picture, the slider's seek, and
// the watch over the page's recommendation panel.
#include "mv/MVView.h"

#include "foundation/controls/PolymCheckBox.h"
#include "foundation/dispatch/BlockTimer.h"
#include "mv/MVViewShell.h"
#include "mv/player/MvPlayerController.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/Animator.h"
#include "platform/view/Cursor.h"
#include "platform/view/Pointer.h"
#include "platform/view/TrackingArea.h"
#include "platform/view/Window.h"
#include "views/mini/Slider.h"

namespace {

// Turns movement, clicks, drags and slider changes into work for the bars, the player controller
// and the main page. Movement shows the bars and starts a one-shot timer that hides them if
// `barsMayHide` agrees, while a single click waits in another timer before it reaches playback. A
// reported recommendation panel starts a repeating watch that ends when the pointer leaves it.
// Every timer comes from `timer` and is kept in a member, so that a later event or
// `stopPointerWork` can cancel it.
constexpr const char* kMainForm = "MainForm";
constexpr const char* kFullScreenKey = "max";

void fadeControl(const std::shared_ptr<PolymButton>& control, bool shown) {
    if (control) plat::animator(control).setHidden(!shown);
}

}  // namespace

// The callback holds the view weakly, so a pending timer neither keeps it alive nor calls into a
// destroyed one. `shared_from_this` requires the view to be owned by a shared pointer already,
// which rules out calls from the constructor.
std::shared_ptr<plat::RunLoopTimer> MVView::timer(double seconds, bool repeats, void (MVView::*fired)()) {
    const std::weak_ptr<MVView> weak = std::static_pointer_cast<MVView>(shared_from_this());
    return zq_scheduledTimerWithTimeInterval(seconds, repeats, [weak, fired] {
        if (const auto view = weak.lock()) ((*view).*fired)();
    });
}

// Timers stop first, then the popovers close. The quality member is not reset here, since
// `popoverDidClose` does that.
void MVView::stopPointerWork() {
    plat::stopTimer(hideTimer_);
    plat::stopTimer(checkHideTimer_);
    plat::stopTimer(recommendCheckTimer_);
    plat::stopTimer(delayClickTimer_);
    closeVolumePopover();
    if (qualityPopover_) qualityPopover_->close();
}

// ---- Pointer ----

void MVView::updateTrackingAreas() {
    DragView::updateTrackingAreas();
    // Views made whole only: the first area comes when `create` is done.
    const auto self = weak_from_this().lock();
    if (!self) return;
    // A tracking area keeps the rectangle it was made with, so the old one is removed and a new
    // one is made from the current bounds; leaving it would report movement twice.
    if (trackingArea_) removeTrackingArea(*trackingArea_);
    trackingArea_ = std::make_shared<plat::TrackingArea>(
        bounds(), plat::kTrackingMouseEnteredAndExited | plat::kTrackingMouseMoved | plat::kTrackingActiveAlways,
        std::static_pointer_cast<plat::Responder>(self));
    addTrackingArea(trackingArea_);
}

void MVView::mouseMoved(const plat::Event& /*event*/) {
    if (isPlayEnd_) return;
    showBars(true);
    // Each movement restarts the full delay: with moves at 0 s and 0.6 s, the bars are due to hide
    // at 1.6 s.
    plat::stopTimer(hideTimer_);
    hideTimer_ = timer(kHideBarsDelay, false, &MVView::hideTimerFired);
}

void MVView::mouseUp(const plat::Event& event) {
    if (event.clickCount == 2) {
        // The first release of the pair has already scheduled a pause or play; cancelling it lets
        // a double click change the screen without touching playback.
        plat::stopTimer(delayClickTimer_);
        if (const auto host = window()) host->toggleFullScreen();
        if (auto* shell = MVViewShell::installed()) shell->notifyMainPage(MVViewShell::kHide);
        DragView::mouseUp(event);
        return;
    }
    // The release that ends a drag is not a click, so it only clears the flag and schedules
    // nothing.
    if (draggedView_) {
        draggedView_ = false;
        return;
    }
    // A second press within the interval makes this a double click.
    plat::stopTimer(delayClickTimer_);
    delayClickTimer_ = timer(plat::doubleClickInterval(), false, &MVView::delayedClickFired);
    DragView::mouseUp(event);
}

void MVView::mouseDragged(const plat::Event& event) {
    draggedView_ = true;
    DragView::mouseDragged(event);
}

void MVView::delayedClickFired() {
    delayClickTimer_ = nullptr;
    // Tested when the wait ends, not at the press, so loading that began in between also swallows
    // the click.
    if (isBuffering()) return;
    if (auto* shell = MVViewShell::installed()) shell->playOrPauseRegisteredPage();
}

void MVView::progressChanged() {
    const auto& slider = outlets_.progressSlide;
    if (!slider) return;
    const auto controller = mvController_.lock();
    if (controller) controller->seek(slider->current());
    // The label follows the slider at once, without waiting for a position report. A slider at
    // 65000 of 240000 ms reads "01:05 / 04:00"; with no controller the total reads "00:00".
    setTimeText(TimeIntervalToString(slider->current()) + " / " +
                TimeIntervalToString(controller ? controller->duration() : 0));
}

// ---- Bars ----

void MVView::showBars(bool animated) {
    for (const auto& bar : {outlets_.topBar, outlets_.bottomBar}) {
        if (!bar) continue;
        if (animated) {
            plat::animator(bar).setHidden(false);
        } else {
            bar->setHidden(false);
        }
    }
}

void MVView::hideBars(bool animated) {
    for (const auto& bar : {outlets_.topBar, outlets_.bottomBar}) {
        if (!bar) continue;
        if (animated) {
            plat::animator(bar).setHidden(true);
        } else {
            bar->setHidden(true);
        }
    }
    // The cursor goes with the bars, and the movement that brings it back also shows them through
    // `mouseMoved`.
    plat::Cursor::setHiddenUntilMouseMoves(true);
}

void MVView::hideTimerFired() {
    hideTimer_ = nullptr;
    // The timer is not started again on a refusal, so the bars then stay until a later movement
    // starts a new one.
    if (barsMayHide()) hideBars(true);
}

bool MVView::barsMayHide() const {
    if (outlets_.progressSlide && outlets_.progressSlide->isMouseDown()) return false;
    // A hidden recommendation control means the page's panel is up.
    if (outlets_.recommendButton && outlets_.recommendButton->isHidden()) return false;
    for (const auto& popover : {qualityPopover_, volumePopover_}) {
        if (popover && popover->isShown()) return false;
    }
    const auto host = window();
    if (!host) return true;
    const plat::Point pointer = host->mouseLocationOutsideOfEventStream();
    for (const auto& bar : {outlets_.topBar, outlets_.bottomBar}) {
        // The pointer is in window coordinates, so each bar's bounds are converted to the window,
        // which the null target stands for, before the test.
        if (bar && bar->convertRectToView(bar->bounds(), nullptr).contains(pointer)) return false;
    }
    return true;
}

// ---- Registry and main page ----

void MVView::viewNotifyObserver(const std::string& name, const plat::Value& status) {
    if (name != kMainForm) return;
    const plat::Value& max = status[kFullScreenKey];
    // A status without the key leaves the control as it was, rather than switching it off.
    if (max.isAbsent() || !outlets_.fullButton) return;
    outlets_.fullButton->setState(max.toBool() ? 1 : 0);
}

void MVView::WebChildViewNotify(const std::string& child, const plat::Rect& rect) {
    if (child != kRecommendChild) return;
    // Only the all-zero rectangle says the panel went; any other, however
    // odd its size, is the panel as the page gave it.
    if (rect == plat::Rect{}) {
        fadeControl(outlets_.recommendButton, true);
        plat::stopTimer(recommendCheckTimer_);
        return;
    }
    fadeControl(outlets_.recommendButton, false);
    recommendPanel_ = rect;
    // A further report while the panel is up replaces both the rectangle and the watch, so one
    // timer runs against the latest position.
    plat::stopTimer(recommendCheckTimer_);
    recommendCheckTimer_ = timer(kWatchInterval, true, &MVView::recommendWatchFired);
}

void MVView::recommendWatchFired() {
    const auto host = window();
    if (!host) return;
    const plat::Point pointer = host->mouseLocationOutsideOfEventStream();
    // In these cases the tick does nothing and the watch goes on: the pointer exactly at the
    // window's origin, the video ended, or the pointer still over the panel.
    if (pointer == plat::Point{} || isPlayEnd_ || recommendPanel_.contains(pointer)) return;
    // The control returns here without waiting for the page to answer; a zero rectangle arriving
    // later only repeats the same steps.
    if (auto* shell = MVViewShell::installed()) shell->notifyMainPage(MVViewShell::kHide);
    plat::stopTimer(recommendCheckTimer_);
    fadeControl(outlets_.recommendButton, true);
}
