/*
 * Exercises StartInitTaskManager, which sorts start-up tasks into phases and runs them phase by
 * phase. Small task classes record when, where and how often they ran, while the ten real tasks
 * are only sorted, never run, over recording services. The tests cover the sorting, the running on
 * the calling thread, the one-task-per-wait phase of the main loop and the background phases.
 */
#include "shell/StartInitTaskManager.h"
#include "shell/StartInitTasks.h"

#include "ShellFakes.h"
#include "platform/runloop/RunLoop.h"

#include "support/Wait.h"
#include "support/WaitCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <typeindex>

using namespace std::chrono_literals;
using plat::RunLoop;

namespace {

// Counts its runs per phase; implements two operations.
class TwoPhaseTask final : public StartInitTask<TwoPhaseTask> {
public:
    void finishLaunchingInit() override { ++finishRuns; }
    void afterStartInit() override { ++afterRuns; }
    int finishRuns = 0, afterRuns = 0;
};

class NoOperationTask final : public StartInitTask<NoOperationTask> {};

// Runs at the waits of the main loop; notes the wait it ran at.
class WaitTask final : public StartInitTask<WaitTask> {
public:
    // Keeps a reference to the counter, so the counter must outlive the task.
    explicit WaitTask(const int& waits) : waits_(waits) {}
    void afterStartInitWhenBeforeWaiting() override { ranAtWait.push_back(waits_); }
    std::vector<int> ranAtWait;

private:
    const int& waits_;
};

// Blocks in the background until the test opens its gate.
class GatedTask final : public StartInitTask<GatedTask> {
public:
    void prepareAfterStartInitInBackground() override {
        gate.get_future().wait();
        // Written before done, so a test that has seen done true reads the final value here.
        ranOnMain = RunLoop::isMainThread();
        done = true;
    }
    // A promise can be fulfilled once and gives out its future once, so each GatedTask is good for
    // a single run.
    std::promise<void> gate;
    // ranOnMain starts as true, so a task that never ran cannot pass for one that ran off the main
    // thread.
    std::atomic<bool> done{false}, ranOnMain{true};
};

// The ten task classes, made over recording services.
class TenTaskClasses {
public:
    TenTaskClasses() { registerStartInitTasks(classes, fakes.services(), std::make_shared<LaunchState>()); }
    // Declared before the classes and so destroyed after them, because the services given to the
    // tasks refer back to these fakes.
    test::RecordingServices fakes;
    StartInitTaskClasses classes;
};

std::vector<std::type_index> typesOf(const StartInitTaskManager::TaskList& list) {
    std::vector<std::type_index> types;
    for (const auto& task : list) {
        const auto& object = *task;
        // Applied to a reference to a polymorphic object, typeid gives the task's actual class;
        // applied to the pointer it would give the same type for each entry.
        types.emplace_back(typeid(object));
    }
    return types;
}

}  // namespace

TEST(StartInitTaskManager, ConfigFilesTheTenTasksIntoTheirPhases) {
    TenTaskClasses ten;
    StartInitTaskManager manager;
    manager.config(ten.classes);
    ASSERT_EQ(manager.runTasks().size(), 10u);

    using T = std::type_index;
    // The rows hold 6 + 1 + 1 + 1 + 1 = 10 tasks, so each task belongs to exactly one phase. The
    // vectors are compared element by element, which fixes the order within FinishLaunching too; a
    // task moved or reordered has to be changed here.
    const std::vector<std::pair<StartInitPhase, std::vector<T>>> table = {
        {StartInitPhase::FinishLaunching,
         {typeid(ZQToleranceTask), typeid(ZQDockIconTask), typeid(ZQConfigTask), typeid(ZQAppProceduresTask),
          typeid(ZQStatusBarTask), typeid(ZQDownloaderTask)}},
        {StartInitPhase::PrepareBeforeStart, {}},
        {StartInitPhase::BeforeStart, {}},
        {StartInitPhase::BeforeStartInBackground, {}},
        {StartInitPhase::PrepareAfterStart, {}},
        {StartInitPhase::PrepareAfterStartInBackground, {typeid(ZQAckServiceTask)}},
        {StartInitPhase::AfterStart, {typeid(ZQWorkspaceStatusTask)}},
        {StartInitPhase::AfterStartWhenBeforeWaiting, {typeid(ZQUrl2RunTask)}},
        {StartInitPhase::AfterStartInBackground, {typeid(ZQMusicConfigInitTask)}},
    };
    for (const auto& [phase, expected] : table) {
        EXPECT_EQ(typesOf(manager.tasks(phase)), expected) << "phase " << static_cast<int>(phase);
    }
}

