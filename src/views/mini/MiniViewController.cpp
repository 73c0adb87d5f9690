/*
 * Runs the mini player as a small floating window that the user cannot resize. Loading the view
 * wires the buttons and puts a page host in the list part; after that the settings are read, and
 * once the controller is complete its window is styled and given its opening height.
 * showWithHandler() makes the window transparent and didControllerShow() fades it in, both leaving
 * the opacity alone while the main window is in full screen. Button clicks go on to the player,
 * the shell or the registry.
 */
#include "views/mini/MiniViewController.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "platform/app/ClassRegistry.h"
#include "platform/view/AnimationContext.h"
#include "platform/view/Animator.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Screen.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayerShell.h"
#include "views/mini/MiniView.h"
#include "views/mini/MiniViewLayout.h"
#include "windows/ContentWindow.h"
#include "windows/NativeControllerClass.h"
#include "windows/WindowManager.h"

#include <algorithm>

namespace {

constexpr const char* kShowListKey = "MiniViewShowList";

class MiniViewInterface final : public plat::InterfaceBuilder {
public:
    explicit MiniViewInterface(const ViewContext& context) : context_(context) {}
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        return {std::make_shared<MiniViewController>(context_.hub, context_.windows)};
    }

private:
    const ViewContext context_;
};

// Settings are read as the project's values are: only a boolean or a
// number says anything, and anything else is off.
bool switchValue(const plat::Value& value) { return (value.isBoolean() || value.isNumber()) && value.toBool(); }

// Without an installed shell the answer is false.
bool mainWindowFullScreen() {
    const PlayerShell* shell = PlayerShell::installed();
    return shell && shell->isMainWindowFullScreen();
}

// A frame restored onto a monitor that is gone would leave a window
// nobody can see or reach.
bool onSomeScreen(const plat::Rect& frame) {
    // Touching one screen's visible frame is enough; a window partly off the edge counts as
    // reachable.
    const auto& screens = plat::Screen::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&](const auto& screen) { return screen->visibleFrame().intersects(frame); });
}

plat::Point placedOn(const plat::Rect& frame, const plat::Rect& visible) {
    // Clamps the origin so the window fits: 300 wide at x = 2000 on a screen visible from 0 to
    // 1440 goes to x = 1140. The inner max keeps the upper bound from falling below the lower,
    // which std::clamp does not allow, so a window wider than the screen starts at its left edge.
    const double x = std::clamp(frame.minX(), visible.minX(), std::max(visible.minX(), visible.maxX() - frame.width()));
    const double y =
        std::clamp(frame.minY(), visible.minY(), std::max(visible.minY(), visible.maxY() - frame.height()));
    return {x, y};
}

}  // namespace

void MiniViewController::registerClasses(const ViewContext& context) {
    // The context is captured by value because the factory can run after this call has returned.
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass(
        kName, [context] { return std::make_shared<MiniViewInterface>(context); });
    plat::ClassRegistry<NativeControllerClass>::shared().registerClass(
        "MiniViewController", [&windows = context.windows] {
            return std::make_shared<RegisteredControllerClass<MiniViewController>>(windows, kName,
                                                                                   FrameType::ContentWindow);
        });
}

std::shared_ptr<MiniView> MiniViewController::miniView() { return std::static_pointer_cast<MiniView>(view()); }

void MiniViewController::loadView() {
    const MiniViewLayout layout = MiniViewLayout::make(shared_from_this());
    // addPageHost() below locks playListContainer_, so the containers are stored first.
    playContainer_ = layout.playContainer;
    playListContainer_ = layout.playListContainer;
    setView(layout.view);
    answerButtons();
    // What loading the interface file does once its objects are wired.
    layout.view->awakeFromNib();
    addPageHost();
}

void MiniViewController::answerButtons() {
    const std::pair<const char*, void (MiniViewController::*)()> actions[]{
        {"preClick:", &MiniViewController::preClick},
        {"playClick:", &MiniViewController::playClick},
        {"nextClick:", &MiniViewController::nextClick},
        {"playModeClick:", &MiniViewController::playModeClick},
        {"lyricClick:", &MiniViewController::lyricClick},
        {"likeButtonDidClicked:", &MiniViewController::likeButtonDidClicked},
        {"deleteClick:", &MiniViewController::deleteClick},
        {"restoreClick:", &MiniViewController::restoreClick},
        {"closeClick:", &MiniViewController::closeClick},
    };
    for (const auto& [action, method] : actions) {
        // The handler holds a plain `this` and must not outlive the controller.
        answerAction(action, [this, method = method](const plat::Object*) { (this->*method)(); });
    }
}

void MiniViewController::addPageHost() {
    // The list part holds a page of its own, made as the shell makes page
    // hosts; without that class there is no list to show.
    const auto list = playListContainer_.lock();
    const std::string& hostClass = windows_.urlTypeName();
    if (!list || hostClass.empty()) return;
    // An object that is not a CommonViewController casts to null, and the list part then stays
    // empty.
    const auto host = std::dynamic_pointer_cast<CommonViewController>(
        plat::ClassRegistry<plat::Responder>::shared().create(hostClass));
    if (!host) return;
    // loadwithParam() relies on this host being the first child.
    addChildViewController(host);
    host->view()->setFrame(list->bounds());
    host->view()->setAutoresizingMask(plat::kViewWidthSizable | plat::kViewHeightSizable);
    list->addSubview(host->view());
}

