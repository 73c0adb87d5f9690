#include "platform/runloop/Clock.h"

#include <atomic>
#include <vector>

namespace plat {
namespace {

std::mutex& currentClockMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Clock>& currentClock() {
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

// Written under the current clock's mutex.
std::atomic<bool> systemClockInUse{true};

}  // namespace

Subscription Clock::subscribe(std::function<void()> onAdvance) {
    std::lock_guard lock(subscribersMutex_);
    const int id = nextSubscriber_++;
    subscribers_.emplace(id, std::move(onAdvance));
    return Subscription([this, id] {
        std::lock_guard lock(subscribersMutex_);
        subscribers_.erase(id);
    });
}

void Clock::notifyAdvanced() {
    std::vector<std::function<void()>> snapshot;
    {
        std::lock_guard lock(subscribersMutex_);
        for (const auto& [id, fn] : subscribers_) snapshot.push_back(fn);
    }
    for (const auto& fn : snapshot) fn();
}

std::shared_ptr<Clock> Clock::current() {
    std::lock_guard lock(currentClockMutex());
    return currentClock();
}

Clock::TimePoint Clock::currentNow() {
    // A reader that saw the system clock just before another was installed
    // reads it once more, as it would through a pointer taken just before.
    if (systemClockInUse.load(std::memory_order_acquire)) return std::chrono::steady_clock::now();
    return current()->now();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    std::shared_ptr<Clock> replaced = clock ? std::move(clock) : std::make_shared<SystemClock>();
    {
        std::lock_guard lock(currentClockMutex());
        currentClock().swap(replaced);
        systemClockInUse.store(dynamic_cast<const SystemClock*>(currentClock().get()) != nullptr,
                               std::memory_order_release);
    }
    // Outside the lock: a follower asks for the current clock from its
    // subscriber's waker, under a lock of its own.
    replaced->notifyAdvanced();
}

std::chrono::system_clock::time_point wallClockNow() { return Clock::current()->wallNow(); }

std::int64_t wallClockSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(wallClockNow().time_since_epoch()).count();
}

double wallClockSecondsWithFraction() {
    return std::chrono::duration<double>(wallClockNow().time_since_epoch()).count();
}

ManualClock::ManualClock()
    : start_(std::chrono::steady_clock::now()), wallStart_(std::chrono::system_clock::now()), now_(start_) {}

std::chrono::system_clock::time_point ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - start_);
}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::advance(Duration by) {
    {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    notifyAdvanced();
}

}  // namespace plat
