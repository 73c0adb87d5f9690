/*
 * Builds the connect request and call-me packets of the second family and parses the connect
 * reply. Both builders write a common head, then their own fields, then the extension tags and the
 * token, and return a copy of the bytes written to a stack buffer. The parser reads the reply in
 * wire order into a cleared structure and returns no status, so a cut message shows only as zero
 * or empty fields.
 */
#include "engine/p2p/packet/ExtensionLength.h"
#include "engine/p2p/packet/PacketReader.h"
#include "engine/p2p/packet/PacketWriter.h"
#include "engine/p2p/packet/SecondFamilyPackets.h"

#include <algorithm>
#include <array>

namespace mobilep2p::push {

namespace {

constexpr std::size_t kConnectCapacity = 2048;
// The tag count travels in one byte. A full list takes 1 + 510 bytes, well within
// kConnectCapacity.
constexpr std::size_t kMaxExtensionTags = 255;

// Tags past the 255th are dropped without notice, and the count written is the reduced one, so the
// token after the list is still found at the right place.
void PutExtensionTags(PacketWriter& writer, std::span<const std::uint16_t> tags) {
    const std::size_t count = std::min(tags.size(), kMaxExtensionTags);
    writer.Put(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) writer.Put(tags[i]);
}

// Both packets must start with these fields in this order; a change here alters the two of them
// together.
void PutConnectHead(PacketWriter& writer, std::uint16_t id, std::uint64_t sequence, common::HashBytes hash,
                    std::uint64_t fileSize, std::uint64_t peerId) {
    writer.Put(id);
    writer.Put(std::uint8_t{0});
    writer.Put(sequence);
    writer.PutHash(hash);
    writer.Put(fileSize);
    writer.Put(peerId);
}

plimo_p2p::detail::TExtensionData ReadExtension(PacketReader& reader) {
    plimo_p2p::detail::TExtensionData extension;
    extension.tag = reader.Get<std::uint16_t>();
    // A reply may end right after a tag; the extension then keeps empty data and no length is
    // read, so the packet is not marked as cut.
    if (reader.Cut() || reader.AtEnd()) return extension;
    // A malformed length moves the reader to the end with its error flag set, so the extensions
    // after it can no longer be read.
    if (const std::optional<std::uint32_t> length = ReadExtensionLength(reader.Buffer())) {
        // The length has at most 31 bits, so the cast cannot turn it negative.
        extension.data = reader.Buffer().ReadBlob(static_cast<std::int32_t>(*length));
    }
    return extension;
}

}  // namespace

std::vector<std::uint8_t> BuildConnectRequest(std::uint64_t sequence, common::HashBytes hash, std::uint64_t fileSize,
                                              std::uint64_t peerId, std::uint8_t natType,
                                              std::span<const std::uint16_t> extensionTags, std::uint64_t token) {
    std::array<std::uint8_t, kConnectCapacity> memory;
    PacketWriter writer(memory);
    PutConnectHead(writer, kIdConnectRequest, sequence, hash, fileSize, peerId);
    writer.Put(natType);
    PutExtensionTags(writer, extensionTags);
    writer.Put(token);
    return writer.Bytes();
}

std::vector<std::uint8_t> BuildCallMe(std::uint64_t sequence, common::HashBytes hash, std::uint64_t fileSize,
                                      std::uint64_t peerId, const communicate::TInAddr& publicAddr,
                                      std::uint16_t publicPort, std::uint8_t natType,
                                      std::span<const std::uint16_t> extensionTags, std::uint64_t token) {
    std::array<std::uint8_t, kConnectCapacity> memory;
    PacketWriter writer(memory);
    PutConnectHead(writer, kIdCallMe, sequence, hash, fileSize, peerId);
    writer.PutIPv4(publicAddr);
    writer.Put(publicPort);
    writer.Put(natType);
    PutExtensionTags(writer, extensionTags);
    writer.Put(token);
    return writer.Bytes();
}

void ParseConnectReply(const communicate::TMessage& message, plimo_p2p::detail::TResponseSetSumID& reply) {
    reply = {};
    reply.from = message.source;
    reply.relay = message.relay;
    PacketReader reader(message);
    // The id and the byte after it are read only to step over them.
    reader.Get<std::uint16_t>();
    reader.Get<std::uint8_t>();
    reply.sequence = reader.Get<std::uint64_t>();
    reader.GetHash(reply.hash);
    reply.fileSize = reader.Get<std::int64_t>();
    reply.peerId = reader.Get<std::uint64_t>();
    reply.mode = reader.Get<std::uint8_t>();
    reply.name = reader.GetShortText();
    const std::uint8_t count = reader.Get<std::uint8_t>();
    reply.extensions.reserve(count);
    // The loop runs `count` times even when the bytes run out: with a count of 3 and bytes for one
    // extension, the other two are added with tag 0 and no data.
    for (std::uint8_t i = 0; i < count; ++i) reply.extensions.push_back(ReadExtension(reader));
}

}  // namespace mobilep2p::push
