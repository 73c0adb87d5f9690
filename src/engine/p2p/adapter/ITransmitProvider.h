#pragma once

#include "engine/net/address/TInAddr.h"

#include <cstdint>

namespace plimo_p2p::detail {

/// Sends a first-family packet to a peer through the relay.
///
/// Thread contract: called on the manager's worker "Download" only.
class ITransmitProvider {
public:
    virtual ~ITransmitProvider() = default;

    /// True when the packet went out.
    virtual bool Transmit(const communicate::TSockAddr& target, std::uint16_t port, std::uint32_t peerId,
                          const std::uint8_t* data, std::int32_t length) = 0;
};

}  // namespace plimo_p2p::detail
