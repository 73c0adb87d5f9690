/*
 * Drives the application's life cycle, from launch through reopening and URL events to quitting.
 * `create` runs `init`, which registers the command handlers and subscribes to three
 * notifications. The start-up tasks then run in stages: the first from
 * `applicationDidFinishLaunching`, the later ones when the frame and the home page report ready.
 * An incoming URL waits in `launch_`, and `isLaunched_` decides whether `handleURLEvent` only
 * stores it or also sends it on. Quitting winds the services down in a fixed order and, if
 * `restart` asked for it, starts a new instance. The other methods answer menu, Dock and Touch Bar
 * requests.
 */
#include "shell/AppDelegate.h"

#include "foundation/LogHelper.h"
#include "foundation/TypeConversion.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/log/LogAppender.h"
#include "foundation/log/StartupMark.h"
#include "platform/app/UserDefaults.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/instance/SingleInstance.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/runloop/Clock.h"
#include "platform/system/Workspace.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/TouchBarHandler.h"
#include "player/playback/ZQAudioPlayer.h"
#include "shell/DockMenuController.h"
#include "shell/web/WebViewController.h"
#include "views/mini/MiniViewController.h"

#include <cstdio>

namespace {

constexpr const char* kAppDelegateLogModule = "AppDelegate";
constexpr const char* kADZipURLProtocol = "ADZipURLProtocol";

// The audio-filter item that is checked now, for the whole process.
std::weak_ptr<plat::MenuItem> checkedAudioFilterItem;

// Files opened at launch go to the main form's page, which hears them only
// once its script has run; on a slow machine that can be well after the
// main form loaded. It says so by registering its commands. A page that
// never does still gets them after ten seconds.
constexpr double kPageListenRetry = 0.1;
constexpr int kPageListenRetries = 100;

// With no main page, or one of another type, there is nothing to wait for, so the answer is true.
// A page without a forwarder, or whose forwarder has no registered strings yet, is not listening.
bool mainPageListens(AppWindows& windows) {
    const auto page =
        std::dynamic_pointer_cast<WebViewController>(windows.getViewController(AppWindows::kMainFormName));
    if (!page) return true;
    const auto& forwarder = page->webSuperCallDelegate();
    return forwarder && forwarder->registerStrings().has_value();
}

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create(ShellServices services, std::shared_ptr<LaunchState> launch,
                                                 std::unique_ptr<const StartInitTaskClasses> taskClasses) {
    auto delegate = std::make_shared<AppDelegate>(std::move(services), std::move(launch), std::move(taskClasses));
    // Kept out of the constructor because `weak_from_this` yields an empty pointer until a
    // shared_ptr owns the object, and the observers set up in `init` would then never reach it.
    delegate->init();
    return delegate;
}

std::shared_ptr<AppDelegate> AppDelegate::shared() {
    // Null when the application has no delegate or one of another class.
    return std::dynamic_pointer_cast<AppDelegate>(plat::Application::shared().delegate());
}

AppDelegate::AppDelegate(ShellServices services, std::shared_ptr<LaunchState> launch,
                         std::unique_ptr<const StartInitTaskClasses> taskClasses)
    : services_(std::move(services)), launch_(std::move(launch)), taskClasses_(std::move(taskClasses)) {}

void AppDelegate::init() {
    services_.urlProtocols->registerClass(kADZipURLProtocol);
    for (const auto* handler : {"CommonCmdHandler", "PlayControlCmdHandler", "MusicCmdHandler", "MVCmdHandler"}) {
        services_.commandChain->addCmdHandler(handler);
    }
    for (const auto* handler : {"CommonWebCmdHandler", "PlayWebCmdHandler", "MusicWebHandler"}) {
        services_.commandChain->addWebCmdHandler(handler);
    }
    auto& center = plat::NotificationCenter::defaultCenter();
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    const auto observe = [&](const char* name, void (AppDelegate::*handler)()) {
        // The observer holds the delegate weakly, so a subscription does not keep it alive, and a
        // notification that comes after its end is ignored.
        subscriptions_.push_back(center.addObserver(name, [weak, handler](const plat::Notification&) {
            if (const auto self = weak.lock()) ((*self).*handler)();
        }));
    };
    observe(kRestartApplicationNotify, &AppDelegate::restart);
    observe(kFrameIsReady, &AppDelegate::innerFrameIsReadyNotify);
    observe(kHomePageIsReady, &AppDelegate::innerHomePageIsReadyNotify);
    ZQ_STARTUP_MARK();
}

AppDelegate::~AppDelegate() {
    subscriptions_.clear();
    services_.urlProtocols->unregisterClass(kADZipURLProtocol);
}

// Built and configured on first use, then shared by all start-up stages. `taskClasses_` must not
// be null by then, as it is dereferenced without a check.
StartInitTaskManager& AppDelegate::taskManager() {
    if (!taskManager_) {
        taskManager_ = std::make_unique<StartInitTaskManager>();
        taskManager_->config(*taskClasses_);
    }
    return *taskManager_;
}

void AppDelegate::applicationWillFinishLaunching() {
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Set before launching finishes, so that a URL arriving during launch already reaches
    // `handleURLEvent`, which keeps it in `launch_`.
    plat::Application::shared().setURLEventHandler([weak](const std::optional<std::string>& url) {
        if (const auto self = weak.lock()) self->handleURLEvent(url);
    });
}

void AppDelegate::applicationDidFinishLaunching() {
    ZQ_STARTUP_MARK();
    // The local configuration and the start time are in place before the first tasks run, so those
    // tasks can rely on both.
    services_.serverConfiguration->loadConfigFromLocal();
    launch_->startTime = plat::wallClockSecondsWithFraction();
    taskManager().runFinishLaunchingInitTasks();
    ZQ_STARTUP_MARK();
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The first look at the page comes after one second; from there `markMainFormLoaded` repeats
    // the check itself.
    ZQDispatch::main(ZQBlockObj::blockObj([weak] {
                         const auto self = weak.lock();
                         if (!self) return;
                         ZQ_STARTUP_MARK();
                         self->markMainFormLoaded(kPageListenRetries);
                     }),
                     1.0);
    ZQ_STARTUP_MARK();
    if (const auto item = menuItem_.lock()) {
        // The title names the engine a click would switch to, not the one in use: with the setting
        // on, it offers WKWebView.
        item->setTitle(plat::UserDefaults::standard().boolForKey(kKey4UserWebView) ? "切换到WKWebView内核（重启后生效）"
                                                                                   : "切换到WebView内核（重启后生效）");
    }
    // Set last: a URL that arrives while the tasks above run is stored and not sent yet.
    isLaunched_ = true;
}

// Each failed check schedules another with one try fewer. Starting from 100 tries 0.1 seconds
// apart, the count reaches 0 after about ten seconds, and the form is then marked loaded without
// asking the page again.
void AppDelegate::markMainFormLoaded(int retriesLeft) {
    if (retriesLeft > 0 && !mainPageListens(*services_.windows)) {
        const std::weak_ptr<AppDelegate> weak = weak_from_this();
        ZQDispatch::main(ZQBlockObj::blockObj([weak, retriesLeft] {
                             if (const auto self = weak.lock()) self->markMainFormLoaded(retriesLeft - 1);
                         }),
                         kPageListenRetry);
        return;
    }
    mainFormControllerDidLoad_ = true;
}

void AppDelegate::innerFrameIsReadyNotify() {
    // `exchange` sets the flag and returns its old value, so only the first notification gets
    // through. As the flag is set before the tasks run, a repeat posted by one of them is ignored
    // too.
    if (std::exchange(frameIsReadyHandled_, true)) return;
    ZQ_STARTUP_MARK();
    taskManager().runPrepareAfterStartInitTasks();
    ZQ_STARTUP_MARK();
    taskManager().runPrepareAfterStartInitInBackgroundTasks();
    ZQ_STARTUP_MARK();
}

void AppDelegate::innerHomePageIsReadyNotify() {
    // This stage has a flag of its own, so it runs once whether or not the frame notification has
    // been handled.
    if (std::exchange(homePageIsReadyHandled_, true)) return;
    ZQ_STARTUP_MARK();
    taskManager().runAfterStartInitTasks();
    ZQ_STARTUP_MARK();
    taskManager().runAfterStartInitWhenBeforeWaitingTasks();
    ZQ_STARTUP_MARK();
    taskManager().runAfterStartInitInBackgroundTasks();
    ZQ_STARTUP_MARK();
}

void AppDelegate::handleURLEvent(const std::optional<std::string>& directParameter) {
    // A later URL replaces an earlier one, so of several that arrive before launch ends only the
    // last is kept. An absent URL clears the slot.
    launch_->url2RunAfterLaunched = directParameter;
    // Before launch the launch-URL task hands it over once the main page is up.
    if (!isLaunched_) return;
    if (const auto& url = launch_->url2RunAfterLaunched; url && !url->empty()) {
        services_.page->sendLaunchInfoWithData(*url);
    }
    // Emptied once sent, so the same URL is not handed over twice. An absent or empty URL sends
    // nothing, but the main form is still brought up below.
    launch_->url2RunAfterLaunched.reset();
    const auto mainForm = services_.windows->mainFormController();
    if (!mainForm) return;
    if (mainForm->isWindowVisible()) {
        services_.windows->activateAppFromViewController(mainForm, false, 4);
    } else {
        services_.windows->restoreShow(false);
    }
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
    // A visible mini window is enough: the main form is then neither shown nor activated.
    if (const auto mini = services_.windows->getViewController(MiniViewController::name());
        mini && mini->isWindowVisible()) {
        return true;
    }
    const auto mainForm = services_.windows->getViewController(AppWindows::kMainFormName);
    if (!mainForm) return false;
    if (mainForm->isWindowMiniaturized() || !mainForm->isWindowVisible()) mainForm->showWithHandler(nullptr);
    // Visibility is asked again because `showWithHandler` may just have changed it; a form that is
    // still hidden is not activated.
    if (mainForm->isWindowVisible()) services_.windows->activateAppFromViewController(mainForm, true, 1);
    return true;
}

bool AppDelegate::applicationOpenFile(const std::filesystem::path& path) {
    services_.openedFiles->addURL(path, 0);
    return true;
}

std::shared_ptr<plat::Menu> AppDelegate::applicationDockMenu() {
    // Created at the first request and kept, so later requests get their menu from the same
    // controller.
    if (!dockController_) dockController_ = DockMenuController::create();
    return dockController_->rootMenu();
}

void AppDelegate::applicationDidBecomeActive() {
    plat::UserNotificationCenter::defaultUserNotificationCenter().removeAllDeliveredNotifications();
}

plat::ApplicationDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    plat::UserNotificationCenter::defaultUserNotificationCenter().removeAllDeliveredNotifications();
    // Playback is stopped here, before the services are wound down in `applicationWillTerminate`.
    // The quit is never refused or delayed.
    PlayControllerHandler::stop();
    return TerminateReply::Now;
}

