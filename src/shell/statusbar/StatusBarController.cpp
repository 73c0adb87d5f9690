/*
 * Runs the player's menu-bar item: a view with a logo that shows progress, play buttons and a
 * lyric line, plus a menu built on request. Loading the view is the turning point: loadView fills
 * outlets_, viewDidLoad adds the listeners and handlers, and later methods reach into those
 * outlets. Play changes arrive from the hub through HubRelay at notifyPlay, which moves the ring
 * and queues a text refresh. Clicks come in by action name and go to the player, the mode switch
 * or window activation. simpleMode_ decides the width, the label and part of the menu.
 */
#include "shell/statusbar/StatusBarController.h"

#include "foundation/controls/PolymCheckBox.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/hub/PlayerStatus.h"
#include "foundation/reactions/ZQThemeManager.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/LyricViewLogicHandler.h"
#include "lyrics/view/OneLineLayerLayout.h"
#include "platform/app/ClassRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/layer/Layer.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/Application.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Menu.h"
#include "platform/view/StatusBar.h"
#include "platform/view/Window.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayViewHandler.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "shell/about/ZQStartMenu.h"
#include "shell/statusbar/HubRelay.h"
#include "shell/statusbar/StatusBarLogoButton.h"
#include "shell/statusbar/StatusBarStyles.h"
#include "windows/WindowManager.h"
#include "windows/ZQAppActivate.h"

#include <mutex>

namespace {

constexpr const char* kBaseSection = "Base";
constexpr const char* kStatusKey = "StatusBarStatus";

// Registered under the controller's name as its interface builder; each build makes a fresh
// controller with a copy of the context taken at registration.
class StatusBarInterface final : public plat::InterfaceBuilder {
public:
    explicit StatusBarInterface(const ViewContext& context) : context_(context) {}
    std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override {
        return {std::make_shared<StatusBarController>(context_)};
    }

private:
    const ViewContext context_;
};

std::shared_ptr<plat::MenuItem> menuItem(std::string title, const char* action,
                                         const std::shared_ptr<plat::Responder>& target, bool enabled = true) {
    auto item = std::make_shared<plat::MenuItem>(std::move(title));
    item->setAction(action);
    item->setTarget(target);
    item->setEnabled(enabled);
    return item;
}

/// The About item of the installed main menu's application menu, copied.
std::shared_ptr<plat::MenuItem> aboutItem() {
    const auto& main = plat::Application::shared().mainMenu();
    if (!main) return nullptr;
    for (const auto& top : main->items()) {
        const auto start = std::dynamic_pointer_cast<ZQStartMenu>(top->submenu());
        if (!start || !start->aboutItem()) continue;
        const auto& about = start->aboutItem();
        return menuItem(about->title(), about->action().c_str(), about->target());
    }
    return nullptr;
}

// Without an installed shell the window counts as not visible.
bool mainWindowVisible() {
    const PlayerShell* shell = PlayerShell::installed();
    return shell && shell->isWindowVisible(PlayerShell::kMainForm);
}

std::string songTitle(const PlayingInfo& info) {
    // Held over both names, so the title cannot pair one song with another's singer. "Song" and
    // "Singer" give "Song - Singer"; an empty song name gives the idle title even when a singer is
    // set.
    std::lock_guard lock(info);
    if (info.songName.empty()) return StatusBarController::kIdleTitle;
    return info.singerName.empty() ? info.songName : info.songName + " - " + info.singerName;
}

}  // namespace

void StatusBarController::registerClasses(const ViewContext& context) {
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass(
        kName, [context] { return std::make_shared<StatusBarInterface>(context); });
}

// Reuses the registered controller and asks the registry to make one only when there is none.
// Gives nullptr if what the registry returns is of another class.
std::shared_ptr<StatusBarController> StatusBarController::getController() {
    auto& registry = WindowManager::shared();
    if (auto existing = std::dynamic_pointer_cast<StatusBarController>(registry.getViewController(kName))) {
        return existing;
    }
    return std::dynamic_pointer_cast<StatusBarController>(registry.viewController(kName, FrameType::View));
}

