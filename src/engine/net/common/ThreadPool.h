#pragma once

#include "engine/net/common/Event.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace common {

/// Worker threads that grow on demand up to a maximum and run queued tasks
/// first in, first out, with one timer thread (made on the first delayed post)
/// for delayed tasks and for delayed tasks keyed by an id. A keyed task runs
/// at most once per posting cycle: until a worker takes it, later posts with
/// the same id merge into it (the earlier due time wins).
///
/// Thread contract: `Post`, `PostDelayed`, `PostAt` and `PostDelayedWithId`
/// may be called from any thread, tasks included (they run without the pool's
/// lock). The pool is destroyed by its owner, never from one of its tasks;
/// destruction drops every queued task unrun and waits for running ones.
/// Tasks must not throw; they report failures as values. Empty tasks are
/// dropped at posting.
///
/// Lock order: the pool mutex may be held while an event's mutex is taken,
/// never the reverse.
template <class Task>
class ThreadPool {
public:
    /// A maximum below 1 becomes 1. One worker starts at once. The workers
    /// are named `name`, the timer thread `name` with "Timer" added (cut to
    /// the 15 characters Linux allows).
    explicit ThreadPool(std::int32_t maxThreads, std::string name = "ThreadPool");
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    /// Runs the task as soon as a worker is free.
    void Post(Task task);
    /// Runs the task once, `delayMs` milliseconds from now. Tasks with equal
    /// due times run in posting order.
    void PostDelayed(std::int32_t delayMs, Task task);
    /// Runs the task at `dueNs` (steady clock, nanoseconds; see `SteadyNowNs`)
    /// unless a task with this id is pending: one waiting in the run list
    /// wins; one waiting for its time keeps the earlier of both due times
    /// with its task.
    void PostAt(std::int32_t id, std::int64_t dueNs, Task task);
    /// `PostAt` with the due time now + `delayMs`.
    void PostDelayedWithId(std::int32_t id, std::int32_t delayMs, Task task);

    /// The workers started so far (diagnostics and tests).
    std::size_t WorkerCount() const;
    /// Tasks due and waiting for a worker (diagnostics and tests).
    std::size_t QueuedCount() const;

private:
    struct Entry {
        std::int32_t id;
        bool keyed;  // came through PostAt: its id is in the queued-id set
        Task task;
    };
    struct Timed {
        std::int64_t dueNs;
        Task task;
    };

    // All of these are called with the pool mutex held.
    void AddThreadIfBelowMax();
    void StartTimerThread();

    void WorkLoop();
    void RunTasks();
    std::optional<Task> TakeTask();
    void TimerLoop();
    /// The next due time, none when no delayed task waits.
    std::optional<std::int64_t> MoveDueTasks();
    void JoinAll();

    const std::int32_t maxThreads_;
    const std::string name_;
    std::atomic<std::int64_t> busy_{0};  // tasks taken and not yet finished
    std::vector<std::thread> workers_;
    Event workEvent_{1000};
    std::optional<std::thread> timerThread_;
    Event timerEvent_{50};
    mutable std::mutex mutex_;
    std::deque<Entry> runList_;
    std::multimap<std::int64_t, Task> timerList_;
    std::set<std::int32_t> queuedIds_;
    std::map<std::int32_t, Timed> idTimers_;
    std::atomic<bool> stop_{false};
};

extern template class ThreadPool<std::function<void()>>;

}  // namespace common