void AppDelegate::applicationWillTerminate() {
    services_.runStatistics->exit();
    AppNotifyCenter::shared().stop();
    applog::LogAppender::shared().close();
    if (restartSign_) {
        // Let go first, or the new instance would hand itself over to this one.
        plat::SingleInstance::releaseCurrent();
        // The log is closed by now; standard error is what is left.
        if (const auto error = plat::Workspace::current()->launchNewInstance()) {
            std::fprintf(stderr, "plimo: restart failed: %s\n",
                         error->localizedDescription().value_or(error->domain()).c_str());
        }
    }
    // Waited for, so the bookmarks are on disk before the process ends.
    const auto bookmarks = services_.bookmarks;
    // The block may capture the local by reference because `sync` returns only after the block has
    // run.
    plat::DispatchQueue::global()->sync([&bookmarks] { bookmarks->saveBookmarksIfNeed(); });
}

void AppDelegate::restart() {
    // Must be set before `terminate`, since `applicationWillTerminate` reads it to decide whether
    // to start a new instance.
    restartSign_ = true;
    plat::Application::shared().terminate();
}

void AppDelegate::controlMenuClick(const plat::MenuItem& item) {
    // The item's tag is read as a hot-key action number, so the tags in the menu must match those
    // numbers.
    services_.hotKeys->hotKeyHandler(hotKeyActionFromNumber(item.tag()));
}