StatusBarController::StatusBarController(const ViewContext& context) : context_(context) {}

StatusBarController::~StatusBarController() {
    // The relay exists only once the view has loaded. It is used here because shared_from_this no
    // longer works in a destructor.
    if (hubRelay_) context_.hub.removeNotifyWithDelegate(hubRelay_);
}

// Works only while a shared_ptr owns the controller, so not in the constructor or destructor.
std::shared_ptr<StatusBarController> StatusBarController::self() {
    return std::static_pointer_cast<StatusBarController>(shared_from_this());
}

void StatusBarController::loadView() {
    // The outlets are stored before awake is called, because zqAwakeFromNibCallback tells the
    // buttons apart by comparing them with outlets_.
    outlets_ = StatusBarLayout::make(self(), context_);
    setView(outlets_.view);
    answerActions();
    outlets_.awake();
}

void StatusBarController::answerActions() {
    // These names must match, letter for letter, the strings put on the buttons in
    // zqAwakeFromNibCallback and on the items in statusMenu. The mode and exit actions are used by
    // the menu alone.
    const std::pair<const char*, void (StatusBarController::*)()> actions[]{
        {"playClick:", &StatusBarController::playClick},
        {"preClick:", &StatusBarController::preClick},
        {"nextClick:", &StatusBarController::nextClick},
        {"loveClick:", &StatusBarController::loveClick},
        {"deleteClick:", &StatusBarController::deleteClick},
        {"statusBarModeClick:", &StatusBarController::statusBarModeClick},
        {"modeClick:", &StatusBarController::modeClick},
        {"exitClick:", &StatusBarController::exitClick},
    };
    for (const auto& [action, method] : actions) {
        // The init-capture makes an ordinary copy, since a structured binding could not be
        // captured by name before C++20.
        answerAction(action, [this, method = method](const plat::Object*) { (this->*method)(); });
    }
}

// Identifies the button by address and gives it its target, action and style. A button that is
// none of the outlets is left as it is.
void StatusBarController::zqAwakeFromNibCallback(ZQMacButton& button) {
    const bool dark = ZQThemeManager::isDark();
    const auto target = self();
    const auto wire = [&](PolymButton& polym, const char* action, statusbarstyle::Button kind) {
        polym.setTarget(target);
        polym.setAction(action);
        statusbarstyle::styleButton(polym, kind, dark);
    };
    if (&button == outlets_.logoBtn.get()) {
        outlets_.logoBtn->progressImage = plat::Image::named(statusbarstyle::kProgressImage);
        wire(*outlets_.logoBtn, "statusBarModeClick:", statusbarstyle::Button::Logo);
    } else if (&button == outlets_.likeBtn.get()) {
        wire(*outlets_.likeBtn, "loveClick:", statusbarstyle::Button::Like);
    } else if (&button == outlets_.nextBtn.get()) {
        wire(*outlets_.nextBtn, "nextClick:", statusbarstyle::Button::Next);
    } else if (&button == outlets_.playBtn.get()) {
        wire(*outlets_.playBtn, "playClick:", statusbarstyle::Button::Play);
    } else if (&button == outlets_.preBtn.get()) {
        wire(*outlets_.preBtn, "preClick:", statusbarstyle::Button::Previous);
    } else if (&button == outlets_.deleteBtn.get()) {
        wire(*outlets_.deleteBtn, "deleteClick:", statusbarstyle::Button::Delete);
    }
}

