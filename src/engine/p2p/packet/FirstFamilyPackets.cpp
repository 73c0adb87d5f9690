/*
 * Builds the three outgoing messages of the first family and parses its two replies into the same
 * structures the second family uses. File sizes and peer ids are 32 bits wide on the wire here and
 * are widened while parsing. Builders return a copy of what they wrote to a stack buffer; parsers
 * clear their output first, so a reused structure keeps nothing from an earlier message.
 */
#include "engine/p2p/packet/FirstFamilyPackets.h"

#include "engine/net/common/GbkToUtf8.h"
#include "engine/p2p/packet/PacketReader.h"
#include "engine/p2p/packet/PacketWriter.h"

#include <array>

namespace mobilep2p::push {

namespace {

// The larger user is the call-me packet: 39 bytes with a 16-byte hash.
constexpr std::size_t kSmallCapacity = 50;
constexpr std::size_t kDataRequestV1Capacity = 2048;

}  // namespace

std::vector<std::uint8_t> BuildConnectRequestV1(std::uint32_t requesterId, common::HashBytes hash,
                                                std::uint32_t fileSize, std::uint8_t natType) {
    std::array<std::uint8_t, kSmallCapacity> memory;
    PacketWriter writer(memory);
    writer.Put(kIdConnectRequestV1);
    writer.PutHash(hash);
    writer.Put(fileSize);
    writer.Put(requesterId);
    writer.Put(std::uint8_t{0});
    writer.Put(natType);
    return writer.Bytes();
}

// The port takes four bytes here, while BuildCallMe of the second family writes two. The
// requester's id comes before the address and the target's id after the port; swapping them would
// still give a packet of the right size.
std::vector<std::uint8_t> BuildCallMeV1(std::uint32_t requesterId, common::HashBytes hash, std::uint32_t fileSize,
                                        const communicate::TInAddr& publicAddr, std::uint32_t publicPort,
                                        std::uint32_t targetPeerId) {
    std::array<std::uint8_t, kSmallCapacity> memory;
    PacketWriter writer(memory);
    writer.Put(kIdCallMeV1);
    writer.PutHash(hash);
    writer.Put(fileSize);
    writer.Put(requesterId);
    writer.PutIPv4(publicAddr);
    writer.Put(publicPort);
    writer.Put(targetPeerId);
    writer.Put(std::uint8_t{0});
    return writer.Bytes();
}

std::vector<std::uint8_t> BuildDataRequestV1(std::uint32_t requesterId, common::HashBytes hash,
                                             std::span<const std::uint32_t> blocks) {
    std::array<std::uint8_t, kDataRequestV1Capacity> memory;
    PacketWriter writer(memory);
    writer.Put(kIdDataRequestV1);
    writer.PutHash(hash);
    writer.Put(requesterId);
    writer.Put(std::uint8_t{0});
    // A full list takes 1 + 255 * 4 = 1021 bytes, so the capacity is not reached.
    writer.PutBlockNumbers(blocks);
    return writer.Bytes();
}

void ParseConnectReplyV1(const communicate::TMessage& message, plimo_p2p::detail::TResponseSetSumID& reply) {
    reply = {};
    reply.from = message.source;
    reply.relay = message.relay;
    PacketReader reader(message);
    reader.Get<std::uint16_t>();
    reader.GetHash(reply.hash);
    // Read as unsigned, so a size of 3 GiB does not turn negative when widened.
    reply.fileSize = reader.Get<std::uint32_t>();
    // Read as signed and sign-extended to 64 bits: the wire value 0xFFFFFFFE becomes
    // 0xFFFFFFFFFFFFFFFE, not 4294967294.
    reply.peerId = static_cast<std::uint64_t>(std::int64_t{reader.Get<std::int32_t>()});
    reply.firstFamilyByte = reader.Get<std::uint8_t>();
    reply.mode = reader.Get<std::uint8_t>();
    reply.name = GbkToUtf8(reader.GetShortText());
}

bool ParseBlockDataV1(const communicate::TMessage& message, plimo_p2p::detail::TResponseBlockData& block) {
    block = {};
    block.from = message.source;
    PacketReader reader(message);
    reader.Get<std::uint16_t>();
    reader.GetHash(block.hash);
    block.senderValue = reader.Get<std::uint32_t>();
    reader.Get<std::uint8_t>();
    block.blockIndex = reader.Get<std::uint32_t>();
    block.data = reader.GetBlock();
    // Only the length is checked. When this is false, `block` may already hold some fields, with
    // the missing bytes as zero.
    return !reader.Cut();
}

}  // namespace mobilep2p::push
