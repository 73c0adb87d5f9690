#pragma once

#include "platform/layer/TimingFunction.h"

#include <functional>
#include <memory>

namespace plat {

/// Groups layer changes: whether they animate implicitly, for how long, and
/// what runs when all the animations they started have ended. Transactions
/// nest; settings are read from the innermost one that set them, and outside
/// any the defaults hold (actions on, 0.25 s, the default timing).
///
/// Thread contract: main thread only.
class Transaction {
public:
    struct Completion;

    static void begin();
    /// Ends the innermost transaction; its completion runs once the last
    /// animation it started ends, or at the next turn of the main loop when
    /// none was started.
    static void commit();

    static bool disableActions();
    static void setDisableActions(bool disable);
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static TimingFunction animationTimingFunction();
    static void setAnimationTimingFunction(TimingFunction function);
    static void setCompletionBlock(std::function<void()> block);

    /// The completion that animations started now count towards, if any;
    /// they keep it until they end.
    static std::shared_ptr<Completion> currentCompletion();

    /// Runs `change` in a transaction of its own with actions off, so the
    /// layers it touches take their new values at once.
    template <class Change>
    static void withoutActions(Change&& change) {
        begin();
        setDisableActions(true);
        change();
        commit();
    }
};

/// Runs a transaction's completion block, on the main run loop, when the
/// last holder lets go of it.
struct Transaction::Completion {
    explicit Completion(std::function<void()> block) : block(std::move(block)) {}
    ~Completion();
    std::function<void()> block;
};

}  // namespace plat
