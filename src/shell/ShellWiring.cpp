#include "shell/ShellWiring.h"

#include "download/downloader/Downloader.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/identity/AppBundleInfo.h"
#include "library/bookmark/Bookmark.h"
#include "library/db/SongAndHashBLL.h"
#include "library/files/FilesServices.h"
#include "library/files/OpenFileWithPlimoManager.h"
#include "lyrics/desktop/DesktopViewController.h"
#include "lyrics/float/LyricLayoutSettingView.h"
#include "lyrics/float/LyricModeSelectView.h"
#include "lyrics/lookup/LyricManager.h"
#include "lyrics/search/LyricSearchViewController.h"
#include "lyrics/settings/LyricSettingView.h"
#include "mv/player/DownloaderMvSide.h"
#include "platform/notify/UserNotificationCenter.h"
#include "platform/view/Application.h"
#include "player/controls/AlbumPictureSource.h"
#include "player/controls/PlayerShell.h"
#include "player/keys/HotKeyHandler.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "service/statistics/Mail.h"
#include "service/statistics/StatisticsManager.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenu.h"
#include "shell/RegistryAppWindows.h"
#include "shell/RegistryPlayerShell.h"
#include "shell/ShellAlbumPictures.h"
#include "shell/ShellCmdHandlerServices.h"
#include "shell/ShellFilesServices.h"
#include "shell/ShellLyricServices.h"
#include "shell/ShellReactionNeighbours.h"
#include "shell/ShellServiceLayer.h"
#include "shell/ShellStartupNeighbours.h"
#include "shell/ShellUrlProtocols.h"
#include "shell/StartInitTasks.h"
#include "shell/about/ZQStartMenu.h"
#include "shell/commands/CmdChainServices.h"
#include "shell/mainform/MainFormController.h"
#include "shell/mv/MVPageShell.h"
#include "shell/mv/MVViewController.h"
#include "shell/startup/StandardStartupProcedures.h"
#include "shell/statusbar/StatusBarController.h"
#include "shell/update/UpdateViewController.h"
#include "shell/web/WebViewController.h"
#include "views/full/FloatMainViewController.h"
#include "views/full/FullViewController.h"
#include "views/mini/MiniViewController.h"
#include "views/portrait/PortraitViewController.h"
#include "windows/ViewContext.h"
#include "windows/WindowManager.h"

ShellServices shellServices() {
    // The settings reaction and the start-up procedures share the neighbours
    // they make objects through.
    const auto reactions = std::make_shared<ShellReactionNeighbours>();
    const auto startup = std::make_shared<ShellStartupNeighbours>();
    return {
        .commandChain = cmdChainService(shellCmdHandlerServices()),
        .page = pageCommandsService(),
        .urlProtocols = shellUrlProtocols(),
        .windows = std::make_shared<RegistryAppWindows>(),
        .runStatistics = runStatisticsService(),
        .networkOptions = networkOptionsService(),
        .serverConfiguration = serverConfigurationService(),
        .hotKeys = std::make_shared<HotKeyHandler>(),
        .openedFiles = OpenFileWithPlimoManager::shared(),
        .bookmarks = Bookmark::shared(),
        .reactions = reactions,
        .startupNeighbours = startup,
        .startupProcedures = standardStartupProcedures(reactions, startup),
    };
}

std::shared_ptr<AppDelegate> makeAppDelegate(ShellServices services) {
    const auto launch = std::make_shared<LaunchState>();
    auto taskClasses = std::make_unique<StartInitTaskClasses>();
    registerStartInitTasks(*taskClasses, services, launch);
    return AppDelegate::create(std::move(services), launch, std::move(taskClasses));
}

std::shared_ptr<AppDelegate> wireApplication() {
    // The lyric lookup comes first: the hub and the current song ask it.
    LyricManager::installServices(shellLyricServices());
    auto& hub = AppNotifyCenter::makeShared({ZQAudioPlayer::shared(), LyricManager::shared()});
    PlayingInfo::installServices({LyricManager::shared(), std::make_shared<SongAndHashBLL>()});
    // What the view controllers work with, handed to each as it registers.
    const ViewContext views{hub, PlayingInfo::shared(), WindowManager::shared(), ZQAudioPlayer::shared()};
    const ShellServices services = shellServices();
    // The windows that pages and the start open by name.
    WebViewController::registerBuilder(services.openedFiles);
    MainFormController::registerClass();
    MiniViewController::registerClasses(views);
    PortraitViewController::registerClasses(views);
    FullViewController::registerClasses(views.windows);
    FloatMainViewController::registerInterface();
    DesktopViewController::registerClasses(views);
    LyricSearchViewController::registerClasses(views);
    UpdateViewController::registerClasses();
    StatusBarController::registerClasses(views);
    ZQStartMenu::registerInterface();
    MVViewController::registerClasses(views);
    installMVGetController([] { return MVViewController::getController(); });
    MVViewShell::install(std::make_shared<MVPageShell>());
    // Asked for when a video page first shows, once start-up has made the downloader.
    MVViewController::installPlayerNeighbours([] {
        MvPlayerController::Neighbours neighbours;
        neighbours.downloads = std::make_shared<DownloaderMvSide>(Downloader::shared());
        neighbours.mark = [](std::shared_ptr<Mail> mail) { StatisticsManager::shared().mark(std::move(mail)); };
        return neighbours;
    });
    // The lyric menus that the lyric windows and the player views open by name.
    LyricSettingView::registerInterfaces(hub, views.windows);
    LyricModeSelectView::registerInterface(views.windows);
    LyricLayoutSettingView::registerInterface(views.windows);
    // What the player asks of the windows and the pages.
    PlayerShell::install(std::make_shared<RegistryPlayerShell>());
    AlbumPictureSource::install(std::make_shared<ShellAlbumPictures>());
    // The banners and the tray's item name their sender.
    plat::UserNotificationCenter::defaultUserNotificationCenter().setApplicationName(
        std::string(AppBundleInfo::main().name));
    plat::Application::shared().setName(std::string(AppBundleInfo::main().name));
    // Before start-up puts the local hot keys on its items.
    MainMenu::install();
    const auto delegate = makeAppDelegate(services);
    // Opened files wait for the main form, which the delegate's start loads.
    installFilesServices(shellFilesServices([weak = std::weak_ptr(delegate)] {
        const auto live = weak.lock();
        return live && live->mainFormControllerDidLoad();
    }));
    return delegate;
}