void MiniViewController::viewDidLoad() {
    setNotifyArrays({"position", "size"});
    setAutoCenter(false);
    // showWithHandler() hides the main form only when mode_ is 1; in the view the same value shows
    // restore and enables the lyric button.
    mode_ = 1;
    miniView()->setMode(mode_);
    showList_ = switchValue(hub_.dataForSection(kName, std::string(kShowListKey)));
    miniView()->setIsLiked(hub_.dataForKey("playLike", HubValueKind::PlayAttribute).toInt() != 0);
}

void MiniViewController::loadControllerCompleted() {
    const auto host = window();
    // setUpWindow() records showSize_, which applyInitialHeight() needs. The height is applied
    // after the base step, so it works on the frame that step leaves.
    if (host) setUpWindow(*host);
    CommonViewController::loadControllerCompleted();
    if (host) applyInitialHeight(*host);
}

void MiniViewController::setUpWindow(plat::Window& host) {
    host.setLevel(plat::kStatusWindowLevel);
    host.setTitlebarAppearsTransparent(true);
    host.setMovableByWindowBackground(true);
    host.setTitleVisibility(plat::TitleVisibility::Hidden);
    host.setStyleMask(host.styleMask() | plat::kWindowStyleFullSizeContentView);
    host.setBackgroundColor(plat::Color::clear());
    host.setOpaque(true);
    // Read after the style mask has changed: with full-size content the content view also covers
    // the title bar area. Equal minimum and maximum sizes then stop the user resizing the window.
    const plat::Size size = host.contentView()->bounds().size;
    host.setMinSize(size);
    host.setMaxSize(size);
    // A window of another class goes without these switches.
    if (auto* content = dynamic_cast<ContentWindow*>(&host)) {
        content->setIsCanBecomeKeyWindow(true);
        content->setIsCanBecomeMainWindow(true);
        content->setShowStandButtonsType(0);
    }
    showSize_ = size;
}

void MiniViewController::applyInitialHeight(plat::Window& host) {
    plat::Rect frame = host.frame();
    // An off-screen frame is moved before its height changes, so it is fitted with its old height.
    if (!onSomeScreen(frame)) frame.origin = placedOn(frame, plat::Screen::mainScreen()->visibleFrame());
    const auto player = playContainer_.lock();
    // With a full size 400 high and a player part 80 high, a hidden list gives 80 and a shown one
    // 400. The full height is also used if the player part is gone.
    frame.size.height = showList_ || !player ? showSize_.height : player->frame().height();
    // The size stays fixed for the user at whichever height the window opens.
    host.setMinSize(frame.size);
    host.setMaxSize(frame.size);
    host.setFrame(frame);
}

void MiniViewController::showWithHandler(std::function<void()> handler) {
    // Clear before it is ordered in: the fade then starts from nothing
    // rather than from a window shown fully drawn for a moment.
    if (const auto host = window(); host && !mainWindowFullScreen()) host->setAlphaValue(0);
    registry().showViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()), "",
                                  ShowType::Child, std::move(handler));
    if (mode_ != 1) return;
    if (const auto mainForm = registry().getViewController(PlayerShell::kMainForm)) mainForm->hideWithHandler(nullptr);
}

void MiniViewController::hideWithHandler(std::function<void()> handler) {
    registry().closeViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()),
                                   std::move(handler));
}

void MiniViewController::didControllerShow(const FinishHandler& handler) {
    const auto host = window();
    // Same test as in showWithHandler(), which clears the window: one cleared there and not faded
    // here would stay transparent. The caller still waits for its handler, so it is called at
    // once.
    if (!host || mainWindowFullScreen()) {
        if (handler) handler();
        return;
    }
    // Set again because showWithHandler() skips this when there is no window yet.
    host->setAlphaValue(0);
    // The first block captures `host` by reference and relies on running before the call returns;
    // the completion runs later, so it owns a copy of `handler`.
    plat::AnimationContext::runAnimationGroup(
        [&](plat::AnimationContext& /*context*/) { plat::animator(host).setAlphaValue(1); },
        [handler] {
            if (handler) handler();
        });
}

void MiniViewController::loadwithParam(const plat::Value& params) {
    const auto& children = childViewControllers();
    // The parameters go to the page in the list part; without a child they are dropped.
    if (children.empty()) return;
    if (const auto host = std::dynamic_pointer_cast<CommonViewController>(children.front()))
        host->loadwithParam(params);
}

// The play commands go straight to PlayControllerHandler and change nothing in the view
// themselves; its controls follow through the handler bound in awakeFromNib().
void MiniViewController::preClick() { PlayControllerHandler::preClick(); }
void MiniViewController::playClick() { PlayControllerHandler::playClick(); }
void MiniViewController::nextClick() { PlayControllerHandler::nextClick(); }
void MiniViewController::playModeClick() { PlayControllerHandler::modeClick(); }
void MiniViewController::lyricClick() { PlayControllerHandler::lyricClick(); }
void MiniViewController::likeButtonDidClicked() { PlayControllerHandler::likeClick(); }
void MiniViewController::deleteClick() { PlayControllerHandler::deleteSongClick(); }
void MiniViewController::restoreClick() { PlayerShell::ifInstalled(&PlayerShell::restoreShow, false); }
// Only closes this window: unlike restoreClick() it does not ask the shell to restore anything,
// and it passes no handler.
void MiniViewController::closeClick() { hideWithHandler(nullptr); }
