#pragma once

#include "engine/net/message/TRecvPacket.h"
#include "engine/net/udp/ForwardPolicy.h"
#include "engine/net/udp/FragmentMap.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace communicate::detail {

/// What the UDP channel does with one received datagram: checks its frame,
/// delivers the message inside, answers echo requests, sends forward
/// requests on and puts fragmented messages back together. Knows no
/// sockets, so tests and the fuzz target feed it datagrams directly.
///
/// Thread contract: `SetRecvCallback` and `SetForwardPolicy` come before
/// datagrams do; `Handle` runs on one thread at a time (the listener
/// thread "UDP"), and so does the receive function it calls. The fragment
/// map's readers may be used from any thread.
class UdpReceiver {
public:
    /// Gets every accepted message; it may keep the packet.
    using RecvFunc = void (*)(void* owner, TRecvPacket&& packet);
    /// Sends echo answers and forwarded fragments from the channel's socket.
    using SendFunc =
        std::function<bool(const TInAddr& address, std::int32_t port, const std::uint8_t* data, std::int32_t length)>;

    UdpReceiver();

    void SetRecvCallback(void* owner, RecvFunc recv);
    void SetForwardPolicy(ForwardPolicy policy);

    /// One datagram of at most `kMaxDatagram` bytes from `source`; anything
    /// that is no sound frame is dropped without a word.
    void Handle(std::vector<std::uint8_t> datagram, const TSockAddr& source, const SendFunc& send);

    const FragmentMap& Fragments() const { return fragments_; }

private:
    void OnFragment(TRecvPacket& packet, std::vector<std::uint8_t>& datagram);
    void Forward(std::vector<std::uint8_t>& datagram, const TSockAddr& source, const SendFunc& send) const;
    void Reassemble(TRecvPacket& packet, const FragmentMap::Descriptor& fragment);
    void Deliver(TRecvPacket& packet) const;

    void* owner_ = nullptr;
    RecvFunc recv_ = nullptr;
    ForwardPolicy forwardPolicy_;
    FragmentMap fragments_;
};

}  // namespace communicate::detail
