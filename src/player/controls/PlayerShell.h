#pragma once

#include "platform/value/Value.h"
#include "player/controls/ViewNotifyObserver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

/// What the player's controls ask of the application shell: the page
/// commands that carry play actions to the page, which owns the play list,
/// and the managed windows by their registry names. The shell sits above the
/// player, so it implements this and installs it at start. A program that
/// installs none (a tool, a test of the player alone) has no page and no
/// windows: its controls act on nothing and find no window there.
///
/// Thread contract: main thread only.
class PlayerShell {
public:
    /// Registry names of the windows the controls act on.
    static constexpr std::string_view kMVView = "MVView";
    static constexpr std::string_view kMiniView = "MiniView";
    static constexpr std::string_view kPortraitView = "PortraitView";
    static constexpr std::string_view kDesktopView = "DesktopView";
    static constexpr std::string_view kMainForm = "MainForm";

    virtual ~PlayerShell() = default;

    /// The installed shell; nullptr when none is.
    static PlayerShell* installed();
    /// Calls `action` (a member or a callable) on the installed shell, when
    /// there is one.
    template <typename Action, typename... Args>
    static void ifInstalled(Action&& action, Args&&... args) {
        if (PlayerShell* shell = installed()) {
            std::invoke(std::forward<Action>(action), *shell, std::forward<Args>(args)...);
        }
    }
    /// nullptr removes the installed one.
    static void install(std::shared_ptr<PlayerShell> shell);

    // ---- Page commands: 22/4 to the main form, 24/1 and 21/5 ----
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void playNext() = 0;
    virtual void playPre() = 0;
    virtual void like() = 0;
    virtual void playMode(std::int64_t mode) = 0;
    virtual void deleted() = 0;
    /// 24/1 {type[, data]}, after taking the main window out of full screen.
    virtual void notifyToDo(std::uint64_t type, const plat::Value& data) = 0;
    /// 21/5 {"type": "search"}.
    virtual void hotKeySearch() = 0;
    /// 21/3 with the now-playing page's lyric and background modes.
    virtual void lyricModeDidChange(const plat::Value& modes) = 0;

    // ---- Windows by registry name ----
    virtual bool isRegistered(std::string_view name) const = 0;
    /// True also when nothing is registered or its view is not loaded.
    virtual bool isViewHidden(std::string_view name) const = 0;
    virtual bool isWindowVisible(std::string_view name) const = 0;
    /// The view is in a window, has a superview and is not hidden.
    virtual bool isViewShowing(std::string_view name) const = 0;
    /// Shows or hides the controller of that class (made when missing), with no handler.
    virtual void showView(std::string_view name) = 0;
    virtual void hideView(std::string_view name) = 0;
    /// Closes the registered controller through the registry.
    virtual void closeViewController(std::string_view name) = 0;
    /// The main form's restore; with `leaveFullScreen` a full-screen window only leaves full screen.
    virtual void restoreShow(bool leaveFullScreen) = 0;
    virtual bool isMainWindowFullScreen() const = 0;
    /// Toggles the registered music video; false when none is registered.
    virtual bool playOrPauseMV() = 0;

    // ---- Window notices of the registry, to observers it holds weakly ----
    virtual void addViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>& observer) = 0;
    virtual void removeViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>& observer) = 0;
};
