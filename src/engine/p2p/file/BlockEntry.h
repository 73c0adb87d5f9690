#pragma once

#include <cstdint>

namespace plimo_p2p::detail {

/// The bookkeeping of one 1024-byte block of a segment. Times are 32-bit
/// millisecond ticks of `common::GetTickCount`; 0 means unset.
struct BlockEntry {
    static constexpr std::int32_t kReceived = 255;
    /// The most outstanding requests a peer request counts; HTTP runs count
    /// further, up to kReceived - 1.
    static constexpr std::int32_t kPeerRequestBound = 127;

    std::int32_t block = -1;
    /// 0 not requested; 1 to 254 outstanding requests; 255 received.
    std::int32_t state = 0;
    /// The source that delivered a filler block for it; 0 none.
    std::uint64_t fillerSource = 0;
    std::uint32_t requestTime = 0;
    /// Milliseconds after the request time at which the request counts as lost.
    std::int32_t timeout = 0;
    /// Tick of the first peer request.
    std::uint32_t firstRequestTime = 0;
    /// Milliseconds; a cache peer's request is counted here, not in the state.
    std::int32_t cacheTimeout = 0;
};

}  // namespace plimo_p2p::detail
