#include "player/controls/PlayerShell.h"

#include "foundation/LogHelper.h"

#include <string>

namespace {

constexpr const char* kPlayerShellLogModule = "AbsentService";

void logAbsent(std::string_view operation) {
    PLIMO_LOG_INFO(kPlayerShellLogModule, "PlayerShell absent: %.*s not done", static_cast<int>(operation.size()),
                   operation.data());
}

void logAbsent(std::string_view operation, std::string_view name) {
    logAbsent(std::string(operation) + " " + std::string(name));
}

class AbsentPlayerShell final : public PlayerShell {
public:
    void play() override { logAbsent("play"); }
    void pause() override { logAbsent("pause"); }
    void playNext() override { logAbsent("playNext"); }
    void playPre() override { logAbsent("playPre"); }
    void like() override { logAbsent("like"); }
    void playMode(std::int64_t mode) override { logAbsent("playMode", std::to_string(mode)); }
    void deleted() override { logAbsent("deleted"); }
    void notifyToDo(std::uint64_t type, const plat::Value&) override { logAbsent("notifyToDo", std::to_string(type)); }
    void hotKeySearch() override { logAbsent("hotKeySearch"); }

    bool isRegistered(std::string_view) const override { return false; }
    bool isViewHidden(std::string_view) const override { return true; }
    bool isWindowVisible(std::string_view) const override { return false; }
    bool isViewShowing(std::string_view) const override { return false; }
    void showView(std::string_view name) override { logAbsent("showView", name); }
    void hideView(std::string_view name) override { logAbsent("hideView", name); }
    void closeViewController(std::string_view name) override { logAbsent("closeViewController", name); }
    void restoreShow(bool) override { logAbsent("resetoreShow"); }
    bool isMainWindowFullScreen() const override { return false; }
    bool playOrPauseMV() override { return false; }
    void addViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>&) override {
        logAbsent("addViewNotifyObserver");
    }
    void removeViewNotifyObserver(const std::shared_ptr<ViewNotifyObserver>&) override {}
};

std::shared_ptr<PlayerShell>& installedShell() {
    static std::shared_ptr<PlayerShell> shell;
    return shell;
}

}  // namespace

PlayerShell& PlayerShell::shared() {
    static AbsentPlayerShell absent;
    if (const auto& installed = installedShell()) return *installed;
    return absent;
}

void PlayerShell::install(std::shared_ptr<PlayerShell> shell) { installedShell() = std::move(shell); }
