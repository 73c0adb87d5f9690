/*
 * Works out per-connection receive quotas by integer division.
 */
#include "engine/download/protocol/HttpSpeedSplit.h"

namespace engine {
namespace {

constexpr std::int64_t kTrickle = 5120;

}  // namespace

HttpSpeedShares SplitHttpSpeed(std::int32_t budget, std::size_t connections, bool hasFocus) {
    const auto count = static_cast<std::uint32_t>(connections);
    if (hasFocus) {
        if (budget <= 0 || count < 2) return {budget, kTrickle};
        // The divisor counts the focus connection too: 100000 over 4 gives it 100000 and each
        // other 20000 / 4 = 5000.
        return {budget, static_cast<std::uint32_t>(budget / 5) / count};
    }
    // A zero or negative budget passes through undivided.
    const std::int64_t each = budget > 0 && count > 0 ? budget / static_cast<std::int64_t>(count) : budget;
    return {each, each};
}

}  // namespace engine
