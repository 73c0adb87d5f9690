#include "platform/dispatch/DispatchQueue.h"

#include "platform/dispatch/DelayedDispatcher.h"
#include "platform/dispatch/InlineTask.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/runloop/RunLoop.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <latch>

namespace plat {
namespace {

thread_local DispatchQueue* tCurrentQueue = nullptr;

// Marks the calling thread as running a task of `queue` for its scope.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(DispatchQueue* queue) : previous_(std::exchange(tCurrentQueue, queue)) {}
    ~CurrentQueueScope() { tCurrentQueue = previous_; }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    DispatchQueue* previous_;
};

// Whether the main queue still takes tasks, and the waits of `sync` callers
// on it. Never destroyed: a worker may still wait on it during exit.
struct MainQueueState {
    std::atomic<bool> closed{false};
    std::mutex mutex;
    std::condition_variable changed;
};

MainQueueState& mainQueueState() {
    static MainQueueState* const state = new MainQueueState;
    return *state;
}

// The course of one `sync` call's task on the main queue; guarded by the
// state's mutex.
enum class MainSyncStage { Queued, Running, Done, Dropped };

const char* globalLabel(DispatchPriority priority) {
    switch (priority) {
        case DispatchPriority::High: return "global.high";
        case DispatchPriority::Default: return "global.default";
        case DispatchPriority::Low: return "global.low";
        case DispatchPriority::Background: return "global.background";
    }
    return "global";
}

}  // namespace

DispatchQueue::DispatchQueue(Kind kind, std::string label, DispatchPriority priority, bool barriersAllowed)
    : kind_(kind), label_(std::move(label)), priority_(priority), barriersAllowed_(barriersAllowed) {}

// The shared queues are never destroyed, like the main run loop: a job that
// a worker still runs while the process exits (the pool lets its workers go
// then) may post to them after the statics are gone.
std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static const auto* const queue = new std::shared_ptr<DispatchQueue>(
        std::make_shared<DispatchQueue>(Kind::Main, "main", DispatchPriority::High, false));
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(DispatchPriority priority) {
    static const auto* const queues = [] {
        auto* all = new std::array<std::shared_ptr<DispatchQueue>, kDispatchPriorityCount>;
        for (std::size_t i = 0; i < all->size(); ++i) {
            const auto p = static_cast<DispatchPriority>(i);
            (*all)[i] = std::make_shared<DispatchQueue>(Kind::Concurrent, globalLabel(p), p, false);
        }
        return all;
    }();
    return (*queues)[static_cast<std::size_t>(priority)];
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label, DispatchPriority priority) {
    return std::make_shared<DispatchQueue>(Kind::Serial, std::move(label), priority, false);
}

std::shared_ptr<DispatchQueue> DispatchQueue::concurrent(std::string label, DispatchPriority priority) {
    return std::make_shared<DispatchQueue>(Kind::Concurrent, std::move(label), priority, true);
}

std::shared_ptr<DispatchQueue> DispatchQueue::current() {
    return tCurrentQueue ? tCurrentQueue->shared_from_this() : nullptr;
}

void DispatchQueue::async(Task task) { enqueue(std::move(task), false); }

void DispatchQueue::barrierAsync(Task task) { enqueue(std::move(task), barriersAllowed_); }

void DispatchQueue::sync(const Task& task) { syncEnqueue(task, false); }

void DispatchQueue::barrierSync(const Task& task) { syncEnqueue(task, barriersAllowed_); }

void DispatchQueue::after(Clock::Duration delay, Task task) {
    DelayedDispatcher::shared().schedule(delay, shared_from_this(), std::move(task));
}

void DispatchQueue::closeMain() {
    auto& state = mainQueueState();
    {
        std::lock_guard lock(state.mutex);
        state.closed = true;
    }
    state.changed.notify_all();
}

