#pragma once

#include "platform/primitive/ForEachHeld.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat {

class Menu;
class Window;

inline constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationDidResignActiveNotification = "ApplicationDidResignActiveNotification";

/// What the application object tells its delegate. Every callback runs on
/// the main thread; the defaults do what the system would without a delegate.
class ApplicationDelegate {
public:
    enum class TerminateReply { Cancel, Now };

    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    /// The dock icon was clicked; true lets the system do its usual reopen.
    virtual bool applicationShouldHandleReopen(bool /*hasVisibleWindows*/) { return true; }
    /// A file was opened with the application; true when it was taken.
    virtual bool applicationOpenFile(const std::filesystem::path& /*path*/) { return false; }
    /// The menu of the application's dock icon; nothing adds no items.
    virtual std::shared_ptr<Menu> applicationDockMenu() { return nullptr; }
    virtual void applicationDidBecomeActive() {}
    virtual TerminateReply applicationShouldTerminate() { return TerminateReply::Now; }
    virtual void applicationWillTerminate() {}
};

/// The application object: it launches, hands the desktop's requests to its
/// delegate (dock reopen, opened files, URL events) and terminates. There is
/// no desktop behind it yet, so those requests come from whoever calls the
/// delivering operations (tests, signal handling).
///
/// Thread contract: main thread only, except `delegate`.
class Application {
public:
    /// The handler of URL open events; it gets the event's direct parameter,
    /// nothing when the event has none.
    using URLEventHandler = std::function<void(const std::optional<std::string>& directParameter)>;

    static Application& shared();

    /// The name the desktop shows for the application; the program's file
    /// name until the bundle's name is set.
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    /// Also forgets a previous termination, so a new delegate starts afresh.
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate);
    /// Also from other threads.
    std::shared_ptr<ApplicationDelegate> delegate() const;

    /// Will-finish, then did-finish launching.
    void finishLaunching();
    /// Finishes launching and runs the main run loop until the application
    /// terminates; returns the exit status, 0.
    int run();
    /// Asks the delegate; when it agrees, tells it the application will
    /// terminate and ends `run`. Ignored once terminated.
    void terminate();
    bool isTerminated() const { return terminated_; }

    void setURLEventHandler(URLEventHandler handler) { urlEventHandler_ = std::move(handler); }
    /// Delivers a URL open event; dropped while no handler is installed.
    void deliverURLEvent(const std::optional<std::string>& directParameter);
    /// The dock icon was clicked.
    bool reopen(bool hasVisibleWindows);
    bool openFile(const std::filesystem::path& path);
    /// The dock icon's menu, as the delegate builds it for this request;
    /// nothing without a delegate.
    std::shared_ptr<Menu> dockMenu();

    // ---- Activation ----
    bool isActive() const { return active_; }
    /// Becomes active: tells the delegate and posts the active notification.
    /// Nothing happens when already active.
    void becomeActive();
    void activateIgnoringOtherApps(bool /*ignoring*/) { becomeActive(); }
    /// Another application came to the front.
    void resignActive();
    /// A token the desktop gave with a request to come forward (a banner's
    /// activation): the next window brought to the front presents itself with
    /// it, so that the window manager lets it come forward.
    void setActivationToken(std::string token) { activationToken_ = std::move(token); }
    /// The token once, then empty.
    std::string takeActivationToken() { return std::exchange(activationToken_, {}); }

    // ---- Windows (main thread) ----
    /// Live windows in the order they were made.
    std::vector<std::shared_ptr<Window>> windows() const;
    /// Visible windows, front to back: higher levels first.
    std::vector<std::shared_ptr<Window>> orderedWindows() const;
    /// Calls `visit` with each visible window, front to back, holding it
    /// meanwhile; unlike `orderedWindows`, it allocates nothing, for the
    /// display pass that runs before every wait of the main loop.
    template <typename Visit>
    void forEachOrderedWindow(Visit&& visit) const {
        forEachHeld(order_, std::forward<Visit>(visit));
    }
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    std::shared_ptr<Window> mainWindow() const { return mainWindow_.lock(); }
    /// While a modal session runs, presses on other windows are refused.
    void beginModalSession(const std::shared_ptr<Window>& window);
    void endModalSession();
    std::shared_ptr<Window> modalWindow() const { return modalWindow_.lock(); }
    /// Key-downs try the main menu's key equivalents before the first responder.
    const std::shared_ptr<Menu>& mainMenu() const { return mainMenu_; }
    void setMainMenu(std::shared_ptr<Menu> menu) { mainMenu_ = std::move(menu); }

    // Kept by the windows themselves.
    void addWindow(const std::shared_ptr<Window>& window);
    void orderWindowFront(const Window& window);
    void orderWindowBack(const Window& window);
    void orderWindowOut(const Window& window);
    void setKeyWindow(const std::shared_ptr<Window>& window) { keyWindow_ = window; }
    void setMainWindow(const std::shared_ptr<Window>& window) { mainWindow_ = window; }

private:
    Application();

    std::string name_;
    mutable std::mutex delegateMutex_;
    std::shared_ptr<ApplicationDelegate> delegate_;
    URLEventHandler urlEventHandler_;
    bool running_ = false;
    bool terminated_ = false;
    bool active_ = false;
    std::string activationToken_;
    std::vector<std::weak_ptr<Window>> windows_;
    /// Visible windows, front first.
    std::vector<std::weak_ptr<Window>> order_;
    std::weak_ptr<Window> keyWindow_;
    std::weak_ptr<Window> mainWindow_;
    std::weak_ptr<Window> modalWindow_;
    std::shared_ptr<Menu> mainMenu_;
};

}  // namespace plat
