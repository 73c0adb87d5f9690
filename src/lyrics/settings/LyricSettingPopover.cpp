/*
 * Opens the settings panel in a popover and decides from the pointer's position when to close it.
 * open() builds the popover and starts a repeating check; each check asks shouldHide and either
 * queues one delayed hide or, if the behaviour allows, takes it back. The hide ends in close(),
 * which drops the popover and the panel and stops both timers, while popoverDidClose enables the
 * button again. The timer blocks hold this object weakly, so a pending timer does not keep it
 * alive.
 */
#include "lyrics/settings/LyricSettingPopover.h"

#include "foundation/LogHelper.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/dispatch/BlockTimer.h"
#include "lyrics/settings/LyricSettingView.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/Application.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Pointer.h"
#include "platform/view/ViewController.h"
#include "platform/view/Window.h"

namespace {

/// Whether the pointer on the screen lies in `view`'s frame grown by
/// `margin`, in the window that shows it.
bool pointerOver(const plat::View& view, const plat::Window& shownIn, plat::Point pointer, plat::Size margin) {
    // A negative inset grows the frame on both sides: a margin of 10 by 4 turns 20 by 20 into 40
    // by 28. Frame and pointer are both compared in window coordinates.
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    return inWindow.insetBy(-margin.width, -margin.height).contains(shownIn.convertPointFromScreen(pointer));
}

}  // namespace

LyricSettingPopover::~LyricSettingPopover() {
    plat::stopTimer(timerOfPopoverController_);
    plat::stopTimer(hideTime_);
    if (popover_) {
        popover_->setDelegate(nullptr);
        popover_->close();
    }
}

bool LyricSettingPopover::open() {
    const auto button = button_.lock();
    if (!button) return false;
    if (behaviour_.activatesApplication) {
        plat::Application::shared().activateIgnoringOtherApps(true);
        if (const auto window = button->window()) window->makeKeyWindow();
    }
    // A second open() still brings the application forward when asked to, but leaves the popover
    // and a pending hide as they are.
    if (popover_) return true;
    const auto controller = plat::instantiateFromInterface<plat::ViewController>(LyricSettingView::kInterfaceName);
    if (!controller) {
        PLIMO_LOG_ERROR(behaviour_.logModule, "the interface %s makes nothing", LyricSettingView::kInterfaceName);
        return false;
    }
    button->setEnabled(false);
    // Set now, before the panel's own set-up runs from the main queue.
    panel_ = std::dynamic_pointer_cast<LyricSettingView>(controller->view());
    if (panel_) panel_->setShouldShowFontFamilySetting(behaviour_.showsFontFamily);
    const plat::Rect anchor = behaviour_.anchor(*button);

    auto popover = std::make_shared<plat::Popover>();
    popover->setContentViewController(controller);
    // shared_from_this needs a shared_ptr owner, so this object cannot be used as a plain local or
    // member.
    popover->setDelegate(shared_from_this());
    popover->setClosesWhenPopoverResignsKey(false);
    popover->setClosesWhenEscapePressed(false);
    popover->setClosesWhenApplicationResignsActive(behaviour_.closesWhenApplicationResignsActive);
    popover->setAnimationType(1);
    popover->setBorderWidth(0);
    popover->setColor(plat::Color::black().withAlpha(kFillAlpha));
    popover->show(anchor, button, plat::PopoverDirection::None);
    if (const auto& shownIn = popover->window()) {
        shownIn->setOpaque(false);
        shownIn->setBackgroundColor(plat::Color::clear());
    }
    popover_ = popover;
    startTimer();
    return true;
}

void LyricSettingPopover::startTimer() {
    plat::stopTimer(timerOfPopoverController_);
    timerOfPopoverController_ =
        zq_scheduledTimerWithTimeInterval(behaviour_.checkInterval, true, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->checkViewState();
        });
    // The first check runs now, not one interval later, so a pointer that is already away starts
    // the hide delay at once.
    checkViewState();
}

void LyricSettingPopover::checkViewState() {
    // Nothing left to watch: the program need not wake for it.
    if (!popover_ && !hideTime_) {
        plat::stopTimer(timerOfPopoverController_);
        return;
    }
    if (shouldHide()) startHideTime(behaviour_.hideDelay);
    else if (behaviour_.pointerBackKeepsIt) stopHideTime();
}

bool LyricSettingPopover::shouldHide() const {
    const plat::Point pointer = plat::pointerLocation();
    if (const auto button = button_.lock(); button && button->window()) {
        if (pointerOver(*button, *button->window(), pointer, behaviour_.buttonMargin)) return false;
    }
    if (popover_) {
        const auto& shownIn = popover_->window();
        const auto& content = popover_->contentViewController();
        // A popover without a window or a loaded view cannot hold the pointer, so it does not
        // prevent the hide.
        if (shownIn && content && content->isViewLoaded()) {
            if (pointerOver(*content->viewIfLoaded(), *shownIn, pointer, behaviour_.panelMargin)) return false;
        }
    }
    // An open font list keeps the panel although the pointer has left it; the panel drops its list
    // after a delay of its own, and a later check can then hide.
    return !(panel_ && panel_->popoverController());
}

void LyricSettingPopover::startHideTime(double delay) {
    if (hideTime_) return;
    hideTime_ = zq_scheduledTimerWithTimeInterval(
        delay, false, [weak = weak_from_this(), meant = std::weak_ptr<plat::Popover>(popover_)] {
            const auto self = weak.lock();
            if (!self) return;
            // Emptied first, so that a new hide can be queued even when this one closes nothing.
            self->hideTime_.reset();
            if (self->popover_ && self->popover_ == meant.lock()) self->close();
        });
}

void LyricSettingPopover::stopHideTime() { plat::stopTimer(hideTime_); }

void LyricSettingPopover::close() {
    // popover_ is emptied before the popover is told to close, so anything called back meanwhile
    // finds no popover here. The local pointer keeps it alive until the call returns.
    const auto popover = std::move(popover_);
    panel_.reset();
    plat::stopTimer(timerOfPopoverController_);
    plat::stopTimer(hideTime_);
    if (popover) popover->close();
}

void LyricSettingPopover::popoverDidClose(plat::Popover& /*popover*/) {
    if (const auto button = button_.lock()) button->setEnabled(true);
}
