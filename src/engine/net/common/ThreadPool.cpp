#include "engine/net/common/ThreadPool.h"

#include "engine/net/common/ThreadWrapper.h"

#include <system_error>

namespace common {

namespace {
constexpr std::int64_t kNsPerMs = 1'000'000;
}  // namespace

template <class Task>
ThreadPool<Task>::ThreadPool(std::int32_t maxThreads, std::string name)
    : maxThreads_(maxThreads < 1 ? 1 : maxThreads), name_(std::move(name)) {
    std::lock_guard lock(mutex_);
    AddThreadIfBelowMax();
}

template <class Task>
ThreadPool<Task>::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    workEvent_.Set();
    timerEvent_.Set();
    JoinAll();
}

template <class Task>
void ThreadPool<Task>::Post(Task task) {
    if (!task) return;
    std::lock_guard lock(mutex_);
    if (runList_.size() + static_cast<std::size_t>(busy_.load()) + 1 > workers_.size()) AddThreadIfBelowMax();
    runList_.push_back({0, false, std::move(task)});
    workEvent_.Set();
}

template <class Task>
void ThreadPool<Task>::PostDelayed(std::int32_t delayMs, Task task) {
    if (!task) return;
    std::lock_guard lock(mutex_);
    StartTimerThread();
    // A multimap inserts after the entries with an equal key, which keeps
    // posting order among equal due times.
    timerList_.emplace(SteadyNowNs() + std::int64_t{delayMs} * kNsPerMs, std::move(task));
    timerEvent_.Set();
}

template <class Task>
void ThreadPool<Task>::PostAt(std::int32_t id, std::int64_t dueNs, Task task) {
    if (!task) return;
    std::lock_guard lock(mutex_);
    StartTimerThread();
    if (queuedIds_.contains(id)) return;
    const auto found = idTimers_.find(id);
    if (found == idTimers_.end()) {
        idTimers_.emplace(id, Timed{dueNs, std::move(task)});
    } else if (found->second.dueNs <= dueNs) {
        return;
    } else {
        found->second = Timed{dueNs, std::move(task)};
    }
    timerEvent_.Set();
}

template <class Task>
void ThreadPool<Task>::PostDelayedWithId(std::int32_t id, std::int32_t delayMs, Task task) {
    PostAt(id, SteadyNowNs() + std::int64_t{delayMs} * kNsPerMs, std::move(task));
}

template <class Task>
std::size_t ThreadPool<Task>::WorkerCount() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

template <class Task>
std::size_t ThreadPool<Task>::QueuedCount() const {
    std::lock_guard lock(mutex_);
    return runList_.size();
}

template <class Task>
void ThreadPool<Task>::AddThreadIfBelowMax() {
    if (stop_ || workers_.size() >= static_cast<std::size_t>(maxThreads_)) return;
    try {
        workers_.emplace_back(&ThreadPool::WorkLoop, this);
    } catch (const std::system_error&) {
        // No worker now; the next post or take tries again.
    }
}

template <class Task>
void ThreadPool<Task>::StartTimerThread() {
    if (stop_ || timerThread_) return;
    try {
        timerThread_.emplace(&ThreadPool::TimerLoop, this);
    } catch (const std::system_error&) {
        // Delayed tasks wait until a later delayed post can start the thread.
    }
}

template <class Task>
void ThreadPool<Task>::WorkLoop() {
    SetCurrentThreadName(name_);
    // Every post, every task taken with more behind it and the stop set the
    // event, so an idle worker sleeps until one of them.
    while (!stop_) {
        RunTasks();
        if (!stop_) workEvent_.WaitUntilSet();
    }
    // A set wakes one waiter; pass the stop on so that every idle worker
    // leaves at once instead of at the end of its idle wait.
    workEvent_.Set();
}

template <class Task>
void ThreadPool<Task>::RunTasks() {
    while (!stop_) {
        std::optional<Task> task = TakeTask();
        if (!task) return;
        (*task)();
        busy_.fetch_sub(1);
    }
}

template <class Task>
std::optional<Task> ThreadPool<Task>::TakeTask() {
    std::lock_guard lock(mutex_);
    if (runList_.empty()) return std::nullopt;
    Entry entry = std::move(runList_.front());
    runList_.pop_front();
    if (entry.keyed) queuedIds_.erase(entry.id);
    // Counted as busy before the lock goes, so that a post in between sees
    // the taken task as demand and grows the pool.
    busy_.fetch_add(1);
    if (!runList_.empty()) {
        if (runList_.size() + static_cast<std::size_t>(busy_.load()) > workers_.size()) AddThreadIfBelowMax();
        workEvent_.Set();
    }
    return std::optional<Task>(std::move(entry.task));
}

template <class Task>
void ThreadPool<Task>::TimerLoop() {
    SetCurrentThreadName(name_ + "Timer");
    // Every delayed post and the stop set the event; with nothing delayed
    // there is no deadline to wake for.
    while (!stop_) {
        if (const std::optional<std::int64_t> due = MoveDueTasks()) {
            timerEvent_.WaitUntil(*due);
        } else {
            timerEvent_.WaitUntilSet();
        }
    }
}

template <class Task>
std::optional<std::int64_t> ThreadPool<Task>::MoveDueTasks() {
    std::lock_guard lock(mutex_);
    const std::int64_t now = SteadyNowNs();
    std::optional<std::int64_t> next;
    std::size_t moved = 0;
    const auto consider = [&next](std::int64_t due) { next = next ? std::min(*next, due) : due; };

    for (auto it = idTimers_.begin(); it != idTimers_.end();) {
        if (it->second.dueNs <= now) {
            runList_.push_back({it->first, true, std::move(it->second.task)});
            queuedIds_.insert(it->first);
            it = idTimers_.erase(it);
            ++moved;
        } else {
            consider(it->second.dueNs);
            ++it;
        }
    }
    while (!timerList_.empty()) {
        const auto front = timerList_.begin();
        if (front->first > now) {
            consider(front->first);
            break;
        }
        runList_.push_back({0, false, std::move(front->second)});
        timerList_.erase(front);
        ++moved;
    }
    if (moved > 0) {
        if (runList_.size() + static_cast<std::size_t>(busy_.load()) > workers_.size()) AddThreadIfBelowMax();
        workEvent_.Set();
    }
    return next;
}

template <class Task>
void ThreadPool<Task>::JoinAll() {
    std::vector<std::thread> workers;
    std::optional<std::thread> timer;
    {
        // With the stop flag set under this lock no thread is added any more.
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
        timer.swap(timerThread_);
    }
    for (auto& worker : workers) worker.join();
    if (timer) timer->join();
}

template class ThreadPool<std::function<void()>>;

}  // namespace common
