/*
 * Hosts the start page in a window held to one size and steers what surrounds it. Loading builds
 * the two helpers and the native back layer; the later window set-up saves the window's own
 * maximum before fixing it, because the full-screen callbacks swap between the two sizes. Those
 * callbacks take the presentation helper through its four steps, while swipes and wheel events go
 * to the navigation helper unless a player view is showing. When the window is brought back to its
 * start state from full screen, hiding the player views waits for the helper's exit callback.
 */
#include "shell/mainform/MainFormController.h"

#include "foundation/controls/DragView.h"
#include "foundation/controls/ResizeFrame.h"
#include "foundation/identity/AppBundleInfo.h"
#include "foundation/log/StartupMark.h"
#include "platform/app/ClassRegistry.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/Application.h"
#include "shell/mainform/MainForm.h"
#include "shell/services/LaunchNotifications.h"
#include "views/mini/MiniViewController.h"
#include "windows/WindowManager.h"

#include <utility>

namespace {

// A name without a controller counts as not showing, so callers need not know whether a player
// view was ever made.
bool registeredAndShowing(const WindowManager& registry, std::string_view name) {
    const auto controller = registry.getViewController(name);
    return controller && controller->isViewShowing();
}

/// Hides the controller registered under `name` while its view is not hidden.
void hideIfVisible(const WindowManager& registry, std::string_view name) {
    const auto controller = registry.getViewController(name);
    if (!controller) return;
    // A controller whose view has not been loaded is left alone, rather than made to load one only
    // to hide it.
    if (const auto& view = controller->viewIfLoaded(); view && !view->isHidden()) controller->hideWithHandler(nullptr);
}

}  // namespace

void MainFormController::registerClass() {
    plat::ClassRegistry<plat::Responder>::shared().registerClass<MainFormController>(kClassName);
}

std::shared_ptr<MainFormController> MainFormController::getController() {
    auto& registry = WindowManager::shared();
    // An entry of another type fails the cast and is treated like a missing one; the second cast
    // likewise turns an unsuitable answer into nullptr.
    if (auto found = std::dynamic_pointer_cast<MainFormController>(registry.getViewController(kName))) return found;
    return std::dynamic_pointer_cast<MainFormController>(registry.webViewControllerWithFrameType(kFrameType, kName));
}

void MainFormController::loadView() { setView(MainForm::create({})); }

// The event, layout and full-screen methods use the helpers and the back layer without a null
// check, so the view must have loaded before any of them runs.
void MainFormController::viewDidLoad() {
    WebViewController::viewDidLoad();
    ZQ_STARTUP_MARK();
    resetFrame_ = true;
    navigateViewHandler_ = NavigateViewHandler::initWithWebView(webView(), weakHost());
    maxShowController_ = MaxShowController::initWithWebView(webView());
    const auto& root = view();
    backView_ = std::make_shared<DragView>(plat::Rect{{0, 0}, root->bounds().size});
    backView_->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
    root->addSubview(backView_, plat::View::Ordering::Below, webView()->webView().get());
    ZQ_STARTUP_MARK();
}

void MainFormController::loadControllerCompleted() {
    ZQ_STARTUP_MARK();
    const auto w = window();
    if (w) w->setCollectionBehavior(kCollectionBehavior);
    // Closing is how hideWithHandler hides the form, so a close must not destroy what a later show
    // needs.
    setDestroyWhenClose(false);
    if (w) {
        w->setContentSize(kMaxSize);
        // Has to be read before setMaxSize below overwrites it. windowWillEnterFullScreen gives
        // this value back to the window; saved any later, it would be 1000 × 690 and would no
        // longer lift the limit.
        maxSize_ = w->maxSize();
        w->setMinSize(kMaxSize);
        w->setMaxSize(kMaxSize);
    }
    if (const auto content = std::dynamic_pointer_cast<ContentWindow>(w)) {
        // Stays empty when the window is of another type, and isFullScreen then answers false.
        contentWindow_ = content;
        content->setShowStandButtonsType(kStandButtons);
        // The title bar hides it; task bars and window lists show it.
        content->setTitle(std::string(AppBundleInfo::main().name));
    }
    setShowWantLoadSuccess(true);
    WebViewController::loadControllerCompleted();
    ZQ_STARTUP_MARK();
}

void MainFormController::completeConnectViewController() {
    // The registry centres before this step: only the first show is centred.
    setAutoCenter(false);
    WebViewController::completeConnectViewController();
}

void MainFormController::loadwithParam(const plat::Value& params) {
    WebViewController::loadwithParam(params);
    // The flag is set before the post, so an observer that loads the form again from within the
    // notification does not cause a second one.
    if (std::exchange(frameIsReadyPosted_, true)) return;
    plat::NotificationCenter::defaultCenter().post(kFrameIsReady);
}

void MainFormController::viewWillAppear() {
    ZQ_STARTUP_MARK();
    // Without a window the exchange is not evaluated and the nudge stays due. Once done, it
    // becomes due again when the window closes, so each reopening gets one but a plain
    // reappearance does not.
    if (const auto w = window(); w && std::exchange(resetFrame_, false)) {
        // A nudge of the width lays the page and the native layers out anew.
        const plat::Rect frame = w->frame();
        w->setFrame({frame.origin, {frame.width() + 1, frame.height()}});
        w->setFrame(frame);
    }
    WebViewController::viewWillAppear();
    ZQ_STARTUP_MARK();
}

