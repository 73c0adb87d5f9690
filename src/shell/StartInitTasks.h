#pragma once

#include "platform/notify/Subscription.h"
#include "shell/StartInitTaskInterface.h"

#include <vector>

// The ten start-up tasks. Each implements one operation of the task
// interface and writes the start-up mark when it begins and ends.

/// Registers the ten task classes under their names.
void registerStartInitTasks();

/// Installs crash capture before anything else runs: this run's crashes are
/// marked in "Others/crash.marker" after the previous run's, which stay there
/// for the exit report.
class ZQToleranceTask final : public StartInitTask<ZQToleranceTask> {
public:
    void finishLaunchingInit() override;
};

/// Decorates the dock tile; there is no dock here.
class ZQDockIconTask final : public StartInitTask<ZQDockIconTask> {
public:
    void finishLaunchingInit() override;
};

/// Loads the user's settings over the built-in defaults.
class ZQConfigTask final : public StartInitTask<ZQConfigTask> {
public:
    void finishLaunchingInit() override;
};

/// Makes the start-up procedures, kept by the delegate, and runs them:
/// database, managers, main window.
class ZQAppProceduresTask final : public StartInitTask<ZQAppProceduresTask> {
public:
    void finishLaunchingInit() override;
};

/// Makes the menu-bar item and has every listener refresh every setting.
class ZQStatusBarTask final : public StartInitTask<ZQStatusBarTask> {
public:
    void finishLaunchingInit() override;
};

/// Makes the download manager.
class ZQDownloaderTask final : public StartInitTask<ZQDownloaderTask> {
public:
    void finishLaunchingInit() override;
};

/// Tells the page about sleep and wake for the rest of the run.
class ZQWorkspaceStatusTask final : public StartInitTask<ZQWorkspaceStatusTask> {
public:
    void afterStartInit() override;

private:
    std::vector<plat::Subscription> subscriptions_;
};

/// Hands the page a URL that arrived before launching finished.
class ZQUrl2RunTask final : public StartInitTask<ZQUrl2RunTask> {
public:
    void afterStartInitWhenBeforeWaiting() override;
};

/// Starts the host-list service.
class ZQAckServiceTask final : public StartInitTask<ZQAckServiceTask> {
public:
    void prepareAfterStartInitInBackground() override;
};

/// Asks for a newer server configuration.
class ZQMusicConfigInitTask final : public StartInitTask<ZQMusicConfigInitTask> {
public:
    void afterStartInitInBackground() override;
};
