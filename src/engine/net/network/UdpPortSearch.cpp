/*
 * Builds the ordered list of ports to try: five neighbours, then a repeatable pseudo-random
 * series.
 */
#include "engine/net/network/UdpPortSearch.h"

namespace communicate::detail {

namespace {

constexpr std::int32_t kNeighbours = 5;
constexpr std::int32_t kDrawn = 100;

}  // namespace

std::vector<std::int32_t> UdpPortCandidates(std::int32_t preferred) {
    const std::int32_t first = preferred == 0 ? kDefaultUdpPort : preferred;
    std::vector<std::int32_t> ports;
    ports.reserve(kNeighbours + kDrawn);
    for (std::int32_t i = 0; i < kNeighbours; ++i) ports.push_back(first + i);
    auto q = static_cast<std::uint32_t>(first + kNeighbours);
    for (std::int32_t i = 0; i < kDrawn; ++i) {
        // From 7000, q starts at 7005: 49070025 mod 59999 is 50842, giving port 51866. Results
        // stay within 1024 to 61022.
        q = (q * q) % 59999u + 1024u;
        ports.push_back(static_cast<std::int32_t>(q));
    }
    return ports;
}

}  // namespace communicate::detail