void AppDelegate::configClick() {
    services_.windows->restoreToStartShowWindow();
    services_.page->showWebNameView(AppWindows::kMainFormName, plat::Value{{"type", "config"}, {"status", "show"}});
}

std::optional<std::string> AppDelegate::helpURL() const {
    auto url = services_.networkOptions->urlByKey("NetworkOptionHelpURL");
    // A missing and an empty address are treated alike; `helpDidClicked` then opens nothing.
    if (!url || url->empty()) return std::nullopt;
    *url += "&ver=" + std::to_string(ApplicationInfo::appVersion()) +
            "&device=" + ApplicationInfo::systemVersionDotString();
    return url;
}

void AppDelegate::helpDidClicked() {
    const auto url = helpURL();
    if (!url) return;
    if (const auto error = plat::Workspace::current()->openURL(*url)) {
        PLIMO_LOG_ERROR(kAppDelegateLogModule, "help page not opened: %s",
                        error->localizedDescription().value_or("").c_str());
    }
}

void AppDelegate::audioFilters(const std::shared_ptr<plat::MenuItem>& item) {
    // The old item is switched off before the new one is switched on. When the same item is chosen
    // twice, the reverse order would leave it unchecked.
    if (const auto previous = checkedAudioFilterItem.lock()) previous->setState(plat::MenuItem::State::Off);
    item->setState(plat::MenuItem::State::On);
    checkedAudioFilterItem = item;
    plat::NotificationCenter::defaultCenter().post(kApplicationAudioFiltersSelected, {},
                                                   plat::Value{{"tag", item->tag()}});
}

void AppDelegate::menuItemDidClicked() {
    auto& defaults = plat::UserDefaults::standard();
    // Only the stored setting is flipped here; the item's title is left as it was.
    defaults.setObject(kKey4UserWebView, !defaults.boolForKey(kKey4UserWebView));
}

bool AppDelegate::validateMenuItem(const plat::MenuItem& item) const {
    // Only the item tagged 1 depends on the player. It is enabled when "preState" holds a value
    // other than -1: 0 enables it, while -1, null or no value disables it.
    if (item.tag() != 1) return true;
    const auto preState = AppNotifyCenter::shared().dataForKey("preState", HubValueKind::PlayAttribute);
    return !preState.isAbsent() && !preState.isNull() && asInteger(preState) != -1;
}

std::shared_ptr<plat::TouchBar> AppDelegate::makeTouchBar() {
    // The handler gets a weak pointer because this object owns it; a shared one would form a cycle
    // and keep both alive.
    if (!touchBarHandler_) touchBarHandler_ = std::make_unique<TouchBarHandler>(weak_from_this());
    return touchBarHandler_->getTouchBar();
}