void StatusBarController::viewDidLoad() {
    view()->setWantsLayer(true);
    onChangeTheme();
    // The callbacks below hold a weak link: the controller keeps the observers and the logo
    // button, so a strong one would make a cycle and it would never be destroyed.
    const std::weak_ptr<StatusBarController> weak = self();
    auto& center = plat::NotificationCenter::defaultCenter();
    // Both are posted on the main thread.
    observers_.push_back(center.addObserver(kAppleInterfaceThemeChanged, [weak](const plat::Notification&) {
        if (const auto live = weak.lock()) live->onChangeTheme();
    }));
    // The hub holds listeners weakly, so this member is what keeps the relay alive. The relay
    // refers back to the controller by plain reference and must not outlive it.
    hubRelay_ = std::make_shared<HubRelay>(*this);
    context_.hub.addNotifyWithDelegate(hubRelay_);
    observers_.push_back(center.addObserver(plat::kWindowDidBecomeMainNotification, [weak](const plat::Notification&) {
        if (const auto live = weak.lock()) live->windowBecameMain();
    }));

    statusbarstyle::styleLyric(*outlets_.lyricV, ZQThemeManager::isDark());
    auto layout = std::make_shared<OneLineLayerLayout>();
    layout->setLineLayoutType(LineAlignment::Centre);
    outlets_.lyricV->setLayerLayout(std::move(layout));
    // The handler gets the idle title, the same text songTitle falls back to when there is no
    // song.
    lyricHandler_ = std::make_unique<LyricViewLogicHandler>(context_.hub, outlets_.lyricV, std::vector<std::int64_t>{0},
                                                            1, std::string(kIdleTitle), nullptr);

    PlayViewHandler::Controls controls;
    controls.playButton = outlets_.playBtn;
    controls.preButton = outlets_.preBtn;
    controls.likeButton = outlets_.likeBtn;
    controls.deleteButton = outlets_.deleteBtn;
    playViewHandler_ = std::make_unique<PlayViewHandler>(std::move(controls));

    outlets_.logoBtn->rightAction = [weak](PolymButton&) {
        if (const auto live = weak.lock()) live->statusBarModeRightClick();
    };
    outlets_.logoBtn->onPress = [weak] {
        if (const auto live = weak.lock()) live->p_signReactiveState();
    };
}

void StatusBarController::onChangeTheme() {
    // The view may have no layer yet, in which case only the styles are renewed.
    if (const auto& layer = view()->layer()) layer->setBackgroundColor(plat::Color::clear());
    restyle();
}

// Takes the dark flag once for the buttons and the lyric, so they cannot end up in different
// themes. Needs the outlets to be loaded.
void StatusBarController::restyle() {
    const bool dark = ZQThemeManager::isDark();
    using statusbarstyle::Button;
    statusbarstyle::styleButton(*outlets_.logoBtn, Button::Logo, dark);
    statusbarstyle::styleButton(*outlets_.preBtn, Button::Previous, dark);
    statusbarstyle::styleButton(*outlets_.playBtn, Button::Play, dark);
    statusbarstyle::styleButton(*outlets_.nextBtn, Button::Next, dark);
    statusbarstyle::styleButton(*outlets_.likeBtn, Button::Like, dark);
    statusbarstyle::styleButton(*outlets_.deleteBtn, Button::Delete, dark);
    statusbarstyle::styleLyric(*outlets_.lyricV, dark);
}

void StatusBarController::showWithHandler(std::function<void()> /*handler*/) {
    // Without a status item there is nowhere to show the view, so it is not even loaded.
    if (!statusItem_) return;
    view();  // loads the view, with its outlets
    statusItem_->setView(view());
    statusItem_->setIconView(outlets_.logoBtn);
    const std::weak_ptr<StatusBarController> weak = self();
    // The item may outlive this controller: it asks through a weak link.
    statusItem_->setMenuProvider([weak]() -> std::shared_ptr<plat::Menu> {
        const auto live = weak.lock();
        return live ? live->statusMenu() : nullptr;
    });
    statusItem_->setSecondaryAction([weak] {
        if (const auto live = weak.lock()) live->playClick();
    });
    const plat::Value stored = context_.hub.dataForSection(kBaseSection, std::string(kStatusKey));
    // A value never stored is neither boolean nor number and leaves the current mode alone. A
    // stored true while the mode is false switches the layout and writes true back to the hub.
    if (stored.isBoolean() || stored.isNumber()) setSimpleMode(stored.toBool());
    // Needed even after setSimpleMode, which returns early when the mode is unchanged.
    refreshTexts();
}

void StatusBarController::hideWithHandler(std::function<void()> /*handler*/) {
    // Takes just the view off the item. The controller and its listeners stay, and showWithHandler
    // can put the view back.
    if (statusItem_) statusItem_->setView(nullptr);
}

