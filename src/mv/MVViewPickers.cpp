// The video view's two popovers: the quality picker, made at every opening,
// and the volume picker, which hovering opens and a watch on the pointer
// closes.
#include "mv/MVView.h"

#include "foundation/controls/StatusButton.h"
#include "foundation/dispatch/BlockTimer.h"
#include "mv/MvQualityController.h"
#include "mv/MvVolumeController.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Pointer.h"
#include "platform/view/Window.h"
#include "player/playback/ZQAudioPlayer.h"

namespace {

// Builds, places and closes both popovers, with the view as their delegate. Each takes its look
// and closing rules from `makePopover` and its position from `anchorAbove`. The quality popover
// may close by itself, so its member is cleared in `popoverDidClose`; the volume popover stays in
// its member until `closeVolumePopover` takes it out. Between those points the two members tell
// the click handlers whether to open or to close.
constexpr int kFadeIn = 1;
const plat::Color kFill = plat::Color::black().withAlpha(0.85);
/// How far beyond the control's top edge the popover's anchor point lies.
constexpr double kAnchorGap = 10;

/// The anchor point, centred beyond the control's top edge whichever way
/// its coordinates run.
plat::Rect anchorAbove(const plat::View& control) {
    const plat::Rect b = control.bounds();
    // "Above" is the smaller y in a flipped control and the larger y otherwise: with bounds from 0
    // to 24 the anchor lies at -10 or at 34.
    const double y = control.isFlipped() ? b.minY() - kAnchorGap : b.maxY() + kAnchorGap;
    return {b.midX(), y, 0, 0};
}

// With `closesByItself` false, Escape, loss of key status and a switch to another application all
// leave the popover open, so the caller has to close it.
std::shared_ptr<plat::Popover> makePopover(const std::shared_ptr<plat::ViewController>& content,
                                           const std::shared_ptr<plat::PopoverDelegate>& delegate,
                                           bool closesByItself) {
    auto popover = std::make_shared<plat::Popover>();
    popover->setContentViewController(content);
    popover->setDelegate(delegate);
    popover->setClosesWhenEscapePressed(closesByItself);
    popover->setClosesWhenPopoverResignsKey(closesByItself);
    popover->setClosesWhenApplicationResignsActive(closesByItself);
    popover->setAnimationType(kFadeIn);
    popover->setBorderWidth(0);
    popover->setColor(kFill);
    return popover;
}

}  // namespace

// Works as a toggle. Closing returns early and leaves the member to `popoverDidClose`; opening
// builds new content, so the picker starts from the current quality and list.
void MVView::qualityClick() {
    if (qualityPopover_ && qualityPopover_->isShown()) {
        qualityPopover_->close();
        return;
    }
    const auto& anchor = outlets_.qualityButton;
    const auto content = plat::instantiateFromInterface<plat::ViewController>(MvQualityController::kInterfaceName);
    if (!anchor || !content) return;
    if (const auto picker = std::dynamic_pointer_cast<MvQualityController>(content)) {
        picker->updateQualityStatus(playingQuality_, qualities_);
    }
    qualityPopover_ = makePopover(content, std::static_pointer_cast<MVView>(shared_from_this()), true);
    qualityPopover_->show(anchorAbove(*anchor), anchor, plat::PopoverDirection::Above);
}

void MVView::popoverDidClose(plat::Popover& popover) {
    // Compared by address, because the volume popover reports here too and its closing must not
    // drop the quality one.
    if (&popover == qualityPopover_.get()) qualityPopover_ = nullptr;
}

void MVView::volumeMouseAction(bool hover) {
    if (hover) {
        showVolumePopover();
    } else if (volumePopover_) {
        // The earlier watch is stopped before its handle is overwritten, so repeated exits leave a
        // single one running.
        plat::stopTimer(checkHideTimer_);
        checkHideTimer_ = timer(kWatchInterval, true, &MVView::volumeWatchFired);
    }
}

void MVView::volumeClicked() {
    if (!volumePopover_) {
        showVolumePopover();
        return;
    }
    plat::stopTimer(checkHideTimer_);
    closeVolumePopover();
}

void MVView::showVolumePopover() {
    const auto& anchor = outlets_.volumeButton;
    if (!anchor) return;
    if (!volumePopover_) {
        const auto content = plat::instantiateFromInterface<plat::ViewController>(MvVolumeController::kInterfaceName);
        if (!content) return;
        const auto self = std::static_pointer_cast<MVView>(shared_from_this());
        if (const auto picker = std::dynamic_pointer_cast<MvVolumeController>(content)) picker->setParentMVView(self);
        volumePopover_ = makePopover(content, self, false);
    }
    volumePopover_->show(anchorAbove(*anchor), anchor, plat::PopoverDirection::Above);
}

void MVView::volumeWatchFired() {
    // A popover without a window counts as left and is closed at this tick.
    const auto& shown = volumePopover_ ? volumePopover_->window() : nullptr;
    if (shown) {
        plat::Rect around = shown->frame();
        // Lowering the origin and adding the same height keeps the top edge: y 300 with height 120
        // becomes y 280 with height 140, still ending at 420. The pointer can thus cross the gap
        // from the button without closing the popover.
        around.origin.y -= kVolumeWatchBand;
        around.size.height += kVolumeWatchBand;
        if (around.contains(plat::pointerLocation())) return;
    }
    plat::stopTimer(checkHideTimer_);
    closeVolumePopover();
}

void MVView::closeVolumePopover() {
    // The member is emptied before `close`, so code called back during closing finds no volume
    // popover, while the local pointer keeps the object alive until the call returns.
    const auto popover = std::move(volumePopover_);
    volumePopover_ = nullptr;
    if (popover) popover->close();
}

void MVView::slideVolumeChange(float volume) { context_.player->setVolume(volume); }
