#pragma once

#include "platform/layer/TimingFunction.h"
#include "platform/layer/Transaction.h"

#include <functional>
#include <memory>

namespace plat {

/// A group of view and window animations made through animators: their
/// duration (0.25 s unless set), timing, and a completion that runs once the
/// last of them ends, or at the next turn of the main loop when none was
/// made. Groups nest; animators use the innermost, or the defaults outside
/// any.
///
/// Thread contract: main thread only.
class AnimationContext {
public:
    static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                  std::function<void()> completion = {});
    /// The innermost group, or a context with the defaults.
    static AnimationContext& current();

    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    const TimingFunction& timingFunction() const { return timing_; }
    void setTimingFunction(const TimingFunction& timing) { timing_ = timing; }
    /// Held by each animation of the group until it ends.
    const std::shared_ptr<Transaction::Completion>& completion() const { return completion_; }

private:
    double duration_ = 0.25;
    TimingFunction timing_ = TimingFunction::systemDefault();
    std::shared_ptr<Transaction::Completion> completion_;
};

}  // namespace plat
