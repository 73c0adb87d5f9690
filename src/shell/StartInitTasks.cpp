#include "shell/StartInitTasks.h"

#include "foundation/CrashMarker.h"
#include "foundation/LogHelper.h"
#include "foundation/UncaughtExceptionCatcher.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/reactions/PreventToIdleSleep.h"
#include "foundation/reactions/SystemNotifyChange.h"
#include "foundation/reactions/ZQThemeManager.h"
#include "foundation/records/KeyValueRecords.h"
#include "library/db/LibraryDatabase.h"
#include "platform/app/ClassRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/system/Workspace.h"
#include "player/AudioSessionRouteChange.h"
#include "player/BluetoothDeviceObserver.h"
#include "service/ack/AckServiceCenter.h"
#include "service/config/NetworkConfig.h"
#include "service/config/NetworkConfigDAL.h"
#include "service/offline/OfflinePackages.h"
#include "service/offline/PackageStatusSink.h"
#include "shell/commands/CommonWebCmdHandler.h"
#include "shell/AppDelegate.h"
#include "shell/StartPage.h"
#include "shell/StartupMark.h"
#include "shell/mainform/MainFormController.h"
#include "shell/web/WebViewController.h"
#include "shell/windows/WindowManager.h"

namespace {

constexpr const char* kModule = "StartInitTask";

void logAbsent(const char* service) { PLIMO_LOG_INFO(kModule, "%s absent: not started", service); }

// The file by application version and schema version 2; an older file is
// brought up by a step that changes no data.
void configureDefaultDatabase() {
    const char* name = ApplicationInfo::appVersion() < 224 ? "plimo.realm" : "plimo2.realm";
    KeyValueRecords::registerKinds();
    db::DatabaseConfiguration configuration;
    configuration.file = DirectoryManager::localDBDirectory() / name;
    configuration.schemaVersion = LibraryDatabase::kSchemaVersion;
    configuration.migration = [](db::Connection& connection, std::int64_t oldVersion) {
        PLIMO_LOG_INFO(kModule, "database upgraded from schema version %lld", static_cast<long long>(oldVersion));
        LibraryDatabase::migrate(connection, oldVersion);
    };
    db::DefaultDatabase::setDefaultConfiguration(std::move(configuration));
}

// The main window's part of the start-up procedures: the pages, the
// registry's window kinds, then the main form with its start page. Loading
// posts "kFrameIsReady" and the first appearance "kHomePageIsReady".
void openMainForm() {
    auto& registry = WindowManager::shareManager();
    registry.setFrameTypeStoryBoard({"", "Content", "", ""});
    registry.setUrlTypeName(WebViewController::kBuilderName);
    const auto mainForm = MainFormController::getController();
    if (!mainForm) {
        PLIMO_LOG_ERROR(kModule, "the main form could not be made");
        return;
    }
    mainForm->loadwithParam(plat::Value{{"address", startPageAddress()}});
    mainForm->showWithHandler(nullptr);
}

}  // namespace

void registerStartInitTasks() {
    auto& registry = plat::ClassRegistry<StartInitTaskInterface>::shared();
    registry.registerClass<ZQToleranceTask>("ZQToleranceTask");
    registry.registerClass<ZQDockIconTask>("ZQDockIconTask");
    registry.registerClass<ZQConfigTask>("ZQConfigTask");
    registry.registerClass<ZQAppProceduresTask>("ZQAppProceduresTask");
    registry.registerClass<ZQStatusBarTask>("ZQStatusBarTask");
    registry.registerClass<ZQDownloaderTask>("ZQDownloaderTask");
    registry.registerClass<ZQWorkspaceStatusTask>("ZQWorkspaceStatusTask");
    registry.registerClass<ZQUrl2RunTask>("ZQUrl2RunTask");
    registry.registerClass<ZQAckServiceTask>("ZQAckServiceTask");
    registry.registerClass<ZQMusicConfigInitTask>("ZQMusicConfigInitTask");
}

void ZQToleranceTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    // The run statistics are not here yet: the crashes of the previous run
    // are counted from their marks and reported in the log.
    const auto marker = CrashMarker::markerFile();
    const auto crashes = CrashMarker::take(marker);
    if (crashes.count > 0) {
        PLIMO_LOG_ERROR(kModule, "previous run crashed %zu time(s), last reason: %s", crashes.count,
                        crashes.lastReason.c_str());
    }
    if (!CrashMarker::shared().open(marker)) PLIMO_LOG_ERROR(kModule, "crash marker not opened: %s", marker.c_str());
    UncaughtExceptionCatcher::shareInstance();
    ZQ_STARTUP_MARK();
}

void ZQDockIconTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    logAbsent("Dock tile");
    ZQ_STARTUP_MARK();
}

void ZQConfigTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    const auto path = DirectoryManager::configDirectory() / "config.plist";
    ZQ_STARTUP_MARK();
    auto& hub = AppNotifyCenter::shareManager();
    const auto delegate = AppDelegate::shared();
    std::shared_ptr<SystemNotifyChange> change;
    if (delegate) {
        change = std::make_shared<SystemNotifyChange>(delegate->services().reactions);
        delegate->setSystemNotifyChange(change);
        // Added before the settings load, so it hears that load too.
        hub.addNotifyWithDelegate(change);
    }
    hub.readConfigFile(path, DefaultConfig::defaultConfig(path));
    ZQ_STARTUP_MARK();
    if (change) change->registerHotKey();
    ZQ_STARTUP_MARK();
}

void ZQAppProceduresTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    configureDefaultDatabase();
    // A database that does not open leaves the run going: its stores answer
    // errors and the rest of the program works without them.
    LibraryDatabase::open();
    NetworkConfig::shareInstance();
    installConfigPageRequests(NetworkConfigDAL::factory());
    setPackageStatusSink(&CommonWebCmdHandler::packageUpdate);
    registerOfflinePackages();
    logAbsent("AppProcedures");
    openMainForm();
    // The output-route and Bluetooth observers live for the whole run.
    AudioSessionRouteChange::shareInstance();
    BluetoothDeviceObserver::shareInsatance();
    ZQ_STARTUP_MARK();
}

void ZQStatusBarTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    ZQThemeManager::shareInstance();
    logAbsent("StatusBarWrapper");
    AppNotifyCenter::shareManager().fireConfig("");
    ZQ_STARTUP_MARK();
}

void ZQDownloaderTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    logAbsent("Downloader");
    ZQ_STARTUP_MARK();
}

void ZQWorkspaceStatusTask::afterStartInit() {
    ZQ_STARTUP_MARK();
    const auto delegate = AppDelegate::shared();
    if (delegate) {
        auto& center = plat::Workspace::current()->notificationCenter();
        const auto page = delegate->services().page;
        const auto main = plat::DispatchQueue::main();
        subscriptions_.push_back(center.addObserver(plat::kWorkspaceWillSleepNotification, {}, main,
                                                    [page](const auto&) { page->systemWakeupAndSleepNotify(false); }));
        subscriptions_.push_back(center.addObserver(plat::kWorkspaceDidWakeNotification, {}, main,
                                                    [page](const auto&) { page->systemWakeupAndSleepNotify(true); }));
    }
    ZQ_STARTUP_MARK();
    PreventToIdleSleep::shareInstance();
    ZQ_STARTUP_MARK();
}

void ZQUrl2RunTask::afterStartInitWhenBeforeWaiting() {
    ZQ_STARTUP_MARK();
    if (const auto delegate = AppDelegate::shared()) {
        if (const auto url = delegate->url2RunAfterLaunched()) {
            if (!url->empty()) delegate->services().page->sendLaunchInfoWithData(*url);
            delegate->setUrl2RunAfterLaunched(std::nullopt);
        }
    }
    ZQ_STARTUP_MARK();
}

void ZQAckServiceTask::prepareAfterStartInitInBackground() {
    ZQ_STARTUP_MARK();
    AckServiceCenter::shareInstance();
    ZQ_STARTUP_MARK();
}

void ZQMusicConfigInitTask::afterStartInitInBackground() {
    if (const auto delegate = AppDelegate::shared()) delegate->services().serverConfiguration->updateConfigInBackground();
}