void StatusBarController::setSimpleMode(bool simple) {
    // A repeated value stops here, so it causes neither a hub update nor a new layout.
    if (simple == simpleMode_) return;
    // Stored before the hub is told, so a listener that asks during the update already sees the
    // new mode.
    simpleMode_ = simple;
    context_.hub.updateValue(plat::Value{{kStatusKey, plat::Value(simple)}}, kBaseSection, HubValueKind::Settings,
                             true);
    _innerChangeMode();
}

// Needs a loaded view, as it goes straight to the outlets. The view is set on the item again only
// if the item is showing it: after hideWithHandler the item has no view, and setting one here
// would bring it back.
void StatusBarController::_innerChangeMode() {
    outlets_.controlArea->setHidden(simpleMode_);
    const double width = simpleMode_ ? StatusBarLayout::kSimpleWidth : StatusBarLayout::kFullWidth;
    view()->setFrameSize({width, view()->frame().height()});
    // A variable-length item takes its view's width when the view is set.
    if (statusItem_ && statusItem_->view() == view()) statusItem_->setView(view());
    refreshTexts();
}

void StatusBarController::notifyPlay(const std::string& key, const plat::Value& value) {
    if (!isViewLoaded()) return;
    auto& logo = *outlets_.logoBtn;
    if (key == "playStatus") {
        // A missing status reads as -1 rather than as 0, which could be mistaken for a real state.
        const PlayerStatus status = playerStatusFromNumber(value["status"].toInt(-1));
        // Only these three empty the ring; in other states it keeps the last position.
        if (status == PlayerStatus::Stopped || status == PlayerStatus::Ended || status == PlayerStatus::Failed) {
            logo.setMax(0);
            logo.setCurrent(0);
        }
    } else if (key == "playPosition") {
        const auto duration = context_.hub.dataForKey("playDuration", HubValueKind::PlayAttribute);
        // Duration and position are both divided by 1000 and cut to whole numbers: 215500 and
        // 64900 show as 64 of 215. A duration under 1000 gives 0 and so an empty ring.
        const auto max = static_cast<long>(duration.toDouble() / 1000);
        // Until the engine knows the length the ring stays empty: a maximum
        // of 0 would read as 1 and show any position as a full ring.
        logo.setMax(max);
        logo.setCurrent(max > 0 ? static_cast<long>(value.toDouble() / 1000) : 0);
    }
    // Runs for other keys too, since the song or the lyric line may have changed with them.
    scheduleTextRefresh();
}

void StatusBarController::scheduleTextRefresh() {
    // Joins a burst of changes into one refresh: the first call sets the flag and queues the
    // block, and later ones return until it has run. With no status item the flag is not touched,
    // so it cannot stay set without a block to clear it.
    if (!statusItem_ || std::exchange(textRefreshPending_, true)) return;
    // The lyric's driver hears the same change after this listener.
    plat::DispatchQueue::main()->async([weak = std::weak_ptr(self())] {
        const auto live = weak.lock();
        if (!live) return;
        // Cleared before the refresh, so a change that comes in during it can queue another.
        live->textRefreshPending_ = false;
        live->refreshTexts();
    });
}

std::string StatusBarController::label() const {
    // Simple mode hides the control area and leaves the item without text; the outlet is also null
    // before the view loads.
    if (simpleMode_ || !outlets_.lyricV) return {};
    return outlets_.lyricV->playingLineText();
}

void StatusBarController::refreshTexts() {
    if (!statusItem_ || !outlets_.lyricV) return;
    statusItem_->setLabel(label());
    // The tool tip keeps the lyric line in simple mode too, where the label is empty.
    statusItem_->setToolTip({songTitle(*context_.song), outlets_.lyricV->playingLineText()});
}