void DispatchQueue::syncEnqueue(const Task& task, bool barrier) {
    const bool ownThread = kind_ == Kind::Main ? RunLoop::isMainThread() : tCurrentQueue == this;
    if (ownThread && kind_ != Kind::Concurrent) {
        task();
        return;
    }
    if (kind_ == Kind::Main) {
        syncOnMain(task);
        return;
    }
    if (tryRunInline(task, barrier)) return;
    std::latch done(1);
    enqueue(
        [&task, &done] {
            task();
            done.count_down();
        },
        barrier);
    done.wait();
}

// Unlike other queues, the main queue can stop for good with the caller's
// task still waiting; the caller is then let go and the task never runs.
void DispatchQueue::syncOnMain(const Task& task) {
    auto& state = mainQueueState();
    if (state.closed) return;
    const auto stage = std::make_shared<MainSyncStage>(MainSyncStage::Queued);
    RunLoop::main().perform([this, &task, stage] {
        auto& state = mainQueueState();
        {
            std::lock_guard lock(state.mutex);
            if (*stage != MainSyncStage::Queued) return;
            *stage = MainSyncStage::Running;
        }
        {
            CurrentQueueScope scope(this);
            task();
        }
        {
            std::lock_guard lock(state.mutex);
            *stage = MainSyncStage::Done;
        }
        state.changed.notify_all();
    });
    std::unique_lock lock(state.mutex);
    state.changed.wait(
        lock, [&] { return *stage == MainSyncStage::Done || (state.closed && *stage == MainSyncStage::Queued); });
    if (*stage == MainSyncStage::Queued) *stage = MainSyncStage::Dropped;
}

// A waiting caller may as well run the task itself when the queue would
// start it at once anyway; that spares two thread hand-offs.
bool DispatchQueue::tryRunInline(const Task& task, bool barrier) {
    {
        std::lock_guard lock(mutex_);
        const bool free = items_.empty() && !barrierRunning_ &&
                          (kind_ == Kind::Concurrent ? (!barrier || running_ == 0) : running_ == 0);
        if (!free) return false;
        ++running_;
        if (barrier) barrierRunning_ = true;
    }
    runItem(task, barrier);
    return true;
}

void DispatchQueue::enqueue(Task task, bool barrier) {
    if (!task) return;
    if (kind_ == Kind::Main) {
        if (mainQueueState().closed) return;
        RunLoop::main().perform([this, task = std::move(task)] {
            if (mainQueueState().closed) return;
            CurrentQueueScope scope(this);
            task();
        });
        return;
    }
    {
        std::lock_guard lock(mutex_);
        items_.push_back({std::move(task), barrier});
    }
    pump();
}

// Starts whatever the queue's rules allow to start now.
void DispatchQueue::pump() {
    auto self = shared_from_this();
    std::lock_guard lock(mutex_);
    if (kind_ == Kind::Serial) {
        if (running_ == 0 && !items_.empty()) {
            running_ = 1;
            auto drain = [self] { self->drainSerial(); };
            static_assert(InlineTask::keepsInline<decltype(drain)>, "a serial queue's drain would allocate");
            WorkerPool::shared().submit(priority_, std::move(drain));
        }
        return;
    }
    while (!items_.empty() && !barrierRunning_) {
        if (items_.front().barrier) {
            if (running_ > 0) return;
            barrierRunning_ = true;
        }
        Item item = std::move(items_.front());
        items_.pop_front();
        ++running_;
        auto start = [self, task = std::move(item.task), barrier = item.barrier] { self->runItem(task, barrier); };
        static_assert(InlineTask::keepsInline<decltype(start)>, "a started task would allocate");
        WorkerPool::shared().submit(priority_, std::move(start));
    }
}

void DispatchQueue::runItem(const Task& task, bool barrier) {
    {
        CurrentQueueScope scope(this);
        task();
    }
    {
        std::lock_guard lock(mutex_);
        --running_;
        if (barrier) barrierRunning_ = false;
    }
    pump();
}

// Runs a serial queue's tasks one after another on one worker until it is empty.
void DispatchQueue::drainSerial() {
    CurrentQueueScope scope(this);
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (items_.empty()) {
                running_ = 0;
                return;
            }
            task = std::move(items_.front().task);
            items_.pop_front();
        }
        task();
    }
}

}  // namespace plat
