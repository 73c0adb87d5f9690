#pragma once

#include "engine/p2p/adapter/ITransmitProvider.h"

namespace communicate {
class Network;
}

namespace plimo_p2p::detail {

/// Wraps a first-family packet into a relay frame ("n", the target peer id,
/// the low half of the counter base, the length, the data) behind message
/// id 305 and sends it to the relay.
///
/// Thread contract: no state of its own; any thread may call.
class Transmitter final : public ITransmitProvider {
public:
    static constexpr std::uint16_t kRelayMessageId = 305;
    static constexpr std::uint32_t kSendFlags = 0x70000002;
    /// The frame after the message id, header included.
    static constexpr std::int32_t kMaxFrame = 1390;
    static constexpr std::int32_t kFrameHeader = 11;

    /// `network` is not owned and outlives the transmitter.
    explicit Transmitter(communicate::Network* network) : network_(network) {}

    bool Transmit(const communicate::TSockAddr& target, std::uint16_t port, std::uint32_t peerId,
                  const std::uint8_t* data, std::int32_t length) override;

private:
    communicate::Network* const network_;
};

}  // namespace plimo_p2p::detail
