/*
 * Turns a received datagram into a delivered message, an echo answer or a forwarded fragment.
 * `Handle` picks the path by the first byte, verifies and unscrambles the bytes in place, and
 * moves that same buffer into the packet, with `readPos` marking where the message starts.
 * Fragments either go on to another peer or collect in `fragments_` until their packet id is
 * complete, and only then are they copied into one new payload. The receive function runs inside
 * `Handle`, so the next datagram waits for it.
 */
#include "engine/net/udp/UdpReceiver.h"

#include "engine/net/common/FrameCheck.h"
#include "engine/net/udp/UdpFrame.h"

#include <cstring>

namespace communicate::detail {

namespace {

// Fields sit at odd offsets such as 1, 3 and 5, where reading through a cast pointer could be
// misaligned. The bytes are taken in host order, which matches the frames on little-endian
// machines.
template <class Field>
Field Load(const std::uint8_t* at) {
    Field value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class Field>
void Store(std::uint8_t* at, Field value) {
    std::memcpy(at, &value, sizeof value);
}

// The packet takes the datagram; its message starts at `readPos`.
void TakePayload(TRecvPacket& packet, std::vector<std::uint8_t>& datagram, std::int32_t readPos) {
    packet.readPos = readPos;
    // The size has to be read before the move empties the vector; callers likewise load their head
    // fields first.
    packet.length = static_cast<std::int32_t>(datagram.size()) - readPos;
    packet.payload = std::move(datagram);
}

}  // namespace

UdpReceiver::UdpReceiver() : forwardPolicy_(IsForwardTargetAllowed) {}

void UdpReceiver::SetRecvCallback(void* owner, RecvFunc recv) {
    owner_ = owner;
    recv_ = recv;
}

// An empty policy makes `Forward` refuse every request.
void UdpReceiver::SetForwardPolicy(ForwardPolicy policy) { forwardPolicy_ = std::move(policy); }

void UdpReceiver::Handle(std::vector<std::uint8_t> datagram, const TSockAddr& source, const SendFunc& send) {
    const auto length = static_cast<std::int32_t>(datagram.size());
    // The lower bound makes reading `bytes[0]` valid; the upper one guarantees that the rest of a
    // fragment fits the stack copy in `Forward`.
    if (length <= 0 || length > kMaxDatagram) return;
    std::uint8_t* bytes = datagram.data();
    TRecvPacket packet;
    packet.source = source;
    packet.kind = bytes[0];
    switch (bytes[0]) {
        case kFrameLegacy6:
        case kFrameLegacy90:
            // The comparison must come before the id is stored, because the id overwrites bytes 3
            // and 4, the upper half of the check. A 5-byte datagram thus becomes a 2-byte message
            // holding just the id.
            if (length < 5 || Load<std::uint32_t>(bytes + 1) != common::Crc32(bytes + 5, length - 5)) return;
            // Old peers send the message without its id; the kind implies it.
            Store<std::uint16_t>(bytes + 3, bytes[0] == kFrameLegacy6 ? 6 : 90);
            TakePayload(packet, datagram, 3);
            return Deliver(packet);
        case kFrameProbe:
            if (length < kProbeHead || !common::HashUnscramble(bytes + 8, length - 8, Load<std::uint32_t>(bytes + 4))) {
                return;
            }
            TakePayload(packet, datagram, kProbeHead);
            return Deliver(packet);
        case kFrameCrc16:
            if (length < kCrcFrameHead ||
                Load<std::uint16_t>(bytes + 1) != common::KeyUnscrambleCrc16(bytes + 3, length - 3)) {
                return;
            }
            packet.packetId = Load<std::int64_t>(bytes + 3);
            TakePayload(packet, datagram, kCrcFrameHead);
            return Deliver(packet);
        case kFrameCrc32:
            if (length < kCrcFrameHead ||
                !common::CrcUnscramble(bytes + 5, length - 5, Load<std::uint32_t>(bytes + 1))) {
                return;
            }
            [[fallthrough]];
        case kFrameId:
            // Kind 103 enters here without the length test above; once unscrambled, kind 101 has
            // the same layout, with the id at 5 and the payload at 13.
            if (length < kCrcFrameHead) return;
            packet.packetId = Load<std::int64_t>(bytes + 5);
            TakePayload(packet, datagram, kCrcFrameHead);
            return Deliver(packet);
        case kFrameFragment:
            if (length < 2) return;
            if (bytes[1] & kFragmentForwardRequest) return Forward(datagram, source, send);
            return OnFragment(packet, datagram);
        case kFrameEcho:
            if (length < kEchoLength) return;
            // Clears the last four of the 21 bytes. A longer request is answered with 21 bytes
            // only, so the answer never outgrows it.
            std::memset(bytes + 17, 0, 4);
            send(source.addr, source.port, bytes, kEchoLength);
            return;
        default: return;
    }
}

void UdpReceiver::OnFragment(TRecvPacket& packet, std::vector<std::uint8_t>& datagram) {
    const auto length = static_cast<std::int32_t>(datagram.size());
    std::uint8_t* bytes = datagram.data();
    if (length < kFragmentHead || !common::CrcUnscramble(bytes + 12, length - 12, Load<std::uint32_t>(bytes + 8))) {
        return;
    }
    if (bytes[1] & kFragmentForwarded) {
        // The datagram came from the relay, so its address moves to `relaySource` and the head's
        // address and port name the first sender.
        packet.relaySource = packet.source;
        packet.source = TSockAddr{};
        std::memcpy(packet.source.addr.address.data(), bytes + 2, 4);
        packet.source.port = Load<std::uint16_t>(bytes + 6);
        packet.forwarded = 1;
    }
    packet.packetId = Load<std::int64_t>(bytes + 12);
    FragmentMap::Descriptor fragment;
    // Only 15 bits count: 0x8005 reads as 5.
    fragment.total = Load<std::uint16_t>(bytes + 20) & kMaxFragmentedMessage;
    fragment.index = bytes[22];
    fragment.count = bytes[23];
    TakePayload(packet, datagram, kFragmentHead);
    Reassemble(packet, fragment);
}

void UdpReceiver::Forward(std::vector<std::uint8_t>& datagram, const TSockAddr& source, const SendFunc& send) const {
    const auto length = static_cast<std::int32_t>(datagram.size());
    // The head has room for an IPv4 sender only.
    if (length < kFragmentHead || source.addr.family != kFamilyIPv4) return;
    std::uint8_t* bytes = datagram.data();
    // Only a sound fragment goes on; forwarding changes bytes 1-7 alone, so
    // the check stays valid for the final receiver.
    std::uint8_t body[kMaxDatagram];
    // Unscrambling works in place, so the check runs on a copy and the datagram itself travels on
    // still scrambled.
    std::memcpy(body, bytes + 12, static_cast<std::size_t>(length - 12));
    if (!common::CrcUnscramble(body, length - 12, Load<std::uint32_t>(bytes + 8))) return;
    TInAddr target;
    std::memcpy(target.address.data(), bytes + 2, 4);
    const std::int32_t port = Load<std::uint16_t>(bytes + 6);
    if (!forwardPolicy_ || !forwardPolicy_(target, port)) return;
    // Clearing the bit stops the next peer from forwarding again. Other bits stay as the sender
    // set them: flags 3 become 2, which the receiver treats as forwarded.
    bytes[1] &= static_cast<std::uint8_t>(~kFragmentForwardRequest);
    // This overwrites the target's address, which is why `target` and `port` were loaded earlier.
    std::memcpy(bytes + 2, source.addr.address.data(), 4);
    Store<std::uint16_t>(bytes + 6, static_cast<std::uint16_t>(source.port));
    send(target, port, bytes, length);
}

void UdpReceiver::Reassemble(TRecvPacket& packet, const FragmentMap::Descriptor& fragment) {
    if (packet.length > kMaxReceivedFragmentPayload) return;
    // A count of 0 or 1 means the message is whole and needs no place in the map.
    if (fragment.count < 2) return Deliver(packet);
    const std::int64_t id = packet.packetId;
    if (!fragments_.Add(packet, fragment) || !fragments_.IsComplete(id)) return;
    const std::int32_t length = fragments_.GetLength(id);
    if (length >= 0) {
        // The address fields come from the fragment that completed the set, which need not be the
        // first one.
        TRecvPacket whole;
        whole.packetId = id;
        whole.source = packet.source;
        whole.kind = packet.kind;
        whole.messageKind = packet.messageKind;
        whole.httpStatus = packet.httpStatus;
        whole.linkId = packet.linkId;
        whole.relaySource = packet.relaySource;
        whole.forwarded = packet.forwarded;
        whole.payload.resize(static_cast<std::size_t>(length));
        whole.length = fragments_.CopyTo(id, whole.payload.data(), length);
        Deliver(whole);
    }
    // Also reached when the length is negative, so a completed set that cannot be delivered does
    // not stay in the map.
    fragments_.Remove(id);
}

void UdpReceiver::Deliver(TRecvPacket& packet) const {
    // Without a receive function the message is dropped here, after all checks and reassembly have
    // run.
    if (!recv_) return;
    packet.valid = 1;
    recv_(owner_, std::move(packet));
}

}  // namespace communicate::detail
