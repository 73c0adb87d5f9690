#pragma once

#include "platform/app/ClassRegistry.h"
#include "platform/dispatch/DispatchPriority.h"
#include "shell/StartInitTaskInterface.h"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

/// The task classes by name, each made with what it needs.
using StartInitTaskClasses = plat::ClassRegistry<StartInitTaskInterface>;

/// Builds the start-up task list from class names and runs its phases when
/// the application delegate asks: some on the calling thread in list order,
/// some on global queues, and one spread over the waits of the calling
/// thread's run loop, one task per wait.
///
/// Thread contract: every operation on the main thread; the lists are only
/// touched there. Background phases run their tasks on global queues,
/// concurrently with the main thread and with each other.
class StartInitTaskManager {
public:
    using TaskRef = std::shared_ptr<StartInitTaskInterface>;
    using TaskList = std::vector<TaskRef>;

    /// The classes of the task list, in order.
    static constexpr std::array<std::string_view, 10> kTaskClassNames = {
        "ZQToleranceTask",  "ZQDockIconTask",        "ZQConfigTask",  "ZQAppProceduresTask", "ZQStatusBarTask",
        "ZQDownloaderTask", "ZQWorkspaceStatusTask", "ZQUrl2RunTask", "ZQAckServiceTask",    "ZQMusicConfigInitTask"};

    /// Creates each class of the list through `classes` and adds it; a name
    /// that is not registered there yields no task.
    void config(const StartInitTaskClasses& classes);
    /// Appends the task to `runTasks` and to the list of every phase it implements.
    void addTask(TaskRef task);

    void runFinishLaunchingInitTasks() { runHere(StartInitPhase::FinishLaunching); }
    void runPrepareBeforeStartInitTasks() { runHere(StartInitPhase::PrepareBeforeStart); }
    void runBeforeStartInitTasks() { runHere(StartInitPhase::BeforeStart); }
    void runPrepareAfterStartInitTasks() { runHere(StartInitPhase::PrepareAfterStart); }
    void runAfterStartInitTasks() { runHere(StartInitPhase::AfterStart); }
    /// These three queue their tasks and return at once.
    void runBeforeStartInitInBackgroundTasks();
    void runPrepareAfterStartInitInBackgroundTasks();
    void runAfterStartInitInBackgroundTasks();
    /// Runs one task each time the calling thread's run loop is about to
    /// wait (default mode), then removes its observer; returns at once.
    void runAfterStartInitWhenBeforeWaitingTasks();

    const TaskList& runTasks() const { return runTasks_; }
    const TaskList& tasks(StartInitPhase phase) const { return phaseTasks_[static_cast<std::size_t>(phase)]; }

private:
    void runHere(StartInitPhase phase);
    void runInBackground(StartInitPhase phase, plat::DispatchPriority priority);

    TaskList runTasks_;
    std::array<TaskList, kStartInitPhaseCount> phaseTasks_;
};
