/*
 * Registers the start-up tasks under their names and carries out their work. While launching
 * finishes, the manager's list order runs crash capture first, then the settings, the start-up
 * procedures, the menu-bar item and the downloader. The sleep and wake notices and the waiting URL
 * follow after the start, and the host-list service and the configuration update run in the
 * background. Results that must outlive a task's operation, such as the settings reaction and the
 * procedures, go into the shared LaunchState.
 */
#include "shell/StartInitTasks.h"

#include "foundation/CrashMarker.h"
#include "foundation/LogHelper.h"
#include "foundation/UncaughtExceptionCatcher.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/log/StartupMark.h"
#include "foundation/reactions/PreventToIdleSleep.h"
#include "foundation/reactions/SystemNotifyChange.h"
#include "foundation/reactions/ZQMacCommon.h"
#include "foundation/reactions/ZQThemeManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/system/Workspace.h"
#include "service/ack/AckServiceCenter.h"

namespace {

constexpr const char* kStartInitTasksLogModule = "StartInitTask";

}  // namespace

// Each name has to match an entry of StartInitTaskManager::kTaskClassNames, or config does not
// create the task. The builders capture shared pointers by value, so they stay usable after
// `services` is gone.
void registerStartInitTasks(StartInitTaskClasses& classes, const ShellServices& services,
                            const std::shared_ptr<LaunchState>& launch) {
    classes.registerClass<ZQToleranceTask>("ZQToleranceTask");
    classes.registerClass<ZQDockIconTask>("ZQDockIconTask");
    classes.registerClass("ZQConfigTask", [reactions = services.reactions, launch] {
        return std::make_shared<ZQConfigTask>(reactions, launch);
    });
    classes.registerClass("ZQAppProceduresTask",
                          [procedures = services.startupProcedures, neighbours = services.startupNeighbours, launch] {
                              return std::make_shared<ZQAppProceduresTask>(procedures, neighbours, launch);
                          });
    classes.registerClass("ZQStatusBarTask", [neighbours = services.startupNeighbours, launch] {
        return std::make_shared<ZQStatusBarTask>(neighbours, launch);
    });
    classes.registerClass("ZQDownloaderTask", [neighbours = services.startupNeighbours] {
        return std::make_shared<ZQDownloaderTask>(neighbours);
    });
    classes.registerClass("ZQWorkspaceStatusTask",
                          [page = services.page] { return std::make_shared<ZQWorkspaceStatusTask>(page); });
    classes.registerClass("ZQUrl2RunTask",
                          [page = services.page, launch] { return std::make_shared<ZQUrl2RunTask>(page, launch); });
    classes.registerClass<ZQAckServiceTask>("ZQAckServiceTask");
    classes.registerClass("ZQMusicConfigInitTask", [configuration = services.serverConfiguration] {
        return std::make_shared<ZQMusicConfigInitTask>(configuration);
    });
}

void ZQToleranceTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    // The marks of the previous run's crashes stay for its exit report; this
    // run's are appended after them.
    const auto marker = CrashMarker::markerFile();
    // A marker that cannot be opened is only logged, and the start goes on.
    if (!CrashMarker::shared().open(marker)) {
        PLIMO_LOG_ERROR(kStartInitTasksLogModule, "crash marker not opened: %s", marker.c_str());
    }
    // The call is made for its side effect of creating the shared catcher. It follows the attempt
    // to open the marker, so that the file is ready first.
    UncaughtExceptionCatcher::shared();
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
    auto& hub = AppNotifyCenter::shared();
    const auto change = std::make_shared<SystemNotifyChange>(reactions_);
    // The launch state keeps the reaction after this method's own pointer is gone.
    launch_->systemNotifyChange = change;
    // Added before the settings load, so it hears that load too.
    hub.addNotifyWithDelegate(change);
    // The same path serves to build the defaults and to read the user's file; the defaults are
    // built first, as an argument of the call.
    hub.readConfigFile(path, DefaultConfig::defaultConfig(path));
    ZQ_STARTUP_MARK();
    // Stays after the settings are read; any earlier, the hot keys would be registered before the
    // user's settings were loaded.
    change->registerHotKey();
    ZQ_STARTUP_MARK();
}

void ZQAppProceduresTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    // The start time comes from the launch state, so it is the delegate's and not the moment this
    // task runs. The procedures are stored before they run, so code reached from runNow can
    // already find them there.
    launch_->procedures = AppProcedures::createProceduresWithStartTime(launch_->startTime, procedures_, neighbours_,
                                                                       ApplicationInfo::appVersion());
    launch_->procedures->runNow();
    ZQ_STARTUP_MARK();
}

void ZQStatusBarTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    ZQThemeManager::shared();
    launch_->statusBarWrapper = neighbours_->makeStatusBarWrapper();
    // Fired once the menu-bar item exists. ZQAppProceduresTask stands earlier in the task list, so
    // listeners added by its work are reached as well.
    AppNotifyCenter::shared().fireConfig("");
    ZQ_STARTUP_MARK();
}

void ZQDownloaderTask::finishLaunchingInit() {
    ZQ_STARTUP_MARK();
    // With ShellStartupNeighbours this also hands the shared downloader to the player as its play
    // task source, so the two are joined from here on.
    neighbours_->makeDownloader();
    ZQ_STARTUP_MARK();
}

void ZQWorkspaceStatusTask::afterStartInit() {
    ZQ_STARTUP_MARK();
    auto& center = plat::Workspace::current()->notificationCenter();
    const auto main = plat::DispatchQueue::main();
    // The subscriptions are kept in the task, which the manager's lists hold. The handlers capture
    // the page service and not the task, and they are delivered on the main queue whichever thread
    // posts the notice. The flag is false before sleep and true after waking.
    subscriptions_.push_back(
        center.addObserver(plat::kWorkspaceWillSleepNotification, {}, main,
                           [page = page_](const auto&) { page->systemWakeupAndSleepNotify(false); }));
    subscriptions_.push_back(
        center.addObserver(plat::kWorkspaceDidWakeNotification, {}, main,
                           [page = page_](const auto&) { page->systemWakeupAndSleepNotify(true); }));
    ZQ_STARTUP_MARK();
    PreventToIdleSleep::shared();
    ZQ_STARTUP_MARK();
}

void ZQUrl2RunTask::afterStartInitWhenBeforeWaiting() {
    ZQ_STARTUP_MARK();
    if (const auto url = launch_->url2RunAfterLaunched) {
        // An empty URL is not sent, but it is cleared like the others, so the launch state holds
        // no URL once this task has run.
        if (!url->empty()) page_->sendLaunchInfoWithData(*url);
        launch_->url2RunAfterLaunched.reset();
    }
    ZQ_STARTUP_MARK();
}

void ZQAckServiceTask::prepareAfterStartInitInBackground() {
    ZQ_STARTUP_MARK();
    // Runs on a global queue, so if this is the first use, the shared centre is made off the main
    // thread.
    AckServiceCenter::shared();
    ZQ_STARTUP_MARK();
}

// The manager queues this at background priority, so the main thread does not wait for the update
// to be asked for.
void ZQMusicConfigInitTask::afterStartInitInBackground() { configuration_->updateConfigInBackground(); }
