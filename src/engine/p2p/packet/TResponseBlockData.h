#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/p2p/packet/PushResponse.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace plimo_p2p::detail {

/// A block that a peer sent, answering a data request or pushed.
struct TResponseBlockData {
    /// The data request answered; 0 for pushed blocks and the first family.
    std::uint64_t requestSequence = 0;
    std::array<std::uint8_t, 16> hash{};
    /// Every message arrives over UDP, which has no channel handle.
    std::uint64_t connection = 0;
    /// Who sent it, so that the block can be matched to the peer it claims
    /// to come from.
    communicate::TSockAddr from;
    /// The sender's peer id (second family) or its first 32-bit field.
    std::uint64_t senderValue = 0;
    std::uint32_t blockIndex = 0;
    std::vector<std::uint8_t> data;
    /// Returned once in the next data request so that the peer can time it.
    std::uint64_t echoToken = 0;
    /// Push data only, when the whole message was read.
    std::shared_ptr<mobilep2p::push::PushResponse> pushItem;
};

}  // namespace plimo_p2p::detail
