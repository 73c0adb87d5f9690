/*
 * Chooses between the video and the portrait page as full screen begins and undoes that choice
 * when it ends. The four transition methods are meant to run in the order will-enter, enter,
 * will-exit, exit; the first stores the mode, the next two only read it and the last resets it. A
 * portrait page caught sliding away is shown by a delayed retry that checks the stored mode again.
 * A separate flag remembers whether the portrait was already up, so that the exit hides only what
 * the entry showed.
 */
#include "shell/mainform/MaxShowController.h"

#include "foundation/LogHelper.h"
#include "lyrics/desktop/DesktopViewController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "shell/commands/MVVideoController.h"
#include "views/portrait/MainLoopDelay.h"
#include "views/portrait/PortraitViewController.h"
#include "windows/WindowManager.h"

namespace {

constexpr const char* kLogModule = "MaxShowController";

MaxShowController::Maker& installedMaker() {
    // Constructed on first use, so a maker can be installed even during static initialisation.
    static MaxShowController::Maker maker;
    return maker;
}

bool videoShowing() {
    const auto video = WindowManager::shared().getViewController(MaxShowController::kMVViewName);
    return video && video->isViewShowing();
}

/// The desktop lyric window hears it once the transition has begun.
void postOnALaterTurn(const char* name) {
    // The block captures the pointer, not the text, so the name must still exist on the later
    // turn; pass constants only.
    plat::DispatchQueue::main()->async([name] { plat::NotificationCenter::defaultCenter().post(name); });
}

}  // namespace

std::shared_ptr<MaxShowController> MaxShowController::initWithWebView(
    const std::shared_ptr<TransparentPageView>& webView) {
    if (const auto& maker = installedMaker()) return maker(webView);
    return std::make_shared<MaxShowController>(webView);
}

void MaxShowController::setMaker(Maker maker) { installedMaker() = std::move(maker); }

// A video that starts or stops later does not change the choice made here. The web page is hidden
// only after a portrait controller has been obtained, so a failure leaves something on screen.
void MaxShowController::WillEnterMaxMode() {
    if (videoShowing()) {
        modeType_ = ModeType::MusicVideo;
        postOnALaterTurn(DesktopViewController::kEnterFullModeNotification);
        return;
    }
    modeType_ = ModeType::Portrait;
    const auto portrait = PortraitViewController::getController();
    if (!portrait) {
        // Without the page the web page stays: a full screen of nothing helps nobody.
        PLIMO_LOG_ERROR(kLogModule, "no controller can be made for %s", PortraitViewController::kName);
        return;
    }
    if (const auto web = webView_.lock()) web->setHidden(true);
    portrait->setUseAnimation(false);
    portrait->setFullMode(true);
    if (portrait->hiding()) {
        // It is sliding away and refuses a show until the slide has ended.
        showPortraitAfterSlide();
    } else if (portrait->view()->window()) {
        // Already in a window before full screen, so ExitMaxMode leaves it showing. The other two
        // branches keep the flag false, and the exit then hides the page.
        enterFullStatusIsShowingPortrait_ = true;
    } else {
        portrait->showWithHandler(nullptr);
    }
}

void MaxShowController::showPortraitAfterSlide() {
    afterOnMainLoop(PortraitViewController::kSlideSettle, [weak = weak_from_this()] {
        const auto self = weak.lock();
        const auto portrait = PortraitViewController::registered();
        // Full screen may have ended during the wait. ExitMaxMode sets the mode to None, which
        // stops the retry here instead of showing the page over a normal window.
        if (!self || self->modeType_ != ModeType::Portrait || !portrait) return;
        if (portrait->hiding()) {
            // Still sliding, so wait another kSlideSettle; the chain ends once the page can be
            // shown, is showing or is no longer wanted.
            self->showPortraitAfterSlide();
        } else if (!portrait->isViewShowing()) {
            portrait->showWithHandler(nullptr);
        }
    });
}

void MaxShowController::EnterMaxMode() {
    if (modeType_ != ModeType::Portrait) return;
    if (const auto portrait = PortraitViewController::registered()) portrait->showShortController(true);
}

void MaxShowController::WillExitMaxMode() {
    switch (modeType_) {
        case ModeType::MusicVideo: postOnALaterTurn(DesktopViewController::kExitFullModeNotification); break;
        case ModeType::Portrait:
            if (const auto portrait = PortraitViewController::registered()) portrait->showShortController(false);
            break;
        case ModeType::None: break;
    }
}

void MaxShowController::ExitMaxMode() {
    switch (modeType_) {
        case ModeType::MusicVideo:
            // Asked of a page still there: none is made only to be told.
            if (const auto video = std::dynamic_pointer_cast<MVVideoController>(
                    WindowManager::shared().getViewController(kMVViewName))) {
                video->exitFullMode();
            }
            break;
        case ModeType::Portrait:
            if (const auto web = webView_.lock()) web->setHidden(false);
            if (const auto portrait = PortraitViewController::registered()) {
                // A page the user closed meanwhile is not slid away a second time.
                if (!enterFullStatusIsShowingPortrait_ && portrait->isViewShowing()) portrait->hideWithHandler(nullptr);
                // Turned back on only after the hide above, which therefore runs with the
                // animation still switched off since the entry.
                portrait->setUseAnimation(true);
                portrait->setFullMode(false);
            }
            break;
        case ModeType::None: break;
    }
    enterFullStatusIsShowingPortrait_ = false;
    // Both fields are reset before the callback, which thus sees a finished exit. It runs in every
    // mode, None included.
    modeType_ = ModeType::None;
    // The callback may replace itself.
    if (const auto callback = exitMaxCallback_) callback();
}
