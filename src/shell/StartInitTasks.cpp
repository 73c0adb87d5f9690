#include "shell/StartInitTasks.h"

#include "foundation/CrashMarker.h"
#include "foundation/LogHelper.h"
#include "foundation/UncaughtExceptionCatcher.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/reactions/PreventToIdleSleep.h"
#include "foundation/reactions/SystemNotifyChange.h"
#include "foundation/reactions/ZQMacCommon.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/reactions/ZQThemeManager.h"
#include "platform/app/ClassRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/system/Workspace.h"
#include "service/ack/AckServiceCenter.h"
#include "shell/commands/CommonWebCmdHandler.h"
#include "shell/AppDelegate.h"
#include "shell/StartupMark.h"

namespace {

constexpr const char* kStartInitTasksLogModule = "StartInitTask";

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
    // The marks of the previous run's crashes stay for its exit report; this
    // run's are appended after them.
    const auto marker = CrashMarker::markerFile();
    if (!CrashMarker::shared().open(marker)) {
        PLIMO_LOG_ERROR(kStartInitTasksLogModule, "crash marker not opened: %s", marker.c_str());
    }
    UncaughtExceptionCatcher::shareInstance();
    ZQ_STARTUP_MARK();
}

void ZQDockIconTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    // Systems before the dock tile's new look keep its standard content;
    // there is no dock here, so this system never answers that it is newer.
    if (ZQMacCommon::isBigSur()) PLIMO_LOG_INFO(kStartInitTasksLogModule, "no dock tile to decorate");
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
    if (const auto delegate = AppDelegate::shared()) {
        const auto& services = delegate->services();
        delegate->setProcedures(AppProcedures::createProceduresWithStartTime(
            delegate->startTime(), services.startupProcedures, services.startupNeighbours,
            ApplicationInfo::appVersion()));
        delegate->procedures()->runNow();
    }
    ZQ_STARTUP_MARK();
}

void ZQStatusBarTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    ZQThemeManager::shareInstance();
    if (const auto delegate = AppDelegate::shared()) {
        delegate->setStatusBarWrapper(delegate->services().startupNeighbours->makeStatusBarWrapper());
    }
    AppNotifyCenter::shareManager().fireConfig("");
    ZQ_STARTUP_MARK();
}

void ZQDownloaderTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    if (const auto delegate = AppDelegate::shared()) delegate->services().startupNeighbours->makeDownloader();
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
