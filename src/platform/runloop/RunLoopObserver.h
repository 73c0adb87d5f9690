#pragma once

#include "platform/runloop/RunLoopMode.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

/// Follows chosen activities of a run loop. Observers of one activity run in
/// ascending `order`; a non-repeating observer is invalidated after its first
/// call. The callback runs on the loop's thread and may add or remove
/// observers, itself included.
class RunLoopObserver {
public:
    using Callback = std::function<void(RunLoopObserver&, RunLoopActivity)>;

    RunLoopObserver(std::uint32_t activities, bool repeats, int order, Callback callback)
        : activities_(activities), repeats_(repeats), order_(order), callback_(std::move(callback)) {}

    std::uint32_t activities() const { return activities_; }
    bool repeats() const { return repeats_; }
    int order() const { return order_; }
    void invalidate() { valid_ = false; }
    bool isValid() const { return valid_; }

    /// Called by the run loop.
    void notify(RunLoopActivity activity) {
        if (!valid_) return;
        callback_(*this, activity);
        if (!repeats_) invalidate();
    }

private:
    const std::uint32_t activities_;
    const bool repeats_;
    const int order_;
    const Callback callback_;
    std::atomic<bool> valid_{true};
};

}  // namespace plat
