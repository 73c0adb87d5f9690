// Datagrams come from anyone on the network. The input is a run of
// datagrams, each a 16-bit little-endian length (taken modulo 2049) and its
// bytes, fed in turn to one receiver so that fragments can meet again.
// Every delivered packet must be valid and read only inside its payload;
// every answer or forwarded datagram must fit one datagram.
#include "engine/net/udp/UdpFrame.h"
#include "engine/net/udp/UdpReceiver.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using communicate::TRecvPacket;
using communicate::detail::kMaxDatagram;

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void CheckPacket(void*, TRecvPacket&& packet) {
    Require(packet.valid == 1);
    Require(packet.readPos >= 0 && packet.length >= 0);
    Require(static_cast<std::size_t>(packet.readPos) + static_cast<std::size_t>(packet.length) <=
            packet.payload.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    communicate::detail::UdpReceiver receiver;
    receiver.SetRecvCallback(nullptr, &CheckPacket);
    const communicate::TSockAddr source{communicate::TInAddr::FromIPv4String("198.51.100.4"), 4000};
    const auto send = [](const communicate::TInAddr&, std::int32_t, const std::uint8_t*, std::int32_t length) {
        Require(length > 0 && length <= kMaxDatagram);
        return true;
    };
    std::size_t at = 0;
    while (size - at >= 2) {
        const std::size_t wanted = static_cast<std::size_t>(data[at] | data[at + 1] << 8) % (kMaxDatagram + 1);
        at += 2;
        const std::size_t n = std::min(wanted, size - at);
        receiver.Handle(std::vector<std::uint8_t>(data + at, data + at + n), source, send);
        at += n;
    }
    return 0;
}
