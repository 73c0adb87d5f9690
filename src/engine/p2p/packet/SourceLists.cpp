/*
 * Turns three layouts of a server's source reply into the same record. Each parser starts the
 * record with NewRecord, reads the header fields in wire order and stops there unless the status
 * announces sources. It then reads one peer at a time and hands it to Add, which keeps the counts
 * in step with the list. The parsers differ in the width of the id, the fields after each address
 * and what ends the list.
 */
#include "engine/p2p/packet/SourceLists.h"

#include "engine/net/common/TickCount.h"
#include "engine/p2p/packet/PacketReader.h"

namespace mobilep2p::push {

namespace {

using plimo_p2p::detail::TPeerInfo;
using plimo_p2p::detail::TResponseSourceInfo;

constexpr std::uint8_t kFirstFamily = 1;
constexpr std::uint8_t kSecondFamily = 2;

TResponseSourceInfo NewRecord(const communicate::TMessage& message, std::uint8_t extended, std::uint8_t family) {
    TResponseSourceInfo info;
    info.receiveTick = common::GetTickCount();
    info.from = message.source;
    info.extended = extended;
    info.family = family;
    return info;
}

// The address, port and NAT type that every list carries after the id.
void ReadPeerAddress(PacketReader& reader, TPeerInfo& peer) {
    peer.addr = reader.GetIPv4();
    peer.port = reader.Get<std::uint16_t>();
    peer.natType = reader.Get<std::uint8_t>();
}

// The peer takes its family from the record, so NewRecord must have set that first. The relay
// count relies on the NAT type, so the address fields must be read before this call.
void Add(TResponseSourceInfo& info, TPeerInfo peer) {
    peer.family = info.family;
    if (plimo_p2p::detail::NeedsRelay(peer.natType)) ++info.relayCount;
    info.sources.push_back(peer);
    info.sourceCount = static_cast<std::uint32_t>(info.sources.size());
}

}  // namespace

TResponseSourceInfo ParseSourceList(const communicate::TMessage& message) {
    TResponseSourceInfo info = NewRecord(message, 0, kFirstFamily);
    PacketReader reader(message);
    reader.Get<std::uint16_t>();
    reader.GetHash(info.hash);
    info.status = reader.Get<std::uint16_t>();
    if (info.status != kStatusSourcesFollow) return info;
    while (!reader.AtEnd()) {
        const auto id = reader.Get<std::int32_t>();
        // A negative id ends the list. The test must precede the cast, which would turn -1 into a
        // huge unsigned id.
        if (id < 0) break;
        TPeerInfo peer;
        peer.peerId = static_cast<std::uint64_t>(id);
        ReadPeerAddress(reader, peer);
        Add(info, peer);
    }
    return info;
}

TResponseSourceInfo ParseSourceListEx(const communicate::TMessage& message) {
    TResponseSourceInfo info = NewRecord(message, 1, kFirstFamily);
    PacketReader reader(message);
    reader.Get<std::uint16_t>();
    const std::uint8_t extendedFlag = reader.Get<std::uint8_t>();
    reader.GetHash(info.hash);
    info.status = reader.Get<std::uint16_t>();
    info.replyValue = reader.Get<std::uint32_t>();
    if (info.status != kStatusSourcesFollow) return info;
    const std::uint16_t announced = reader.Get<std::uint16_t>();
    // The end of the payload is tested only between peers, so a peer cut in the middle is still
    // added. With 3 announced and 2 present, the list holds 2.
    while (info.sources.size() < announced && !reader.AtEnd()) {
        const auto id = reader.Get<std::int32_t>();
        if (id < 0) break;
        TPeerInfo peer;
        peer.peerId = static_cast<std::uint64_t>(id);
        ReadPeerAddress(reader, peer);
        peer.extra = reader.Get<std::uint8_t>();
        if (extendedFlag != 0) {
            peer.extended[0] = reader.Get<std::uint8_t>();
            peer.extended[1] = reader.Get<std::uint8_t>();
        }
        Add(info, peer);
    }
    if (info.sources.size() == announced) {
        reader.Get<std::uint8_t>();
        reader.GetShortText();
    }
    return info;
}

TResponseSourceInfo ParseSourceListV2(const communicate::TMessage& message) {
    TResponseSourceInfo info = NewRecord(message, 0, kSecondFamily);
    PacketReader reader(message);
    reader.Get<std::uint16_t>();
    reader.Get<std::uint8_t>();
    reader.GetHash(info.hash);
    info.status = reader.Get<std::uint16_t>();
    info.replyValue = reader.Get<std::uint32_t>();
    if (info.status != kStatusSourcesFollow) return info;
    const std::uint16_t announced = reader.Get<std::uint16_t>();
    info.sources.reserve(announced);
    // The count alone drives this loop. With 5 announced and 2 present, the last 3 peers have id
    // 0, which is not negative and so does not stop it; their NAT type 0 leaves the relay count
    // alone.
    for (std::uint16_t i = 0; i < announced; ++i) {
        const auto id = reader.Get<std::int64_t>();
        if (id < 0) break;
        TPeerInfo peer;
        peer.peerId = static_cast<std::uint64_t>(id);
        ReadPeerAddress(reader, peer);
        peer.extra = reader.Get<std::uint8_t>();
        Add(info, peer);
    }
    return info;
}

}  // namespace mobilep2p::push
