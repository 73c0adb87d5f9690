/*
 * Serialises source queries into a fixed buffer on the stack and returns the bytes. The two full
 * queries draw on the same SourceQuery but differ in field order and widths. Both write their
 * fields first, then random padding, and pass through Finish, which gives an empty result if the
 * buffer overflowed. Callers of those two must therefore check for an empty packet.
 */
#include "engine/p2p/packet/SourceQueries.h"

#include "engine/p2p/packet/PacketWriter.h"
#include "engine/p2p/packet/Padding.h"

namespace mobilep2p::push {

namespace {

constexpr std::size_t kShortQueryCapacity = 30;
constexpr std::size_t kQueryExCapacity = 1024;
constexpr std::size_t kQueryV2Capacity = 2048;
constexpr std::uint32_t kShortQueryConstant = 1068;
constexpr std::int32_t kPaddingBound = 255;

// A query cut at the capacity would misstate its own fields: send nothing.
std::vector<std::uint8_t> Finish(const PacketWriter& writer) {
    return writer.Overflowed() ? std::vector<std::uint8_t>() : writer.Bytes();
}

}  // namespace

// No text or list goes into this query, so its length does not grow with the caller's strings and
// it skips the overflow check of Finish.
std::vector<std::uint8_t> BuildSourceQuery(common::HashBytes hash, std::uint8_t natType) {
    std::array<std::uint8_t, kShortQueryCapacity> memory;
    PacketWriter writer(memory);
    writer.Put(kIdSourceQuery);
    writer.PutHash(hash);
    writer.Put(kShortQueryConstant);
    writer.Put(natType);
    return writer.Bytes();
}

std::vector<std::uint8_t> BuildSourceQueryEx(const SourceQuery& query) {
    std::array<std::uint8_t, kQueryExCapacity> memory;
    PacketWriter writer(memory);
    // The order of these calls is the order of the fields in the packet, so moving one shifts the
    // others for the server.
    writer.Put(kIdSourceQueryEx);
    writer.Put(std::uint8_t{4});
    // Only the low 16 bits go out here, so 65537 is sent as 1; the second-family query sends all
    // 32.
    writer.Put(static_cast<std::uint16_t>(query.appVersion));
    writer.Put(query.requesterId);
    writer.Put(query.option);
    writer.Put(query.downloadKind);
    writer.Put(query.appShortValue);
    writer.PutLongText(query.appText);
    writer.PutLongText(query.machineId);
    writer.Put(query.appId);
    writer.Put(query.natType);
    writer.PutHash(query.hash);
    writer.PutShortText(query.text1);
    writer.PutShortText(query.text2);
    writer.Put(query.value1);
    writer.Put(query.byte1);
    writer.Put(query.byte2);
    writer.PutShortText(query.text3);
    writer.PutShortText(query.text4);
    writer.Put(std::uint8_t{1});
    writer.PutShortText(query.idText);
    writer.PutShortText(query.text5);
    writer.Put(query.value2);
    writer.PutShortText(query.text6);
    // Padding goes last because it is sized by the room the fields left: with 10 bytes free, the
    // length byte is at most 9 and at most 10 bytes are added.
    WritePadding(writer.Buffer(), kPaddingBound);
    return Finish(writer);
}

std::vector<std::uint8_t> BuildSourceQueryV2(const SourceQuery& query) {
    std::array<std::uint8_t, kQueryV2Capacity> memory;
    PacketWriter writer(memory);
    writer.Put(kIdSourceQueryV2);
    writer.Put(std::uint8_t{1});
    writer.Put(query.appPair[0]);
    writer.Put(query.appPair[1]);
    writer.Put(query.requesterId64);
    writer.Put(query.appId);
    writer.Put(query.appVersion);
    writer.PutBlock(query.appList);
    // This query has one byte for the option, so 258 is sent as 2, while the other full query
    // sends both bytes.
    writer.Put(static_cast<std::uint8_t>(query.option));
    writer.Put(query.downloadKind);
    writer.Put(query.requesterId);
    writer.Put(query.appShortValue);
    writer.PutLongText(query.appText);
    writer.Put(query.natType);
    writer.PutHash(query.hash);
    writer.PutShortText(query.text1);
    writer.PutShortText(query.text2);
    writer.Put(query.value1);
    writer.PutShortText(query.text3);
    writer.PutShortText(query.text4);
    WritePadding(writer.Buffer(), kPaddingBound);
    return Finish(writer);
}

}  // namespace mobilep2p::push
