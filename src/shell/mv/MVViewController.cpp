/*
 * Runs the video page from the loading of its view to its slide out. loadView makes the view and
 * viewDidLoad gives it a player and a hub listener; play requests then meet in _innerPlay, which
 * works from the stored hash, path, name and quality, so setMVHashes has to come before
 * playHashQuality. For each slide the view moves into a temporary container beside the main view.
 * exited_ ties the parts together: it tells the delayed step of a show that the page is leaving,
 * and exitFullMode that a hide is still owed.
 */
#include "shell/mv/MVViewController.h"

#include "foundation/LogHelper.h"
#include "foundation/dispatch/BlockTimer.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "mv/MVView.h"
#include "mv/MVViewShell.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/Animator.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Popover.h"
#include "shell/mainform/MainFormController.h"
#include "windows/ContentWindow.h"
#include "windows/WindowManager.h"

#include <array>

namespace {

constexpr const char* kLogModule = "Log tag for MV";
/// The song player's status that pauses the video.
constexpr std::int64_t kSongPlaying = 5;
/// Tried in this order when the asked quality is not offered; the top
/// quality never stands in.
constexpr std::array<MvQuality, 3> kFallbackQualities{MvQuality::kBase, MvQuality::kHigh, MvQuality::kSuper};

// One maker is shared by all pages and starts empty. It is read only when a page's view loads, so
// installing one later gives no player to a page already loaded.
MVViewController::NeighboursMaker& installedNeighbours() {
    static MVViewController::NeighboursMaker maker;
    return maker;
}

/// On the main run loop, as the slide's own animation ticks, so the step
/// keeps its place after the slide whatever the clock.
void runLater(std::function<void()> block) {
    zq_scheduledTimerWithTimeInterval(MVViewController::kSlideStepDelay, false, std::move(block));
}

/// Moves `view` to `frame` over the slide's duration, then runs `completion`.
void slide(const std::shared_ptr<plat::View>& view, const plat::Rect& frame, std::function<void()> completion) {
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext& context) {
            context.setDuration(MVViewController::kSlideDuration);
            plat::animator(view).setFrame(frame);
        },
        std::move(completion));
}

}  // namespace

/// The page's registration with the settings hub, which holds its listeners
/// weakly: it lives exactly as long as the page.
class MVViewController::Listener final : public AppNotifyDelegate {
public:
    // The page owns this listener, so the bare reference holds only as long as nobody else keeps
    // the listener past the page.
    explicit Listener(MVViewController& page) : page_(page) {}
    void notifyPlay(const std::string& key, const plat::Value& value) override { page_.notifyPlay(key, value); }

private:
    MVViewController& page_;
};

MVViewController::MVViewController(const ViewContext& context) : context_(context) {
    // These names must match, colon included, the actions that the interface sets on the controls.
    // The sender is dropped, as the handlers take no arguments.
    const auto on = [this](const char* action, void (MVViewController::*click)()) {
        answerAction(action, [this, click](const plat::Object*) { (this->*click)(); });
    };
    on("playPauseClick:", &MVViewController::playPauseClick);
    on("replayClick:", &MVViewController::replayClick);
    on("pausingClick:", &MVViewController::pausingClick);
    on("titleClick:", &MVViewController::titleClick);
    on("screenModeClick:", &MVViewController::screenModeClick);
}

MVViewController::~MVViewController() {
    // The listener exists only after viewDidLoad, so a page whose view never loaded has nothing to
    // remove.
    if (listener_) context_.hub.removeNotifyWithDelegate(listener_);
}

void MVViewController::installPlayerNeighbours(NeighboursMaker maker) { installedNeighbours() = std::move(maker); }

std::shared_ptr<MVViewController> MVViewController::getController() {
    auto& registry = WindowManager::shared();
    if (auto existing = std::dynamic_pointer_cast<MVViewController>(registry.getViewController(name()))) {
        return existing;
    }
    return std::dynamic_pointer_cast<MVViewController>(registry.viewController(name(), kFrameType));
}

// Needs a shared owner already in place, so it cannot be used in the constructor or the
// destructor.
std::shared_ptr<MVViewController> MVViewController::self() {
    return std::static_pointer_cast<MVViewController>(shared_from_this());
}

void MVViewController::showWithHandler(std::function<void()> handler) {
    registry().showViewController(self(), kParentName, kShowType, std::move(handler));
}

void MVViewController::hideWithHandler(std::function<void()> handler) {
    // Both popovers close, and no timer of the view acts on a page that goes.
    if (mvView_) mvView_->stopPointerWork();
    if (mvPlayerController_) {
        mvPlayerController_->sendApmIfNeed();
        mvPlayerController_->stop();
    }
    registry().closeViewController(self(), std::move(handler));
}

// ---- MVVideoController ----