// Finishes what p_signReactiveState began. The conditions are tested after the delay, not when the
// notification comes, so an activation begun in between is noticed through its source.
void StatusBarController::windowBecameMain() {
    const std::weak_ptr<StatusBarController> weak = self();
    ZQDispatch::main(ZQBlockObj::blockObj([weak] {
                         const auto live = weak.lock();
                         // With another activation's source set, the flag stays up and a later
                         // notification can try again.
                         if (!live || !live->bNeedReactive_ || ZQAppActivate::shared().source() != 0) return;
                         // Lowered before activating, so one press leads to at most one
                         // activation, even if activating makes a window main again.
                         live->bNeedReactive_ = false;
                         ZQAppActivate::shared().activateAppFromViewController(
                             nullptr, true, ZQAppActivate::kSourceStatusBarReactivate);
                     }),
                     kReactivateDelay);
}

// Runs on a press of the logo. With the application already active or the main window not visible
// there is nothing to bring back, and the flag is left as it was.
void StatusBarController::p_signReactiveState() {
    if (!plat::Application::shared().isActive() && mainWindowVisible()) {
        bNeedReactive_ = true;
    }
}

void StatusBarController::playClick() { PlayControllerHandler::playClick(); }
void StatusBarController::preClick() { PlayControllerHandler::preClick(); }
void StatusBarController::nextClick() { PlayControllerHandler::nextClick(); }
void StatusBarController::loveClick() { PlayControllerHandler::likeClick(); }
void StatusBarController::deleteClick() { PlayControllerHandler::deleteSongClick(); }
void StatusBarController::statusBarModeClick() { showMain(); }
// The menu entry toggles; setSimpleMode then stores the result in the hub and lays the view out
// again.
void StatusBarController::modeClick() { setSimpleMode(!simpleMode_); }
void StatusBarController::exitClick() { plat::Application::shared().terminate(); }

void StatusBarController::statusBarModeRightClick() {
    const auto menu = statusMenu();
    if (menu->items().empty()) return;
    auto& logo = *outlets_.logoBtn;
    const plat::Rect bounds = logo.bounds();
    // Places the first item at the middle of the logo. The point is in the logo's own coordinates,
    // which is why the logo is passed along as the view.
    menu->popUpMenuPositioningItem(menu->items().front(), {bounds.midX(), bounds.midY()}, &logo);
}

// A visible window is activated through its controller; otherwise the shell is asked to restore
// it. With no shell installed, nothing happens.
void StatusBarController::showMain() {
    if (mainWindowVisible()) {
        ZQAppActivate::shared().activateAppFromViewController(
            context_.windows.getViewController(PlayerShell::kMainForm), true, ZQAppActivate::kSourceStatusBarShowMain);
        return;
    }
    PlayerShell::ifInstalled(&PlayerShell::restoreShow, false);
}

// Built anew for each request, so titles, ticks and enabled states match the moment it opens. The
// order is the dock menu's items, the song items, a separator, then mode, About and exit.
std::shared_ptr<plat::Menu> StatusBarController::statusMenu() {
    auto menu = std::make_shared<plat::Menu>("root");
    // With automatic enabling on, the menu would work out the states itself and override the ones
    // given to menuItem.
    menu->setAutoenablesItems(false);
    if (const auto dock = plat::Application::shared().dockMenu()) {
        for (const auto& item : dock->items()) menu->addItem(item);
    }
    const auto target = self();
    // The song items copy their state from the like and delete buttons, so they need a loaded
    // view. In simple mode they are left out, as the control area is.
    if (!simpleMode_ && isViewLoaded()) {
        auto like = menuItem("喜欢", "loveClick:", target, outlets_.likeBtn->isEnabled());
        like->setState(outlets_.likeBtn->state() != 0 ? plat::MenuItem::State::On : plat::MenuItem::State::Off);
        menu->addItem(std::move(like));
        menu->addItem(menuItem("删除歌曲", "deleteClick:", target, outlets_.deleteBtn->isEnabled()));
    }
    menu->addItem(plat::MenuItem::separatorItem());
    // The title names what a click will do, not the current state: simple mode offers to expand,
    // full mode to collapse.
    menu->addItem(menuItem(simpleMode_ ? "展开任务栏" : "收起任务栏", "modeClick:", target));
    if (auto about = aboutItem()) menu->addItem(std::move(about));
    menu->addItem(menuItem("退出", "exitClick:", target));
    return menu;
}
