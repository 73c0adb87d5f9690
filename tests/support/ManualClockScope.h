#pragma once

#include "platform/runloop/Clock.h"

#include <memory>

namespace test {

/// Installs a manual clock for the scope of a test, then the system clock again.
class ManualClockScope {
public:
    ManualClockScope() : clock_(std::make_shared<plat::ManualClock>()) { plat::Clock::setCurrent(clock_); }
    ~ManualClockScope() { plat::Clock::setCurrent(nullptr); }
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;

    void advance(double seconds) { clock_->advance(plat::fromSeconds(seconds)); }
    plat::ManualClock& clock() { return *clock_; }

private:
    std::shared_ptr<plat::ManualClock> clock_;
};

}  // namespace test
