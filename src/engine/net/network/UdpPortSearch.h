#pragma once

#include <cstdint>
#include <vector>

namespace communicate::detail {

/// The port used when none is preferred.
inline constexpr std::int32_t kDefaultUdpPort = 7000;

/// The ports tried in turn for the UDP channel: p (the preferred port, or
/// 7000 for 0) to p + 4, then 100 ports drawn from q = p + 5 as
/// q <- (q * q mod 2^32) mod 59999 + 1024, which scatters them over the
/// range above the reserved ports.
std::vector<std::int32_t> UdpPortCandidates(std::int32_t preferred);

}  // namespace communicate::detail