void MVViewController::showUnlessShowing() {
    // A page that is already leaving does not count as showing, so a show asked during its slide
    // out still reaches the registry.
    if (isViewShowing() && !exited_) return;
    showWithHandler(nullptr);
}

void MVViewController::setMVHashes(const Hashes& hashes, const std::string& name) {
    mvHashes_ = hashes;
    playingName_ = name;
}

// Takes the asked quality, else the first fallback on offer. With kHigh and kSuper offered, asking
// for kBlue misses, kBase misses too, and kHigh plays; playingQuality_ then holds kHigh, not
// kBlue. When nothing matches, the stored hash and quality stay as they were and no play starts.
void MVViewController::playHashQuality(MvQuality quality) {
    auto found = mvHashes_.find(quality);
    for (const MvQuality fallback : kFallbackQualities) {
        if (found != mvHashes_.end()) break;
        found = mvHashes_.find(fallback);
    }
    if (found == mvHashes_.end()) return;
    playingHash_ = found->second["hash"].toString();
    playingPath_ = found->second["path"].toString();
    playingQuality_ = found->first;
    _innerPlay();
}

void MVViewController::changeHashQuality(MvQuality quality) {
    // Compares with the quality that was found, not with the one last asked for. It starts as
    // kBase, so asking for kBase before any play does nothing.
    if (quality == playingQuality_) return;
    if (mvView_) mvView_->switchQuality();
    playHashQuality(quality);
}

void MVViewController::playOrPause() {
    // A video that ran to its end is loaded afresh from the stored hash, not resumed.
    if (mvView_ && mvView_->isPlayEnd()) return _innerPlay();
    if (!mvPlayerController_) return;
    if (mvPlayerController_->isPlaying()) {
        mvPlayerController_->pause();
    } else {
        mvPlayerController_->play();
    }
}

void MVViewController::exitFullMode() {
    // Only titleClick's way out, or a hide under way, has set exited_; a user who leaves full
    // screen by other means keeps the page open.
    if (exited_) hideWithHandler(nullptr);
}

void MVViewController::_innerPlay() {
    // The player comes with the view: a play asked before the page first
    // showed only keeps its hash.
    if (!mvPlayerController_) return;
    // The callback may come after the page has gone, so it holds the page weakly. It reads the
    // page's fields when it runs, so after a newer request it shows the newer title and quality.
    const std::weak_ptr<MVViewController> weak = self();
    mvPlayerController_->playWithHash(playingHash_, "mp4", playingPath_, playingName_, 0,
                                      playingQuality_ == kSpeedUpQuality, playingQuality_, [weak] {
                                          const auto page = weak.lock();
                                          if (!page || !page->mvView_) return;
                                          page->mvView_->setMvTitle(page->playingName_);
                                          page->mvView_->setAvPlayer(page->mvPlayerController_->avPlayer());
                                          std::vector<MvQuality> offered;
                                          for (const auto& [quality, record] : page->mvHashes_)
                                              offered.push_back(quality);
                                          page->mvView_->setMvQuality(page->playingQuality_, std::move(offered));
                                      });
}

// ---- The view's controls ----

void MVViewController::pausingClick() {
    // While the view is buffering the press is ignored.
    if (!mvPlayerController_ || (mvView_ && mvView_->isBuffering())) return;
    mvPlayerController_->play();
}

void MVViewController::titleClick() {
    const auto mainForm = std::dynamic_pointer_cast<MainFormController>(registry().getViewController(kParentName));
    const auto content = mainForm ? mainForm->contentWindow() : nullptr;
    if (content && mainForm->isFullScreen()) {
        // The page hides once the main form has left full screen, through
        // exitFullMode.
        content->toggleFullScreen();
        exited_ = true;
    } else {
        hideWithHandler(nullptr);
    }
    // hideWithHandler has already stopped a player on the other branch; in full screen this stop
    // silences the video at once, before the delayed hide.
    if (mvPlayerController_) mvPlayerController_->stop();
}

void MVViewController::screenModeClick() {
    if (const auto host = window()) host->toggleFullScreen();
    if (auto* shell = MVViewShell::installed()) shell->notifyMainPage(MVViewShell::kHide);
}

// ---- Settings hub ----

void MVViewController::notifyPlay(const std::string& key, const plat::Value& value) {
    // A value without a status reads as -1, which never equals kSongPlaying, so it leaves the
    // video alone.
    if (key != "playStatus" || value["status"].toInt(-1) != kSongPlaying) return;
    if (mvPlayerController_) mvPlayerController_->pause();
}

// ---- CommonViewController ----

void MVViewController::loadView() {
    // Passing the page as owner is what makes the interface build a view; with any other owner it
    // would build a new controller.
    mvView_ = plat::instantiateFromInterface<MVView>(name(), shared_from_this());
    if (!mvView_) {
        PLIMO_LOG_ERROR(kLogModule, "the interface MVView made no view");
        return;
    }
    setView(mvView_);
}

