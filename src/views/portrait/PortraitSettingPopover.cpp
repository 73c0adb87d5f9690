/*
 * Shows the lyric settings in a popover by a button and closes them once the pointer has left
 * both. open() builds the panel and starts a repeating check; each check starts a one-shot hide
 * timer or cancels it, and that timer calls close(). The next check then finds neither popover nor
 * hide timer and ends the repetition. The object must be owned by a shared_ptr, because open()
 * passes shared_from_this() as the delegate.
 */
#include "views/portrait/PortraitSettingPopover.h"

#include "foundation/LogHelper.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/dispatch/BlockTimer.h"
#include "lyrics/settings/LyricSettingView.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/Application.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Pointer.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"

namespace {

constexpr const char* kPopoverLogModule = "kLogTagOfPortraitViewController";
// The settings open from this point of the button, less their width.
constexpr double kAnchorX = 15;
constexpr double kAnchorY = 5;

}  // namespace

PortraitSettingPopover::~PortraitSettingPopover() {
    stopTimer(timerOfPopoverController_);
    stopTimer(hideTime_);
    if (popover_) {
        // Cleared before closing, so that popoverDidClose() is not called on an object being
        // destroyed.
        popover_->setDelegate(nullptr);
        popover_->close();
    }
}

bool PortraitSettingPopover::open() {
    const auto button = button_.lock();
    if (!button) return false;
    plat::Application::shared().activateIgnoringOtherApps(true);
    if (const auto window = button->window()) window->makeKeyWindow();
    if (popover_) return true;
    const auto controller = plat::instantiateFromInterface<plat::ViewController>(LyricSettingView::kInterfaceName);
    if (!controller) {
        PLIMO_LOG_ERROR(kPopoverLogModule, "the interface %s makes nothing", LyricSettingView::kInterfaceName);
        return false;
    }
    // Disabled only once the interface has loaded, so a failed open leaves the button usable;
    // popoverDidClose() enables it again.
    button->setEnabled(false);
    panel_ = std::dynamic_pointer_cast<LyricSettingView>(controller->view());
    if (panel_) panel_->setShouldShowFontFamilySetting(false);
    const double width = controller->view()->frame().width();

    auto popover = std::make_shared<plat::Popover>();
    popover->setContentViewController(controller);
    popover->setDelegate(shared_from_this());
    popover->setClosesWhenApplicationResignsActive(false);
    popover->setClosesWhenPopoverResignsKey(false);
    popover->setClosesWhenEscapePressed(false);
    popover->setAnimationType(1);
    popover->setBorderWidth(0);
    popover->setColor(plat::Color::black().withAlpha(kFillAlpha));
    // A panel 300 wide is shown from x = 15 - 300 = -285.
    popover->show({kAnchorX - width, kAnchorY, 0, 0}, button, plat::PopoverDirection::None);
    if (const auto& shownIn = popover->window()) {
        shownIn->setOpaque(false);
        shownIn->setBackgroundColor(plat::Color::clear());
    }
    // Must be set before startTimer(), whose immediate check would otherwise find nothing open and
    // stop the timer.
    popover_ = popover;
    startTimer();
    return true;
}

void PortraitSettingPopover::startTimer() {
    stopTimer(timerOfPopoverController_);
    timerOfPopoverController_ = zq_scheduledTimerWithTimeInterval(kCheckInterval, true, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->checkViewState();
    });
    checkViewState();
}

void PortraitSettingPopover::checkViewState() {
    if (!popover_ && !hideTime_) {
        stopTimer(timerOfPopoverController_);
        return;
    }
    if (shouldHide()) startHideTime(kHideDelay);
    else stopHideTime();
}

bool PortraitSettingPopover::shouldHide() const {
    const plat::Point pointer = plat::pointerLocation();
    if (const auto button = button_.lock(); button && button->window()) {
        const plat::Rect inWindow = button->convertRectToView(button->bounds(), nullptr);
        // A negative inset enlarges the area: the button's grows above and below, the panel's to
        // the left and right.
        if (inWindow.insetBy(0, -kMargin).contains(button->window()->convertPointFromScreen(pointer))) return false;
    }
    if (popover_) {
        const auto& shownIn = popover_->window();
        const auto& content = popover_->contentViewController();
        if (shownIn && content && content->isViewLoaded()) {
            const auto& view = content->viewIfLoaded();
            const plat::Rect inWindow = view->convertRectToView(view->bounds(), nullptr);
            if (inWindow.insetBy(-kMargin, 0).contains(shownIn->convertPointFromScreen(pointer))) return false;
        }
    }
    return !(panel_ && panel_->popoverController());
}

void PortraitSettingPopover::startHideTime(double delay) {
    // A running countdown is kept, so repeated checks with the pointer outside do not postpone the
    // closing.
    if (hideTime_) return;
    hideTime_ = zq_scheduledTimerWithTimeInterval(delay, false, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        self->hideTime_.reset();
        self->close();
    });
}

void PortraitSettingPopover::stopHideTime() { stopTimer(hideTime_); }

void PortraitSettingPopover::close() {
    // The move empties popover_ before close() runs, so a second close() does nothing, while the
    // local pointer keeps the popover alive.
    const auto popover = std::move(popover_);
    panel_.reset();
    if (popover) popover->close();
}

void PortraitSettingPopover::popoverDidClose(plat::Popover& /*popover*/) {
    if (const auto button = button_.lock()) button->setEnabled(true);
}

void PortraitSettingPopover::stopTimer(std::shared_ptr<plat::RunLoopTimer>& timer) {
    if (!timer) return;
    timer->invalidate();
    // Empties the caller's own field, which startHideTime() and checkViewState() test for a
    // pending timer.
    timer.reset();
}
