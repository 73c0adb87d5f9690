#pragma once

#include "player/controls/PlayerShell.h"

/// The player's controls served by the shell: page commands through the
/// native-to-page handlers, windows through the shared window registry and
/// the main form. A controller missing from the registry is made from its
/// registry name when it is to be shown or hidden; a name that nothing
/// registered makes nothing, which is logged.
///
/// Thread contract: main thread only.
class RegistryPlayerShell final : public PlayerShell {
public:
    void play() override;
    void pause() override;
    void playNext() override;
    void playPre() override;
    void like() override;
    void playMode(std::int64_t mode) override;
    void deleted() override;
    void notifyToDo(std::uint64_t type, const plat::Value& data) override;
    void hotKeySearch() override;
    void lyricModeDidChange(const plat::Value& modes) override;

    bool isRegistered(std::string_view name) const override;
    bool isViewHidden(std::string_view name) const override;
    bool isWindowVisible(std::string_view name) const override;
    bool isViewShowing(std::string_view name) const override;
    void showView(std::string_view name) override;
    void hideView(std::string_view name) override;
    void closeViewController(std::string_view name) override;
    void restoreShow(bool leaveFullScreen) override;
    bool isMainWindowFullScreen() const override;
    bool playOrPauseMV() override;
    void addViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>& observer) override;
    void removeViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>& observer) override;
};
