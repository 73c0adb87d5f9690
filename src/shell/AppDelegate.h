#pragma once

#include "platform/subscription/Subscription.h"
#include "platform/view/Application.h"
#include "platform/view/MenuItem.h"
#include "shell/LaunchState.h"
#include "shell/StartInitTaskManager.h"
#include "shell/services/LaunchNotifications.h"
#include "shell/services/ShellServices.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DockMenuController;
class TouchBarHandler;
namespace plat {
class TouchBar;
}

/// Asks for a restart: the application terminates and a new instance starts.
inline constexpr const char* kRestartApplicationNotify = "RestartApplicationNotify";

/// Drives the life of the process: registers the offline-page protocol and
/// the page-command handlers, runs the start-up phases at their moments,
/// takes URL events, opened files, dock reopen and the main-menu actions,
/// and runs the orderly shutdown and the restart.
///
/// Thread contract: main thread only, like the application object that
/// calls it and the notifications it observes ("RestartApplicationNotify",
/// "kFrameIsReady", "kHomePageIsReady" are posted on the main thread and
/// handled synchronously). Only the start-up phases that the task manager
/// sends to global queues leave it.
class AppDelegate final : public plat::ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    /// Makes and initialises a delegate. Its start-up tasks are made from
    /// `taskClasses` and share `launch` with it.
    static std::shared_ptr<AppDelegate> create(ShellServices services, std::shared_ptr<LaunchState> launch,
                                               std::unique_ptr<const StartInitTaskClasses> taskClasses);
    /// The application object's delegate, when it is an AppDelegate.
    static std::shared_ptr<AppDelegate> shared();

    AppDelegate(ShellServices services, std::shared_ptr<LaunchState> launch,
                std::unique_ptr<const StartInitTaskClasses> taskClasses);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    /// Dock icon clicked.
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    /// Hands the file to the opened-files collector; always true.
    bool applicationOpenFile(const std::filesystem::path& path) override;
    /// The dock controller's menu; the controller is made at the first call
    /// and kept.
    std::shared_ptr<plat::Menu> applicationDockMenu() override;
    /// The application's delivered banners go.
    void applicationDidBecomeActive() override;
    /// The application's delivered banners go, then playback stops.
    TerminateReply applicationShouldTerminate() override;
    void applicationWillTerminate() override;

    /// A URL open event with its direct parameter.
    void handleURLEvent(const std::optional<std::string>& directParameter);

    // Main-menu actions.
    /// Runs the hot-key action numbered by the item's tag.
    void controlMenuClick(const plat::MenuItem& item);
    void configClick();
    /// Opens the help page in the browser.
    void helpDidClicked();
    /// Checks this audio-filter item alone and tells the player.
    void audioFilters(const std::shared_ptr<plat::MenuItem>& item);
    /// Switches the web-view kind used from the next start.
    void menuItemDidClicked();
    /// Tag 1 (play previous state) is enabled only while "preState" holds a
    /// state other than -1; every other item is enabled.
    bool validateMenuItem(const plat::MenuItem& item) const;
    /// The main-menu item that switches the web-view kind; held weakly.
    void setMenuItem(std::weak_ptr<plat::MenuItem> item) { menuItem_ = std::move(item); }

    /// The help page: the "NetworkOptionHelpURL" address followed by
    /// "&ver=<version number>&device=<major.minor.patch>"; nothing without an address.
    std::optional<std::string> helpURL() const;

    bool isLaunched() const { return isLaunched_; }
    /// Threads: any; the opened-files collector asks it off the main thread.
    bool mainFormControllerDidLoad() const { return mainFormControllerDidLoad_; }
    bool restartSign() const { return restartSign_; }
    /// When launching finished, in seconds since 1970.
    double startTime() const { return launch_->startTime; }
    const std::optional<std::string>& url2RunAfterLaunched() const { return launch_->url2RunAfterLaunched; }
    void setUrl2RunAfterLaunched(std::optional<std::string> url) { launch_->url2RunAfterLaunched = std::move(url); }
    /// The settings reaction made by the configuration task; kept for the run.
    const std::shared_ptr<SystemNotifyChange>& systemNotifyChange() const { return launch_->systemNotifyChange; }
    /// The start-up procedures made by the procedures task; kept for the run.
    const std::shared_ptr<AppProcedures>& procedures() const { return launch_->procedures; }
    /// The menu-bar item made by the menu-bar task; released with the delegate.
    const std::shared_ptr<StatusBarWrapper>& statusBarWrapper() const { return launch_->statusBarWrapper; }
    /// Made and configured at the first call.
    StartInitTaskManager& taskManager();
    /// The application's touch bar; its handler is made at the first call.
    std::shared_ptr<plat::TouchBar> makeTouchBar();
    const ShellServices& services() const { return services_; }

private:
    void init();
    void innerFrameIsReadyNotify();
    /// Sets `mainFormControllerDidLoad_` once the main form's page listens,
    /// trying again a tenth of a second later at most `retriesLeft` times.
    void markMainFormLoaded(int retriesLeft);
    void innerHomePageIsReadyNotify();
    void restart();

    const ShellServices services_;
    bool isLaunched_ = false;
    std::atomic<bool> mainFormControllerDidLoad_{false};
    bool restartSign_ = false;
    bool frameIsReadyHandled_ = false;
    bool homePageIsReadyHandled_ = false;
    const std::shared_ptr<LaunchState> launch_;
    const std::unique_ptr<const StartInitTaskClasses> taskClasses_;
    std::unique_ptr<StartInitTaskManager> taskManager_;
    std::weak_ptr<plat::MenuItem> menuItem_;
    std::unique_ptr<TouchBarHandler> touchBarHandler_;
    std::shared_ptr<DockMenuController> dockController_;
    std::vector<plat::Subscription> subscriptions_;
};
