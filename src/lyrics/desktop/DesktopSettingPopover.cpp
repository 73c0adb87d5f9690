/*
 * Shows a settings panel by a button and takes it away once the pointer has gone. Opening disables
 * the button and starts a repeating check; a check that finds no reason to stay queues one delayed
 * hide, which ends in close(). The popover can also close by itself, and then popover_ stays set
 * until a later hide clears it. The timers hold the object weakly, and opening uses
 * shared_from_this, so a shared pointer must own it.
 */
#include "lyrics/desktop/DesktopSettingPopover.h"

#include "foundation/LogHelper.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/dispatch/BlockTimer.h"
#include "lyrics/settings/LyricSettingView.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Pointer.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"

namespace {

constexpr const char* kSettingPopoverLogModule = "DesktopView";
// The panel opens from a point this far left of the button's middle… and
// this far up from its bottom.
constexpr double kAnchorX = 12;
constexpr double kAnchorY = 5;

}  // namespace

DesktopSettingPopover::~DesktopSettingPopover() {
    stopTimer(timerOfPopoverController_);
    stopTimer(hideTime_);
    if (popover_) {
        // With the delegate gone first, closing cannot call back into an object that is being
        // destroyed.
        popover_->setDelegate(nullptr);
        popover_->close();
    }
}

bool DesktopSettingPopover::open() {
    // A popover that closed by itself still counts until it is cleared, and nothing new is shown
    // meanwhile.
    if (popover_) return true;
    const auto button = button_.lock();
    if (!button) return false;
    const auto controller =
        plat::instantiateFromInterface<plat::ViewController>(LyricSettingView::kInterfaceName);
    if (!controller) {
        PLIMO_LOG_ERROR(kSettingPopoverLogModule, "the interface %s makes nothing", LyricSettingView::kInterfaceName);
        return false;
    }
    button->setEnabled(false);
    // Set now, before the panel's own set-up runs from the main queue.
    panel_ = std::dynamic_pointer_cast<LyricSettingView>(controller->view());
    if (panel_) panel_->setShouldShowFontFamilySetting(true);

    auto popover = std::make_shared<plat::Popover>();
    popover->setContentViewController(controller);
    popover->setDelegate(shared_from_this());
    popover->setClosesWhenPopoverResignsKey(false);
    popover->setClosesWhenEscapePressed(false);
    popover->setClosesWhenApplicationResignsActive(true);
    popover->setAnimationType(1);
    popover->setBorderWidth(0);
    popover->setColor(plat::Color::black().withAlpha(kFillAlpha));
    const double top = button->frame().maxY();
    popover->show({kAnchorX - top * 0.5, kAnchorY, 0, 0}, button, plat::PopoverDirection::None);
    if (const auto& shownIn = popover->window()) {
        shownIn->setOpaque(false);
        shownIn->setBackgroundColor(plat::Color::clear());
    }
    // Set before the timer starts, because startTimer checks at once and a hide queued by that
    // check remembers popover_ as the one to close.
    popover_ = popover;
    startTimer();
    return true;
}

void DesktopSettingPopover::startTimer() {
    stopTimer(timerOfPopoverController_);
    timerOfPopoverController_ =
        zq_scheduledTimerWithTimeInterval(kCheckInterval, true, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->checkViewState();
        });
    checkViewState();
}

// A queued hide is not taken back when the pointer returns. With a check every 0.2 seconds and a
// delay of 0.2, the panel goes roughly 0.2 to 0.4 seconds after the pointer has left.
void DesktopSettingPopover::checkViewState() {
    if (shouldHide()) startHideTime(kHideDelay);
}

// The pointer is converted into the coordinates of the button's window and then of the panel's, as
// the two differ. The negative inset widens the area: a 20 by 20 button counts as 30 by 30.
bool DesktopSettingPopover::shouldHide() const {
    const plat::Point pointer = plat::pointerLocation();
    if (const auto button = button_.lock(); button && button->window()) {
        const plat::Rect inWindow = button->convertRectToView(button->bounds(), nullptr);
        const plat::Point at = button->window()->convertPointFromScreen(pointer);
        if (inWindow.insetBy(-kButtonMargin, -kButtonMargin).contains(at)) return false;
    }
    if (popover_) {
        const auto& shownIn = popover_->window();
        const auto& content = popover_->contentViewController();
        if (shownIn && content && content->isViewLoaded()) {
            const auto& view = content->viewIfLoaded();
            const plat::Rect inWindow = view->convertRectToView(view->bounds(), nullptr);
            if (inWindow.insetBy(-kContentMargin, -kContentMargin).contains(shownIn->convertPointFromScreen(pointer))) {
                return false;
            }
        }
    }
    return !(panel_ && panel_->popoverController());
}

void DesktopSettingPopover::startHideTime(double delay) {
    // One hide at a time, and it closes only the popover it was meant for:
    // a later one, opened meanwhile, stays.
    if (hideTime_) return;
    hideTime_ = zq_scheduledTimerWithTimeInterval(
        delay, false, [weak = weak_from_this(), meant = std::weak_ptr<plat::Popover>(popover_)] {
            const auto self = weak.lock();
            if (!self) return;
            // Freed first, so that a later hide can be queued even when this one's popover is no
            // longer the current one.
            self->hideTime_.reset();
            if (self->popover_ && self->popover_ == meant.lock()) self->close();
        });
}

void DesktopSettingPopover::close() {
    // Moved out before closing, so popoverController() already answers null in whatever closing
    // calls back, while the local pointer keeps the popover alive until close() returns.
    const auto popover = std::move(popover_);
    panel_.reset();
    stopTimer(timerOfPopoverController_);
    stopTimer(hideTime_);
    if (popover) popover->close();
}

void DesktopSettingPopover::popoverDidClose(plat::Popover& /*popover*/) {
    if (const auto button = button_.lock()) button->setEnabled(true);
}

void DesktopSettingPopover::stopTimer(std::shared_ptr<plat::RunLoopTimer>& timer) {
    if (!timer) return;
    timer->invalidate();
    timer.reset();
}
