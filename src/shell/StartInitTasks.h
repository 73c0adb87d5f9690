#pragma once

#include "platform/subscription/Subscription.h"
#include "shell/LaunchState.h"
#include "shell/StartInitTaskManager.h"
#include "shell/services/ShellServices.h"

#include <memory>
#include <vector>

// The ten start-up tasks. Each implements one operation of the task
// interface and writes the start-up mark when it begins and ends. A task is
// given the services it uses and the launch state it shares with the
// application delegate when it is made.

/// Registers the ten task classes on `classes` under their names, each made
/// with what it uses of `services` and `launch`.
void registerStartInitTasks(StartInitTaskClasses& classes, const ShellServices& services,
                            const std::shared_ptr<LaunchState>& launch);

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

/// Loads the user's settings over the built-in defaults, with the settings
/// reaction, kept in the launch state, listening from the first load on.
class ZQConfigTask final : public StartInitTask<ZQConfigTask> {
public:
    ZQConfigTask(std::shared_ptr<ReactionNeighbours> reactions, std::shared_ptr<LaunchState> launch)
        : reactions_(std::move(reactions)), launch_(std::move(launch)) {}
    void finishLaunchingInit() override;

private:
    const std::shared_ptr<ReactionNeighbours> reactions_;
    const std::shared_ptr<LaunchState> launch_;
};

/// Makes the start-up procedures, kept in the launch state, and runs them:
/// database, managers, main window.
class ZQAppProceduresTask final : public StartInitTask<ZQAppProceduresTask> {
public:
    ZQAppProceduresTask(std::shared_ptr<StartupProcedures> procedures, std::shared_ptr<StartupNeighbours> neighbours,
                        std::shared_ptr<LaunchState> launch)
        : procedures_(std::move(procedures)), neighbours_(std::move(neighbours)), launch_(std::move(launch)) {}
    void finishLaunchingInit() override;

private:
    const std::shared_ptr<StartupProcedures> procedures_;
    const std::shared_ptr<StartupNeighbours> neighbours_;
    const std::shared_ptr<LaunchState> launch_;
};

/// Makes the menu-bar item, kept in the launch state, and has every
/// listener refresh every setting.
class ZQStatusBarTask final : public StartInitTask<ZQStatusBarTask> {
public:
    ZQStatusBarTask(std::shared_ptr<StartupNeighbours> neighbours, std::shared_ptr<LaunchState> launch)
        : neighbours_(std::move(neighbours)), launch_(std::move(launch)) {}
    void finishLaunchingInit() override;

private:
    const std::shared_ptr<StartupNeighbours> neighbours_;
    const std::shared_ptr<LaunchState> launch_;
};

/// Makes the download manager.
class ZQDownloaderTask final : public StartInitTask<ZQDownloaderTask> {
public:
    explicit ZQDownloaderTask(std::shared_ptr<StartupNeighbours> neighbours) : neighbours_(std::move(neighbours)) {}
    void finishLaunchingInit() override;

private:
    const std::shared_ptr<StartupNeighbours> neighbours_;
};

/// Tells the page about sleep and wake for the rest of the run.
class ZQWorkspaceStatusTask final : public StartInitTask<ZQWorkspaceStatusTask> {
public:
    explicit ZQWorkspaceStatusTask(std::shared_ptr<PageCommands> page) : page_(std::move(page)) {}
    void afterStartInit() override;

private:
    const std::shared_ptr<PageCommands> page_;
    std::vector<plat::Subscription> subscriptions_;
};

/// Hands the page a URL that arrived before launching finished.
class ZQUrl2RunTask final : public StartInitTask<ZQUrl2RunTask> {
public:
    ZQUrl2RunTask(std::shared_ptr<PageCommands> page, std::shared_ptr<LaunchState> launch)
        : page_(std::move(page)), launch_(std::move(launch)) {}
    void afterStartInitWhenBeforeWaiting() override;

private:
    const std::shared_ptr<PageCommands> page_;
    const std::shared_ptr<LaunchState> launch_;
};

/// Starts the host-list service.
class ZQAckServiceTask final : public StartInitTask<ZQAckServiceTask> {
public:
    void prepareAfterStartInitInBackground() override;
};

/// Asks for a newer server configuration.
class ZQMusicConfigInitTask final : public StartInitTask<ZQMusicConfigInitTask> {
public:
    explicit ZQMusicConfigInitTask(std::shared_ptr<ServerConfiguration> configuration)
        : configuration_(std::move(configuration)) {}
    void afterStartInitInBackground() override;

private:
    const std::shared_ptr<ServerConfiguration> configuration_;
};
