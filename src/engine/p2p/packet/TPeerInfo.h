#pragma once

#include "engine/net/address/TInAddr.h"

#include <array>
#include <cstdint>

namespace plimo_p2p::detail {

/// One peer that holds a file, as a resource server listed it.
struct TPeerInfo {
    /// First-family lists carry 32-bit ids; the upper half is 0 there.
    std::uint64_t peerId = 0;
    communicate::TInAddr addr;
    std::uint16_t port = 0;
    /// 255, 0 and 1 are reached directly; any other value through the relay.
    std::uint8_t natType = 0;
    /// Carried by 299 and 600 lists.
    std::uint8_t extra = 0;
    /// Carried by 299 lists with the extended flag.
    std::array<std::uint8_t, 2> extended{};
    /// 1 for the first protocol family, 2 for the second.
    std::uint8_t family = 0;
};

/// True when the peer is contacted through the relay.
inline bool NeedsRelay(std::uint8_t natType) { return natType != 255 && natType != 0 && natType != 1; }

}  // namespace plimo_p2p::detail