void MainFormController::viewDidAppear() {
    ZQ_STARTUP_MARK();
    WebViewController::viewDidAppear();
    if (!std::exchange(homePageIsReadyPosted_, true)) plat::NotificationCenter::defaultCenter().post(kHomePageIsReady);
    ZQ_STARTUP_MARK();
}

void MainFormController::viewDidLayout() {
    // Every resize lays the form out again; only the first layout is a step
    // of the start.
    const bool starting = !std::exchange(laidOut_, true);
    if (starting) ZQ_STARTUP_MARK();
    const plat::Rect bounds = view()->bounds();
    // A view may leave the back view while it lays itself out.
    const auto subviews = backView_->subviews();
    for (const auto& subview : subviews) resizeFrame(*subview, bounds);
    if (starting) ZQ_STARTUP_MARK();
}

void MainFormController::showWithHandler(std::function<void()> handler) {
    registry().showViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()), "", kShowType,
                                  std::move(handler));
}

// The handler runs before this returns, with or without a window, so it must not take the call as
// proof that a window was closed.
void MainFormController::hideWithHandler(std::function<void()> handler) {
    if (const auto w = window()) w->performClose();
    if (handler) handler();
}

bool MainFormController::isFullScreen() const {
    const auto content = contentWindow_.lock();
    return content && content->isFullScreen();
}

bool MainFormController::anotherViewShowing() const {
    const auto& windows = registry();
    return registeredAndShowing(windows, kPortraitViewName) || registeredAndShowing(windows, kMVViewName);
}

void MainFormController::swipeWithEvent(const plat::Event& event) {
    if (anotherViewShowing()) return;
    // An event with a deltaX of 0, such as a purely vertical one, starts no navigation.
    if (event.deltaX < 0) navigateViewHandler_->swipe(false);
    else if (event.deltaX > 0) navigateViewHandler_->swipe(true);
}

void MainFormController::scrollWheel(const plat::Event& event) {
    if (anotherViewShowing()) return;
    navigateViewHandler_->handleSwipeEvent(event);
}

void MainFormController::windowWillClose(plat::Window& window) {
    resetFrame_ = true;
    WebViewController::windowWillClose(window);
}

void MainFormController::windowWillEnterFullScreen(plat::Window& window) {
    // Lifts the 1000 × 690 limit before the window grows; windowWillExitFullScreen puts it back.
    window.setMaxSize(maxSize_);
    registry().ViewNotify(kName, plat::Value{{"max", true}});
    maxShowController_->WillEnterMaxMode();
}

void MainFormController::windowDidEnterFullScreen(plat::Window& /*window*/) { maxShowController_->EnterMaxMode(); }

void MainFormController::windowWillExitFullScreen(plat::Window& window) {
    window.setMaxSize(kMaxSize);
    // Mirrors the entry: there the max notice goes out before the helper acts, here the helper
    // acts first.
    maxShowController_->WillExitMaxMode();
    registry().ViewNotify(kName, plat::Value{{"max", false}});
}

void MainFormController::windowDidExitFullScreen(plat::Window& /*window*/) { maxShowController_->ExitMaxMode(); }

void MainFormController::hidePlayerViews() const {
    hideIfVisible(registry(), kMVViewName);
    hideIfVisible(registry(), kPortraitViewName);
}

void MainFormController::hideMiniPlayer() const { hideIfVisible(registry(), MiniViewController::name()); }

void MainFormController::activateAndShow() {
    auto& app = plat::Application::shared();
    app.activateIgnoringOtherApps(true);
    showWithHandler(nullptr);
    app.activateIgnoringOtherApps(false);
}

// Hides the mini player in either case, but shows and activates the window only when it is not
// leaving full screen. With leaveFullScreen set and a window that is not in full screen, this is
// an ordinary show.
void MainFormController::restoreShow(bool leaveFullScreen) {
    const auto content = contentWindow_.lock();
    // Decided before the toggle, since asking the window again afterwards could give another
    // answer and lead to the wrong branch below.
    const bool leaving = leaveFullScreen && content && content->isFullScreen();
    if (leaving) content->toggleFullScreen();
    if (const auto mini = registry().getViewController(MiniViewController::name())) mini->hideWithHandler(nullptr);
    if (!leaving) activateAndShow();
}

// In full screen the player views are hidden only once the exit has ended, through the helper's
// callback; otherwise they are hidden at once. The mini player goes immediately in both cases.
void MainFormController::restoreToStartShowWindow() {
    ZQ_STARTUP_MARK();
    const bool fullScreen = isFullScreen();
    if (fullScreen) {
        // Set before leaving, so that an exit reported at once still runs it.
        const std::weak_ptr<MainFormController> weak = std::static_pointer_cast<MainFormController>(shared_from_this());
        // The form owns the helper and the helper owns this callback, so capturing the form
        // strongly would keep both alive for good.
        maxShowController_->setExitMaxCallback([weak] {
            const auto self = weak.lock();
            if (!self) return;
            self->hidePlayerViews();
            // Makes the callback run once; left in place, it would hide the player views after
            // every later exit too. ExitMaxMode runs a copy, so clearing the stored one here does
            // not destroy the running function.
            self->maxShowController_->setExitMaxCallback(nullptr);
        });
        // The lock needs no check: isFullScreen answered true, which takes a live content window.
        contentWindow_.lock()->toggleFullScreen();
    } else {
        hidePlayerViews();
        // Drops a callback left by an earlier request, which would otherwise fire at the end of
        // some later full screen.
        maxShowController_->setExitMaxCallback(nullptr);
    }
    hideMiniPlayer();
    if (!fullScreen) activateAndShow();
    ZQ_STARTUP_MARK();
}
