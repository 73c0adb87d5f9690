/*
 * Creates the start-up tasks by name, files each under the phases it implements, and runs a phase
 * in order on the calling thread, on a global queue, or one task per run loop wait. Tasks have to
 * be added before their phase is run, since a run takes only those already in its list.
 */
#include "shell/StartInitTaskManager.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/runloop/RunLoop.h"

#include <deque>

void StartInitTaskManager::config(const StartInitTaskClasses& classes) {
    // The order of the names becomes the order within each phase, so ZQConfigTask runs before
    // ZQStatusBarTask when launching finishes.
    for (const auto name : kTaskClassNames) {
        if (auto task = classes.create(name)) addTask(std::move(task));
    }
}

void StartInitTaskManager::addTask(TaskRef task) {
    if (!task) return;
    const auto phases = task->implementedPhases();
    for (std::size_t phase = 0; phase < kStartInitPhaseCount; ++phase) {
        if (phases[phase]) phaseTasks_[phase].push_back(task);
    }
    // Moved last, because the loop above still copies the pointer.
    runTasks_.push_back(std::move(task));
}

void StartInitTaskManager::runHere(StartInitPhase phase) {
    // A task added while the phase runs is not part of this run.
    const TaskList snapshot = tasks(phase);
    for (const auto& task : snapshot) task->run(phase);
}

void StartInitTaskManager::runInBackground(StartInitPhase phase, plat::DispatchPriority priority) {
    const auto queue = plat::DispatchQueue::global(priority);
    // The block owns a reference to its task and does not touch the manager's lists from the other
    // thread.
    for (const auto& task : tasks(phase)) queue->async([task, phase] { task->run(phase); });
}

void StartInitTaskManager::runBeforeStartInitInBackgroundTasks() {
    runInBackground(StartInitPhase::BeforeStartInBackground, plat::DispatchPriority::Default);
}

void StartInitTaskManager::runPrepareAfterStartInitInBackgroundTasks() {
    runInBackground(StartInitPhase::PrepareAfterStartInBackground, plat::DispatchPriority::Default);
}

void StartInitTaskManager::runAfterStartInitInBackgroundTasks() {
    runInBackground(StartInitPhase::AfterStartInBackground, plat::DispatchPriority::Background);
}

void StartInitTaskManager::runAfterStartInitWhenBeforeWaitingTasks() {
    const auto& list = tasks(StartInitPhase::AfterStartWhenBeforeWaiting);
    auto pending = std::make_shared<std::deque<TaskRef>>(list.begin(), list.end());
    auto observer = std::make_shared<plat::RunLoopObserver>(
        plat::kRunLoopBeforeWaiting, true, 0, [pending](plat::RunLoopObserver& self, plat::RunLoopActivity) {
            // With three tasks, three waits run one each and the third also ends the observer; an
            // empty list ends it at the first wait.
            if (!pending->empty()) {
                const auto task = std::move(pending->front());
                pending->pop_front();
                task->run(StartInitPhase::AfterStartWhenBeforeWaiting);
            }
            // The run loop drops an invalidated observer after this round.
            if (pending->empty()) self.invalidate();
        });
    plat::RunLoop::current().addObserver(observer, plat::RunLoopMode::Default);
}
