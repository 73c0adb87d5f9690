#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

/// Receive quotas (bytes; negative: no limit) of an HTTP download's
/// connections under a budget.
struct HttpSpeedShares {
    std::int64_t focus = 0;  ///< The connection serving the read position.
    std::int64_t other = 0;  ///< Each other connection.
};

/// Splits `budget` over `connections` connections. With a focus connection
/// it gets the whole budget and the others a fifth of it shared, or a
/// trickle that keeps them alive when there is no budget or no other;
/// without one every connection gets an equal share.
HttpSpeedShares SplitHttpSpeed(std::int32_t budget, std::size_t connections, bool hasFocus);

}  // namespace engine
