#include "engine/net/common/RetryCounter.h"

#include <utility>

RetryCounter::RetryCounter(std::int32_t limit, std::int32_t step, std::function<std::int64_t()> total)
    : limit_(limit), step_(step), total_(std::move(total)) {}

void RetryCounter::Increase() { ++count_; }

std::int32_t RetryCounter::GetCount() const { return count_; }

bool RetryCounter::IsExhausted() const { return count_ >= limit_; }

void RetryCounter::Reset() { count_ = 0; }

std::int64_t RetryCounter::NextWait() const {
    // Pool tasks let no exception out, so a missing total waits as for none.
    const std::int64_t total = total_ ? total_() : 0;
    const auto runs = static_cast<std::int32_t>(total / 6);
    return (total % 6 + runs) * static_cast<std::int64_t>(step_);
}
