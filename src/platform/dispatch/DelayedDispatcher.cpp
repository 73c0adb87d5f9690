#include "platform/dispatch/DelayedDispatcher.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/WorkerPool.h"

#include <pthread.h>

namespace plat {

DelayedDispatcher& DelayedDispatcher::shared() {
    static DelayedDispatcher dispatcher;
    return dispatcher;
}

DelayedDispatcher::DelayedDispatcher() {
    // The pool must outlive this dispatcher, which hands it work until it stops.
    WorkerPool::shared();
    Clock::current();
    thread_ = std::thread([this] { run(); });
}

DelayedDispatcher::~DelayedDispatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    clockSubscription_.cancel();
}

void DelayedDispatcher::schedule(Clock::Duration delay, std::shared_ptr<DispatchQueue> queue,
                                 std::function<void()> task) {
    const auto due = Clock::current()->now() + delay;
    {
        std::lock_guard lock(mutex_);
        entries_.push({due, nextSequence_++, std::move(queue), std::move(task)});
    }
    wake_.notify_all();
}

// Called with the lock held.
std::shared_ptr<Clock> DelayedDispatcher::followCurrentClock() {
    auto clock = Clock::current();
    if (clock != clock_) {
        clockSubscription_ = clock->subscribe([this] {
            // Taking the lock orders the wake-up after the waiter's last look.
            { std::lock_guard lock(mutex_); }
            wake_.notify_all();
        });
        clock_ = clock;
    }
    return clock;
}

void DelayedDispatcher::run() {
    pthread_setname_np(pthread_self(), "plat.after");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto clock = followCurrentClock();
        if (!entries_.empty() && entries_.top().due <= clock->now()) {
            Entry entry = entries_.top();
            entries_.pop();
            lock.unlock();
            entry.queue->async(std::move(entry.task));
            lock.lock();
            continue;
        }
        if (entries_.empty() || clock->isManual()) {
            // Nothing is due until a new entry, an advance of a manual clock
            // or a replaced clock, and each of them wakes us.
            wake_.wait(lock);
        } else {
            // A copy: the wait lets others push, which may move the top entry.
            const Clock::TimePoint due = entries_.top().due;
            wake_.wait_until(lock, due);
        }
    }
}

}  // namespace plat
