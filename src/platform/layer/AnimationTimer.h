#pragma once

#include "platform/runloop/Clock.h"

#include <functional>
#include <memory>
#include <vector>

namespace plat {

class RunLoopTimer;

/// The one timer that drives every animation: it ticks 60 times per clock
/// second on the main run loop, in both modes, and only while something
/// animates.
///
/// Thread contract: main thread only.
class AnimationTimer {
public:
    /// Answers true while its animation still runs; called on every tick
    /// until it answers false.
    using Ticker = std::function<bool(Clock::TimePoint now)>;

    static AnimationTimer& shared();

    void add(Ticker ticker);
    bool isRunning() const { return timer_ != nullptr; }
    /// Runs one tick at the clock's now (also what the timer fires).
    void tick();

private:
    std::vector<Ticker> tickers_;
    std::shared_ptr<RunLoopTimer> timer_;
};

}  // namespace plat
