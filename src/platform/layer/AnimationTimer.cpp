/*
 * Drives all added tickers from one repeating timer, which is created with the first ticker and
 * invalidated by the tick that leaves the list empty. add() and tick() share the list and the
 * timer.
 */
#include "platform/layer/AnimationTimer.h"

#include "platform/runloop/RunLoop.h"

namespace plat {

AnimationTimer& AnimationTimer::shared() {
    static AnimationTimer timer;
    return timer;
}

void AnimationTimer::add(Ticker ticker) {
    tickers_.push_back(std::move(ticker));
    if (timer_) return;
    timer_ = RunLoopTimer::create(fromSeconds(1.0 / 60), true, [this](RunLoopTimer&) { tick(); });
    RunLoop::main().addTimer(timer_, RunLoopMode::Default);
    RunLoop::main().addTimer(timer_, RunLoopMode::EventTracking);
}

void AnimationTimer::tick() {
    const auto now = Clock::current()->now();
    // Tickers may add tickers; those join the next tick.
    auto current = std::move(tickers_);
    tickers_.clear();
    std::vector<Ticker> running;
    for (auto& ticker : current) {
        if (ticker(now)) running.push_back(std::move(ticker));
    }
    // Survivors go first, so tickers keep the order they were added in. An add() made during the
    // loop finds timer_ still set and creates no second timer.
    for (auto& added : tickers_) running.push_back(std::move(added));
    tickers_ = std::move(running);
    if (tickers_.empty() && timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

}  // namespace plat
