#pragma once

// A player shell that notes each page command and window action, and
// answers the window questions from the state a test gives it.
#include "player/controls/PlayerShell.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test {

class RecordingPlayerShell final : public PlayerShell {
public:
    struct Window {
        bool viewHidden = false;
        bool windowVisible = true;
        bool viewShowing = true;
    };

    /// Registered windows by name; a missing name is not registered.
    std::map<std::string, Window, std::less<>> windows;
    bool fullScreen = false;
    /// A music-video controller takes the play key.
    bool videoTakesPlay = false;
    std::vector<std::string> calls;
    /// What each `lyricModeDidChange` carried, in order.
    std::vector<plat::Value> lyricModes;
    /// What each `notifyToDo` carried, in order.
    std::vector<plat::Value> toDoData;

    void play() override { calls.emplace_back("play"); }
    void pause() override { calls.emplace_back("pause"); }
    void playNext() override { calls.emplace_back("playNext"); }
    void playPre() override { calls.emplace_back("playPre"); }
    void like() override { calls.emplace_back("like"); }
    void playMode(std::int64_t mode) override { calls.push_back("playMode " + std::to_string(mode)); }
    void deleted() override { calls.emplace_back("deleted"); }
    void notifyToDo(std::uint64_t type, const plat::Value& data) override {
        calls.push_back("notifyToDo " + std::to_string(type));
        toDoData.push_back(data);
    }
    void hotKeySearch() override { calls.emplace_back("hotKeySearch"); }
    void lyricModeDidChange(const plat::Value& modes) override {
        calls.emplace_back("lyricModeDidChange");
        lyricModes.push_back(modes);
    }

    bool isRegistered(std::string_view name) const override { return windows.contains(name); }
    bool isViewHidden(std::string_view name) const override {
        const auto it = windows.find(name);
        return it == windows.end() || it->second.viewHidden;
    }
    bool isWindowVisible(std::string_view name) const override {
        const auto it = windows.find(name);
        return it != windows.end() && it->second.windowVisible;
    }
    bool isViewShowing(std::string_view name) const override {
        const auto it = windows.find(name);
        return it != windows.end() && it->second.viewShowing;
    }
    void showView(std::string_view name) override { calls.push_back("show " + std::string(name)); }
    void hideView(std::string_view name) override { calls.push_back("hide " + std::string(name)); }
    void closeViewController(std::string_view name) override { calls.push_back("close " + std::string(name)); }
    void restoreShow(bool leaveFullScreen) override {
        calls.push_back(leaveFullScreen ? "resetoreShow YES" : "resetoreShow NO");
        // Like the main form: a full-screen window leaves full screen.
        if (leaveFullScreen) fullScreen = false;
    }
    bool isMainWindowFullScreen() const override { return fullScreen; }
    bool playOrPauseMV() override {
        if (!videoTakesPlay) return false;
        calls.emplace_back("playOrPauseMV");
        return true;
    }
    void addViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>& observer) override {
        viewObservers.push_back(observer);
    }
    void removeViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>& observer) override {
        std::erase_if(viewObservers, [&observer](const auto& held) { return held.lock() == observer; });
    }
    /// A window notice as the registry sends it, to every live observer.
    void viewNotify(const std::string& name, const plat::Value& status) const {
        for (const auto& held : viewObservers) {
            if (const auto observer = held.lock()) observer->viewNotifyObserver(name, status);
        }
    }

    std::vector<std::weak_ptr<ViewNotifyObserver>> viewObservers;
};

/// Installs a fresh recording shell for the life of the scope.
class ScopedPlayerShell {
public:
    ScopedPlayerShell() : shell_(std::make_shared<RecordingPlayerShell>()) { PlayerShell::install(shell_); }
    ~ScopedPlayerShell() { PlayerShell::install(nullptr); }
    ScopedPlayerShell(const ScopedPlayerShell&) = delete;
    ScopedPlayerShell& operator=(const ScopedPlayerShell&) = delete;
    RecordingPlayerShell* operator->() const { return shell_.get(); }
    RecordingPlayerShell& operator*() const { return *shell_; }

private:
    std::shared_ptr<RecordingPlayerShell> shell_;
};

}  // namespace test
