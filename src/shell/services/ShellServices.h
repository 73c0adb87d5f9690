#pragma once

#include "foundation/reactions/ReactionNeighbours.h"
#include "library/LibraryServices.h"
#include "platform/value/Value.h"
#include "player/keys/HotKeyActions.h"
#include "windows/ManagedController.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// What the application delegate and the start-up tasks ask of the parts
// around them: the page bridge, the windows, the offline pages, the service
// layer and the library. Each interface names the class that serves it. The
// composition root (`ShellWiring.h`) gives the program's; tests install
// recording ones.
//
// Thread contract: main thread, unless an operation says otherwise.

/// The command chains of the page bridge, served by `CmdChainManager`.
/// Handlers are named by class; the chain makes one instance of each.
class PageCommandChain {
public:
    virtual ~PageCommandChain() = default;
    /// A page-to-native handler, appended to the chain.
    virtual void addCmdHandler(std::string_view handlerClass) = 0;
    /// A native-to-page handler, appended to the chain.
    virtual void addWebCmdHandler(std::string_view handlerClass) = 0;
};

/// The commands the native side sends to the pages, served by `CommonWebCmdHandler`.
class PageCommands {
public:
    virtual ~PageCommands() = default;
    /// 21/10: a URL the application was opened with.
    virtual void sendLaunchInfoWithData(const std::string& url) = 0;
    /// Shows a named page view in the page of the controller named `callName`.
    virtual void showWebNameView(std::string_view callName, const plat::Value& data) = 0;
    /// 21/11: the computer goes to sleep (false) or woke (true).
    virtual void systemWakeupAndSleepNotify(bool wake) = 0;
};

/// URL schemes served from inside the program, served by the URL loading's
/// protocol registry. The offline pages register "ADZipURLProtocol".
class URLProtocols {
public:
    virtual ~URLProtocols() = default;
    virtual void registerClass(std::string_view protocolClass) = 0;
    virtual void unregisterClass(std::string_view protocolClass) = 0;
};

/// The windows: the registry (`WindowManager`), the main form
/// (`MainFormController`) and activation (`ZQAppActivate`).
class AppWindows {
public:
    /// The main form's registry name.
    static constexpr std::string_view kMainFormName = "MainForm";

    virtual ~AppWindows() = default;
    /// The controller registered under `name`, or nullptr.
    virtual std::shared_ptr<ManagedController> getViewController(std::string_view name) = 0;
    /// The registered main form, made when missing; nullptr while the main
    /// form cannot be made.
    virtual std::shared_ptr<ManagedController> mainFormController() = 0;
    /// Brings the main window back, leaving full screen when asked.
    virtual void restoreShow(bool leaveFullScreen) = 0;
    /// Brings the main window back to how it looked at start.
    virtual void restoreToStartShowWindow() = 0;
    /// Brings the application to the front from the controller's window.
    virtual void activateAppFromViewController(const std::shared_ptr<ManagedController>& controller, bool needMakeKey,
                                               int source) = 0;
};

/// The run statistics, served by `AppStatusStatistics`.
class RunStatistics {
public:
    virtual ~RunStatistics() = default;
    /// Records that this run ends in order.
    virtual void exit() = 0;
};

/// Addresses by key from the network configuration, served by `NetworkConfig`.
class NetworkOptions {
public:
    virtual ~NetworkOptions() = default;
    virtual std::optional<std::string> urlByKey(std::string_view key) const = 0;
};

/// The server configuration store, served by `ZQMusicConfigTask`.
/// Threads: any.
class ServerConfiguration {
public:
    virtual ~ServerConfiguration() = default;
    /// Loads the local copy.
    virtual void loadConfigFromLocal() = 0;
    /// Asks the service for a newer configuration.
    virtual void updateConfigInBackground() = 0;
};

/// The menu-bar item, kept by the delegate for the run (`StatusBarWrapper`).
class StatusBarWrapper;

/// The objects of other parts that the start makes or starts.
class StartupNeighbours {
public:
    virtual ~StartupNeighbours() = default;
    /// `MediaKeyManager` `listenToMediakey`.
    virtual void listenToMediakey() = 0;
    /// `AudioSessionRouteChange` and `BluetoothDeviceObserver`.
    virtual void makeOutputObservers() = 0;
    /// The menu-bar item.
    virtual std::shared_ptr<StatusBarWrapper> makeStatusBarWrapper() = 0;
    /// `Downloader` `shared`.
    virtual void makeDownloader() = 0;
    /// Whether the update window allows an automatic check now.
    virtual bool shouldCheckUpdate() = 0;
    /// Asks for an update of type 2 and shows the window when there is one.
    virtual void checkUpdateAutomatically() = 0;
};

/// The procedures the start-up runs, by their entry points. Threads: each on
/// the queue `AppProcedures` runs it on.
class StartupProcedures {
public:
    virtual ~StartupProcedures() = default;
    virtual void managers() = 0;
    virtual void mainForm() = 0;
    virtual void lyricView() = 0;
    virtual void openingSound() = 0;
    virtual void listenNetwork() = 0;
    virtual void checkCache() = 0;
    virtual void offlineUpdate() = 0;
};

struct ShellServices {
    std::shared_ptr<PageCommandChain> commandChain;
    std::shared_ptr<PageCommands> page;
    std::shared_ptr<URLProtocols> urlProtocols;
    std::shared_ptr<AppWindows> windows;
    std::shared_ptr<RunStatistics> runStatistics;
    std::shared_ptr<NetworkOptions> networkOptions;
    std::shared_ptr<ServerConfiguration> serverConfiguration;
    std::shared_ptr<HotKeyActions> hotKeys;
    std::shared_ptr<OpenedFiles> openedFiles;
    std::shared_ptr<BookmarkStore> bookmarks;
    std::shared_ptr<ReactionNeighbours> reactions;
    std::shared_ptr<StartupNeighbours> startupNeighbours;
    std::shared_ptr<StartupProcedures> startupProcedures;
};
