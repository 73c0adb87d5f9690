#pragma once

#include <cstdint>
#include <functional>

/// Counts the failures of one thing against a limit and paces the next
/// attempt from a failure total that its owner supplies, so several counters
/// of one owner back off together.
///
/// Thread contract: a plain value owned by one user at a time; the total
/// callable runs on the caller's thread inside `NextWait`.
class RetryCounter {
public:
    /// `step` is the unit of the wait, in the owner's time unit. An empty
    /// `total` counts as a total of 0.
    RetryCounter(std::int32_t limit, std::int32_t step, std::function<std::int64_t()> total);

    void Increase();
    std::int32_t GetCount() const;
    /// The count has reached the limit.
    bool IsExhausted() const;
    void Reset();
    /// ((n mod 6) + (n div 6)) × step for the total n: one step more per
    /// failure within each run of six, and each run starts one step higher
    /// than the last.
    std::int64_t NextWait() const;

private:
    std::int32_t limit_;
    std::int32_t count_ = 0;
    std::int32_t step_;
    std::function<std::int64_t()> total_;
};
