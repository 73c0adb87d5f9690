#pragma once

#include "platform/runloop/Clock.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace plat {

class DispatchQueue;

/// Holds delayed tasks until their time on the current clock, then queues
/// them. One thread, owned and joined by the process-wide instance.
class DelayedDispatcher {
public:
    static DelayedDispatcher& shared();

    DelayedDispatcher();
    ~DelayedDispatcher();
    DelayedDispatcher(const DelayedDispatcher&) = delete;
    DelayedDispatcher& operator=(const DelayedDispatcher&) = delete;

    /// Thread-safe.
    void schedule(Clock::Duration delay, std::shared_ptr<DispatchQueue> queue, std::function<void()> task);

private:
    struct Entry {
        Clock::TimePoint due;
        std::uint64_t sequence;  // keeps equal deadlines in order
        std::shared_ptr<DispatchQueue> queue;
        std::function<void()> task;
        bool operator>(const Entry& other) const {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };

    void run();
    std::shared_ptr<Clock> followCurrentClock();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> entries_;
    std::uint64_t nextSequence_ = 0;
    bool stopping_ = false;
    std::shared_ptr<Clock> clock_;
    Subscription clockSubscription_;
    std::thread thread_;
};

}  // namespace plat
