/*
 * Packs the given bytes into a frame on the stack and sends it in one call to the address of
 * `target`, at the separately passed `port`. The result is that of the network's send, or false
 * when the length or data pointer is unusable.
 */
#include "engine/p2p/manager/Transmitter.h"

#include "engine/net/common/ByteBuffer.h"
#include "engine/net/network/Network.h"

#include <array>

namespace plimo_p2p::detail {

namespace {

constexpr std::uint8_t kFrameMark = 110;  // "n"

}  // namespace

bool Transmitter::Transmit(const communicate::TSockAddr& target, std::uint16_t port, std::uint32_t peerId,
                           const std::uint8_t* data, std::int32_t length) {
    // The header takes 1 + 4 + 4 + 2 = 11 bytes, so at most 1379 data bytes fit. Null data is
    // accepted only with length 0.
    if (length < 0 || (length > 0 && !data) || length + kFrameHeader > kMaxFrame) return false;
    // The two extra bytes hold the message id, which kMaxFrame does not count.
    std::array<std::uint8_t, 2 + kMaxFrame> packet{};
    common::ByteBuffer writer;
    writer.InitWriter(packet.data(), static_cast<std::int32_t>(packet.size()), 0);
    const std::uint16_t id = kRelayMessageId;
    const auto counterLow = static_cast<std::uint32_t>(network_->GetAppCounterBase());
    const auto dataLength = static_cast<std::uint16_t>(length);
    writer.Write(&id, sizeof id);
    writer.Write(&kFrameMark, sizeof kFrameMark);
    writer.Write(&peerId, sizeof peerId);
    writer.Write(&counterLow, sizeof counterLow);
    writer.Write(&dataLength, sizeof dataLength);
    if (length > 0) writer.Write(data, length);
    return network_->SendTo(packet.data(), writer.GetPosition(), nullptr, kSendFlags, {target.addr, port});
}

}  // namespace plimo_p2p::detail