void MVViewController::viewDidLoad() {
    exited_ = false;
    if (const auto& maker = installedNeighbours(); maker && mvView_) {
        mvPlayerController_ = MvPlayerController::create(maker());
        mvView_->setMvController(mvPlayerController_);
    } else {
        PLIMO_LOG_ERROR(kLogModule, "no video player: its neighbours are not installed");
    }
    // The member keeps the listener alive: the hub holds it weakly, so a temporary would be gone
    // at once. It is registered even when there is no player, and notifyPlay checks for that.
    listener_ = std::make_shared<Listener>(*this);
    context_.hub.addNotifyWithDelegate(listener_);
}

void MVViewController::completeConnectViewController() {
    const auto& shown = view();
    // The frame is fitted before the layout, so that the controls are laid out for the superview's
    // real size.
    if (const auto superview = shown->superview()) shown->setFrame(superview->bounds());
    shown->layoutSubtreeIfNeeded();
    if (mvView_) mvView_->updateVolumeButton();
    CommonViewController::completeConnectViewController();
}

// Slides the view in from one height outside: at 1000 by 690 it moves from y -690 to 0. `handler`
// runs when the slide ends, after about 0.5 seconds; the view returns to its parent one delay
// later, at about 0.6. The status bar update comes first because it needs the view still in its
// window.
void MVViewController::didControllerShow(const FinishHandler& handler) {
    _innerUpdateWindowStatusBar(false);
    if (mvView_) mvView_->setAnimating(true);
    const auto shown = view();
    // Parent and size are read before removeFromSuperview, which cuts the link to the superview.
    const auto parent = shown->superview();
    const plat::Size size = parent ? parent->bounds().size : plat::Size{};
    shown->setFrame({0, -size.height, size.width, size.height});
    shown->removeFromSuperview();
    const auto container = std::make_shared<plat::View>(
        plat::Rect{0, 0, parent ? parent->frame().width() : 0, parent ? parent->frame().height() : 0});
    container->addSubview(shown);
    if (const auto above = parent ? parent->superview() : nullptr) above->addSubview(container);

    const std::weak_ptr<plat::View> weakParent = parent;
    slide(shown, {0, 0, size.width, size.height}, [page = self(), handler, container, weakParent] {
        if (handler) handler();
        runLater([page, container, weakParent] {
            container->removeFromSuperview();
            // If a hide began during the delay, the view already sits in the hide's container;
            // putting it back under the parent would pull it out of that slide.
            if (page->exited_) return;
            const auto parent = weakParent.lock();
            const auto& shown = page->view();
            if (parent) {
                shown->setFrame({{0, 0}, parent->bounds().size});
                parent->addSubview(shown);
            }
            if (page->mvView_) page->mvView_->setAnimating(false);
        });
    });
}

void MVViewController::didControllerHide(const FinishHandler& handler) {
    // Set before anything moves, so that a show's delayed step still waiting leaves the view where
    // this hide puts it.
    exited_ = true;
    if (mvView_) mvView_->setAnimating(true);
    const auto shown = view();
    const auto container = std::make_shared<plat::View>(plat::Rect{{0, 0}, shown->frame().size});
    container->addSubview(shown);
    const auto mainForm = registry().getViewController(kParentName);
    const auto mainView = mainForm ? mainForm->mainView() : nullptr;
    // Without a main view the container stays unattached, but the steps below still run, so the
    // handler is still called.
    if (const auto above = mainView ? mainView->superview() : nullptr) above->addSubview(container);

    // The slide starts after 0.1 seconds and takes 0.5, so `handler` runs about 0.6 seconds after
    // the call, once the view is detached and the player stopped.
    runLater([page = self(), handler, container] {
        const auto& shown = page->view();
        const plat::Size size = shown->bounds().size;
        slide(shown, {0, -size.height, size.width, size.height}, [page, handler, container] {
            // Has to precede the removals: a view outside the main form's window makes the update
            // return without touching the buttons.
            page->_innerUpdateWindowStatusBar(true);
            if (page->mvPlayerController_) page->mvPlayerController_->stop();
            container->removeFromSuperview();
            page->view()->removeFromSuperview();
            if (page->mvView_) page->mvView_->setAnimating(false);
            if (handler) handler();
        });
    });
}

void MVViewController::_innerUpdateWindowStatusBar(bool hiding) {
    const auto mainForm = std::dynamic_pointer_cast<MainFormController>(registry().getViewController(kParentName));
    const auto content = mainForm ? mainForm->contentWindow() : nullptr;
    // Leaves the buttons alone unless the page's view is in the main form's own window.
    if (!content || content != view()->window()) return;
    // The condition groups as (hiding or full screen): a page shown in full screen gets 14 as a
    // hidden one does, and only a page shown in an ordinary window gets 0.
    content->setShowStandButtonsType(hiding || content->isFullScreen() ? kHiddenButtons : kShowingButtons);
}
