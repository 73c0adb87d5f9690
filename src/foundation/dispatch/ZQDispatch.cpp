/*
 * Runs block objects on the main or a global queue, at once, after a delay, or when the main run
 * loop reaches a certain point. Idle and conditional tasks wait in lists; an observer on the main
 * loop looks at the head of a list and hands a ready task to its target queue. Conditional tasks
 * enter their lists by way of a global queue, idle tasks directly. The observer's checks run
 * synchronously on one serial queue, whereas adding a task relies on the list's own lock. The
 * named queues are made on first request and then shared.
 */
#include "foundation/dispatch/ZQDispatch.h"

#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace {

using plat::DispatchQueue;

// Rejects a null reference as well as an object whose std::function is empty, so the lists hold
// runnable tasks alone.
bool runnable(const ZQBlockObjRef& task) { return task && task->block(); }

// Runs the head's task on `target` when its condition holds.
void startPreparedHead(ZQQueue<ZQDispatch::ConditionalTask>& list, const std::shared_ptr<DispatchQueue>& target) {
    // head is a copy of the shared pointer, so the tuple outlives its removal from the list, and
    // the list's lock is not held while the condition runs.
    const auto head = list.dequeueNotRemove();
    if (!head || !(*head)->another || !(*head)->another()) return;
    // Removal comes before the hand-over, so the next check cannot start the same entry again.
    list.removeObj(*head);
    target->async([task = (*head)->one] { task->run(); });
}

void addPrepared(ZQQueue<ZQDispatch::ConditionalTask>& list, const ZQBlockObjRef& task,
                 ZQDispatch::Condition condition) {
    if (!runnable(task)) return;
    // The list is captured by reference, which holds because the callers pass members of the
    // never-destroyed shared instance. The append happens later on a global queue, so the order of
    // calls does not fix the order in the list.
    DispatchQueue::global()->async([&list, tuple = ZQTuple<ZQBlockObjRef, ZQDispatch::Condition>::tuple(
                                               task, std::move(condition))] { list.enqueue(tuple); });
}

std::shared_ptr<DispatchQueue> namedQueue(const char* label, bool concurrent) {
    return concurrent ? DispatchQueue::concurrent(label) : DispatchQueue::serial(label);
}

}  // namespace

ZQDispatch& ZQDispatch::shared() {
    // Never destroyed: its observer stays on the main loop for the whole run.
    static ZQDispatch* const instance = new ZQDispatch();
    return *instance;
}

ZQDispatch::ZQDispatch() {
    // Both steps run in one main-queue block, and queue_ is set first because the observer's
    // callbacks use it without a null check.
    DispatchQueue::main()->async([this] {
        queue_ = DispatchQueue::serial("ZQDispatch");
        observer();
    });
}

void ZQDispatch::observer() {
    observer_ = std::make_shared<plat::RunLoopObserver>(plat::kRunLoopAllActivities, true, 0,
                                                        [this](plat::RunLoopObserver&, plat::RunLoopActivity activity) {
                                                            if (activity == plat::kRunLoopBeforeSources)
                                                                beforeSources();
                                                            else if (activity == plat::kRunLoopBeforeWaiting)
                                                                beforeSleep();
                                                        });
    plat::RunLoop::main().addObserver(observer_, plat::RunLoopMode::Default);
}

void ZQDispatch::beforeSources() {
    // The main thread waits until both heads have been checked. At most one task from each list is
    // started per pass.
    queue_->sync([this] {
        startPreparedHead(mainThreadblockAndObj_, DispatchQueue::main());
        startPreparedHead(backgroundblockAndObj_, DispatchQueue::global());
    });
}

void ZQDispatch::beforeSleep() {
    // Posted through a queue so that the observers' handlers do not run inside the main loop's
    // callback.
    getBackgroundNotificationQueue()->async(
        [] { plat::NotificationCenter::defaultCenter().post(kZQDispatchNotificationRunloopSleeping); });
    queue_->sync([this] {
        // dequeue drops every copy of the head, so a task queued twice before this pass runs once:
        // A, A, B starts A now and leaves B for the next wait.
        if (const auto task = tasks_.dequeue()) DispatchQueue::main()->async([task = *task] { task->run(); });
        startPreparedHead(mainWhenIdleThreadblockAndObj_, DispatchQueue::main());
    });
}

void ZQDispatch::main(const ZQBlockObjRef& task) {
    if (runnable(task)) DispatchQueue::main()->async([task] { task->run(); });
}

void ZQDispatch::background(const ZQBlockObjRef& task) {
    if (runnable(task)) DispatchQueue::global()->async([task] { task->run(); });
}

void ZQDispatch::main(const ZQBlockObjRef& task, double delaySeconds) {
    if (runnable(task)) DispatchQueue::main()->after(plat::fromSeconds(delaySeconds), [task] { task->run(); });
}

void ZQDispatch::background(const ZQBlockObjRef& task, double delaySeconds) {
    if (runnable(task)) DispatchQueue::global()->after(plat::fromSeconds(delaySeconds), [task] { task->run(); });
}

void ZQDispatch::mainWhenIdle(const ZQBlockObjRef& task) {
    // The list exists before the observer is installed, so a task queued early simply waits in it.
    if (runnable(task)) shared().tasks_.enqueue(task);
}

void ZQDispatch::mainWhenPrepared(const ZQBlockObjRef& task, Condition condition) {
    addPrepared(shared().mainThreadblockAndObj_, task, std::move(condition));
}

void ZQDispatch::backgroundWhenPrepared(const ZQBlockObjRef& task, Condition condition) {
    addPrepared(shared().backgroundblockAndObj_, task, std::move(condition));
}

void ZQDispatch::mainWhenIdleWhenPrepared(const ZQBlockObjRef& task, Condition condition) {
    addPrepared(shared().mainWhenIdleThreadblockAndObj_, task, std::move(condition));
}

std::shared_ptr<DispatchQueue> ZQDispatch::getDBBackgroundQueue() {
    // C++ initialises a local static once even when several threads arrive together, so callers
    // share one queue; the getters below rely on this too.
    static const auto queue = namedQueue("kKeyOfBackgroundQueue", false);
    return queue;
}

std::shared_ptr<DispatchQueue> ZQDispatch::getAudioPlayerQueue() {
    static const auto queue = namedQueue("kKeyOfAudioPlayerQueue", true);
    return queue;
}

std::shared_ptr<DispatchQueue> ZQDispatch::getNetworkQueue() {
    static const auto queue = namedQueue("kKeyOfNetworkQueue", true);
    return queue;
}

std::shared_ptr<DispatchQueue> ZQDispatch::getPlayWithPlimoQueue() {
    static const auto queue = namedQueue("kKeyOfPlayWithPlimoQueue", false);
    return queue;
}

std::shared_ptr<DispatchQueue> ZQDispatch::getBackgroundNotificationQueue() {
    static const auto queue = namedQueue("kKeyOfBackgroundNotifiQueue", true);
    return queue;
}

std::shared_ptr<DispatchQueue> ZQDispatch::getUploadQueue() {
    static const auto queue = namedQueue("kKeyOfUploadQueue", true);
    return queue;
}