TEST(StartInitTaskManager, NamesWithoutARegisteredClassYieldNoTask) {
    TenTaskClasses ten;
    // Changes only this test's own class table. The missing task belongs to FinishLaunching, so
    // the total falls from ten to nine and that phase from six to five.
    ten.classes.unregisterClass("ZQDockIconTask");
    StartInitTaskManager manager;
    manager.config(ten.classes);
    EXPECT_EQ(manager.runTasks().size(), 9u);
    EXPECT_EQ(manager.tasks(StartInitPhase::FinishLaunching).size(), 5u);
}

TEST(StartInitTaskManager, ATaskRunsInEachPhaseItImplementsAndATaskWithoutOperationsOnlyIsListed) {
    StartInitTaskManager manager;
    const auto twoPhase = std::make_shared<TwoPhaseTask>();
    manager.addTask(twoPhase);
    manager.addTask(std::make_shared<NoOperationTask>());
    EXPECT_EQ(manager.runTasks().size(), 2u);
    for (std::size_t phase = 0; phase < kStartInitPhaseCount; ++phase) {
        const auto p = static_cast<StartInitPhase>(phase);
        const bool listed = p == StartInitPhase::FinishLaunching || p == StartInitPhase::AfterStart;
        EXPECT_EQ(manager.tasks(p).size(), listed ? 1u : 0u) << phase;
    }
    manager.runFinishLaunchingInitTasks();
    manager.runAfterStartInitTasks();
    // Neither task implements this phase, so the run must do nothing and leave both counts at one.
    manager.runPrepareAfterStartInitTasks();
    EXPECT_EQ(twoPhase->finishRuns, 1);
    EXPECT_EQ(twoPhase->afterRuns, 1);
}

TEST(StartInitTaskManager, ATaskAddedDuringAPhaseIsNotPartOfThatRun) {
    class AddingTask final : public StartInitTask<AddingTask> {
    public:
        explicit AddingTask(StartInitTaskManager& manager) : manager_(manager) {}
        // Adds to the very phase being run. A loop straight over the growing list could run the
        // new task or lose its place.
        void finishLaunchingInit() override { manager_.addTask(added); }
        // Made in advance and kept by the adding task, so the test can read its count afterwards.
        const std::shared_ptr<TwoPhaseTask> added = std::make_shared<TwoPhaseTask>();

    private:
        StartInitTaskManager& manager_;
    };
    StartInitTaskManager manager;
    const auto adding = std::make_shared<AddingTask>(manager);
    manager.addTask(adding);
    manager.runFinishLaunchingInitTasks();
    EXPECT_EQ(adding->added->finishRuns, 0);
    // The new task is listed although this run passed it over, so a later run of the phase would
    // include it.
    EXPECT_EQ(manager.tasks(StartInitPhase::FinishLaunching).size(), 2u);
}

TEST(StartInitTaskManager, WhenBeforeWaitingRunsOneTaskPerWaitThenReleasesItsObserver) {
    test::WaitCounter counter;
    auto first = std::make_shared<WaitTask>(counter.waits);
    auto second = std::make_shared<WaitTask>(counter.waits);
    {
        // The manager is destroyed before the loop turns once, so the pending tasks must be kept
        // alive by the observer and not by the manager.
        StartInitTaskManager manager;
        manager.addTask(first);
        manager.addTask(second);
        manager.runAfterStartInitWhenBeforeWaitingTasks();
        EXPECT_TRUE(first->ranAtWait.empty());  // returns at once
    }
    // Four passes for two tasks leave room for a wrong second run, which the size checks below
    // would show.
    for (int pass = 0; pass < 4; ++pass) RunLoop::main().runOnce();
    ASSERT_EQ(first->ranAtWait.size(), 1u);
    ASSERT_EQ(second->ranAtWait.size(), 1u);
    // Exactly one wait apart: if the first ran at wait 1, the second runs at wait 2, so the tasks
    // do not share a wait.
    EXPECT_EQ(second->ranAtWait[0], first->ranAtWait[0] + 1);
    // Only the test holds the tasks once the observer is gone.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second.use_count(), 1);
}

TEST(StartInitTaskManager, BackgroundPhaseReturnsBeforeItsTaskRunsAndRunsItOffTheMainThread) {
    StartInitTaskManager manager;
    const auto task = std::make_shared<GatedTask>();
    manager.addTask(task);
    manager.runPrepareAfterStartInitInBackgroundTasks();
    // Certain whatever the timing: even if a worker has already started the task, it cannot get
    // past the closed gate.
    EXPECT_FALSE(task->done);
    task->gate.set_value();
    EXPECT_TRUE(test::waitUntil([&] { return task->done.load(); }));
    EXPECT_FALSE(task->ranOnMain);
}
