#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/p2p/packet/TPeerInfo.h"

#include <array>
#include <cstdint>
#include <vector>

namespace plimo_p2p::detail {

/// A resource server's list of the peers that hold a file.
struct TResponseSourceInfo {
    std::array<std::uint8_t, 16> hash{};
    /// `common::GetTickCount` when the record was made.
    std::uint32_t receiveTick = 0;
    /// 144 means a source list follows.
    std::uint16_t status = 0;
    std::uint32_t sourceCount = 0;
    /// Sources that must be reached through the relay.
    std::uint32_t relayCount = 0;
    std::vector<TPeerInfo> sources;
    /// The field after the status of 299 and 600 replies.
    std::uint32_t replyValue = 0;
    communicate::TSockAddr from;
    /// 1 for a 299 reply.
    std::uint8_t extended = 0;
    /// 1 for 257 and 299 replies, 2 for 600 replies.
    std::uint8_t family = 0;
};

}  // namespace plimo_p2p::detail
