#include "download/downloader/Downloader.h"
#include "foundation/LogHelper.h"
#include "foundation/config/ZQMusicConfigTask.h"
#include "library/bookmark/Bookmark.h"
#include "library/files/OpenFileWithPlimoManager.h"
#include "player/AudioSessionRouteChange.h"
#include "player/BluetoothDeviceObserver.h"
#include "player/GlobalHotKey.h"
#include "player/HotKey.h"
#include "player/HotKeyHandler.h"
#include "player/MediaKeyManager.h"
#include "player/ZQAudioPlayer.h"
#include "service/config/NetworkConfig.h"
#include "service/statistics/AppStatusStatistics.h"
#include "shell/ShellServices.h"
#include "shell/ShellUrlProtocols.h"
#include "shell/commands/CmdChainServices.h"
#include "shell/commands/PlayWebCmdHandler.h"
#include "shell/mainform/MainFormController.h"
#include "shell/startup/StandardStartupProcedures.h"
#include "shell/update/UpdateViewController.h"
#include "windows/CommonViewController.h"
#include "windows/WindowManager.h"
#include "windows/ZQAppActivate.h"

// Stand-ins for the parts not built yet. Each says, once per call, that its
// service is absent and does nothing else. The command chain, the page
// senders, the server configuration, the network configuration, the run
// statistics, the bookmarks, the opened-files collector, the window registry
// with the main form, activation, the hot-key actions, the local and global
// hot keys, the URL protocols, the media keys and the start-up procedures
// are real.

namespace {

constexpr const char* kAbsentShellServicesLogModule = "AbsentService";

void logAbsent(const char* service, std::string_view operation) {
    PLIMO_LOG_INFO(kAbsentShellServicesLogModule, "%s absent: %.*s not done", service,
                   static_cast<int>(operation.size()), operation.data());
}

// The registry, the main form and activation.
class RegistryWindows final : public AppWindows {
public:
    std::shared_ptr<ManagedController> getViewController(std::string_view name) override {
        return WindowManager::shareManager().getViewController(name);
    }
    std::shared_ptr<ManagedController> mainFormController() override { return MainFormController::getController(); }
    void resetoreShow(bool leaveFullScreen) override {
        if (const auto mainForm = MainFormController::getController()) mainForm->resetoreShow(leaveFullScreen);
    }
    void restoreToStartShowWindow() override {
        if (const auto mainForm = MainFormController::getController()) mainForm->restoreToStartShowWindow();
    }
    void activateAppFromViewController(const std::shared_ptr<ManagedController>& controller, bool needMakeKey,
                                       int source) override {
        ZQAppActivate::share().activateAppFromViewController(
            std::dynamic_pointer_cast<CommonViewController>(controller), needMakeKey, static_cast<std::uint64_t>(source));
    }
};

class StatusStatistics final : public RunStatistics {
public:
    void exit() override { AppStatusStatistics::exit(); }
};

class NetworkConfigOptions final : public NetworkOptions {
public:
    std::optional<std::string> urlByKey(std::string_view key) const override {
        return NetworkConfig::shareInstance().urlByKey(key);
    }
};

class MusicConfiguration final : public ServerConfiguration {
public:
    void loadConfigFromLocal() override { ZQMusicConfigTask::sharedInstance().loadConfigFromLocal(); }
    void updateConfigInBackground() override { ZQMusicConfigTask::sharedInstance().updateConfigInBackground(); }
};

// Stands for the banners while they are absent, so that the settings
// reaction holds one object while the setting is on, as it would hold them.
class AbsentBanners final : public PlayingBanners {
public:
    AbsentBanners() { logAbsent("NotifyCenter", "banners"); }
};

class AbsentReactionNeighbours final : public ReactionNeighbours {
public:
    std::shared_ptr<PlayingBanners> makeNotifyCenter() override { return std::make_shared<AbsentBanners>(); }
    std::shared_ptr<HotKeySet> makeHotKey() override { return std::make_shared<HotKey>(); }
    std::shared_ptr<HotKeySet> makeGlobalHotKey() override { return std::make_shared<GlobalHotKey>(); }
    std::shared_ptr<DesktopLyricWindow> desktopViewController() override {
        logAbsent("DesktopViewController", "getController");
        return nullptr;
    }
    void maxSizeCache(std::uint64_t size) override { PlayWebCmdHandler::maxSizeCache(size); }
};

// The media keys, the output observers, the downloader and the update check
// are real; the menu-bar item is not built yet.
class AbsentStartupNeighbours final : public StartupNeighbours {
public:
    void listenToMediakey() override { MediaKeyManager::shareInstance().listenToMediakey(); }
    void makeOutputObservers() override {
        // Both live for the whole run.
        AudioSessionRouteChange::shareInstance();
        BluetoothDeviceObserver::shareInsatance();
    }
    std::shared_ptr<StatusBarWrapper> makeStatusBarWrapper() override {
        logAbsent("StatusBarWrapper", "init");
        return nullptr;
    }
    void makeDownloader() override { ZQAudioPlayer::installPlayTaskSource(Downloader::shareInstance()); }
    bool shouldCheckUpdate() override { return UpdateViewController::shouldCheckUpdate(); }
    void checkUpdateAutomatically() override { UpdateViewController::checkUpdateAutomatically(); }
};

}  // namespace

ShellServices absentShellServices() {
    const auto reactions = std::make_shared<AbsentReactionNeighbours>();
    const auto startup = std::make_shared<AbsentStartupNeighbours>();
    return {cmdChainService(),                         pageCommandsService(),
            shellUrlProtocols(),                       std::make_shared<RegistryWindows>(),
            std::make_shared<StatusStatistics>(),      std::make_shared<NetworkConfigOptions>(),
            std::make_shared<MusicConfiguration>(), std::make_shared<HotKeyHandler>(),
            OpenFileWithPlimoManager::shareInstace(), Bookmark::shareInstance(),
            reactions,                                 startup,
            standardStartupProcedures(reactions, startup)};
}
