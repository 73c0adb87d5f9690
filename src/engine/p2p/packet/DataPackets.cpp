/*
 * Builds data requests and parses the block data that answers them, both under one message id. A
 * kind byte after the id selects the layout: 0 and 2 are written here as plain and push requests,
 * while 1 and 3 are accepted as plain and pushed blocks. Either kind of block fills the same index
 * and data fields, and a pushed one also carries a PushResponse with its counters.
 */
#include "engine/p2p/packet/PacketReader.h"
#include "engine/p2p/packet/PacketWriter.h"
#include "engine/p2p/packet/SecondFamilyPackets.h"

#include <array>
#include <memory>

namespace mobilep2p::push {

namespace {

constexpr std::size_t kDataRequestCapacity = 2048;
constexpr std::uint8_t kKindDataRequest = 0;
constexpr std::uint8_t kKindBlockData = 1;
constexpr std::uint8_t kKindPushRequest = 2;
constexpr std::uint8_t kKindPushData = 3;

// Writes the push part in wire order. The counts are cast to one byte without a clamp, unlike in
// PutBlockNumbers: a list of 300 would announce 44 and still write 300 items. The only check on
// the request is the FitsLimits call in BuildDataRequest, which therefore has to come first.
void PutPushRequest(PacketWriter& writer, const PushRequest& request) {
    writer.Put(request.epoch);
    writer.Put(request.firstNewSequence);
    writer.Put(static_cast<std::uint8_t>(request.newRanges.size()));
    for (const PushRequest::Range& range : request.newRanges) {
        writer.Put(range.firstBlock);
        writer.Put(range.count);
    }
    writer.Put(static_cast<std::uint8_t>(request.blocksToAsk.size()));
    for (const std::uint32_t block : request.blocksToAsk) writer.Put(block);
    writer.Put(request.rate);
    writer.Put(request.receiptCount);
    writer.Put(request.acknowledgementStart);
    writer.Put(static_cast<std::uint8_t>(request.acknowledgements.size()));
    for (const PushRequest::Acknowledgement& ack : request.acknowledgements) {
        writer.Put(ack.blockIndex);
        writer.Put(ack.tag);
        writer.Put(ack.ageMs);
    }
    writer.Put(request.droppedStart);
    writer.Put(static_cast<std::uint8_t>(request.droppedReceipts.size()));
    for (const std::uint32_t block : request.droppedReceipts) writer.Put(block);
    writer.Put(request.highestResponseCounter);
}

// Reads the fields after the common head. The block bytes sit between the flag and the counters,
// so the order of the reads must stay as it is.
void ReadPushData(PacketReader& reader, plimo_p2p::detail::TResponseBlockData& block) {
    auto item = std::make_shared<PushResponse>();
    item->pushedBlockIndex = reader.Get<std::int32_t>();
    // The index is kept twice: signed in the item and unsigned in the block, where -1 would become
    // 0xFFFFFFFF.
    block.blockIndex = static_cast<std::uint32_t>(item->pushedBlockIndex);
    item->tag = reader.Get<std::uint16_t>();
    item->flag = reader.Get<std::uint8_t>();
    block.data = reader.GetBlock();
    item->responseCounter = reader.Get<std::uint32_t>();
    item->secondCounter = reader.Get<std::uint32_t>();
    item->receiptsProcessed = reader.Get<std::uint32_t>();
    item->epoch = reader.Get<std::uint16_t>();
    item->acceptedSequence = reader.Get<std::uint16_t>();
    item->peerDelay = reader.Get<std::uint16_t>();
    // The cut mark stays set once a read has failed, so one test after the last field covers them
    // all. A cut message leaves pushItem unset rather than half filled.
    if (!reader.Cut()) block.pushItem = std::move(item);
}

}  // namespace

std::vector<std::uint8_t> BuildDataRequest(std::uint64_t sequence, common::HashBytes hash, std::uint64_t peerId,
                                           std::span<const std::uint32_t> blocks, std::uint64_t echoToken,
                                           std::uint32_t receivedKiB, const std::optional<PushRequest>& pushRequest) {
    // An empty result means the request was refused; the caller has no packet to send.
    if (pushRequest && !pushRequest->FitsLimits()) return {};
    std::array<std::uint8_t, kDataRequestCapacity> memory;
    PacketWriter writer(memory);
    writer.Put(kIdData);
    // Both constants are std::uint8_t, so the conditional stays one byte wide. With two different
    // integer types it would become an int, and Put would write four bytes.
    writer.Put(pushRequest ? kKindPushRequest : kKindDataRequest);
    writer.Put(sequence);
    writer.PutHash(hash);
    writer.Put(peerId);
    // With a push request, `blocks`, `echoToken` and `receivedKiB` are not written at all.
    if (pushRequest) {
        PutPushRequest(writer, *pushRequest);
    } else {
        // At most 255 numbers are written, 1 + 1020 bytes, so a longer list is cut rather than
        // overflowing the buffer.
        writer.PutBlockNumbers(blocks);
        writer.Put(echoToken);
        writer.Put(receivedKiB);
    }
    return writer.Bytes();
}

bool ParseBlockData(const communicate::TMessage& message, plimo_p2p::detail::TResponseBlockData& block) {
    block = {};
    block.from = message.source;
    PacketReader reader(message);
    reader.Get<std::uint16_t>();
    const std::uint8_t kind = reader.Get<std::uint8_t>();
    // Request kinds and unknown ones are refused before any further field is read; `block` then
    // holds only the source.
    if (kind != kKindBlockData && kind != kKindPushData) return false;
    // A one-byte length precedes a stretch that is stepped over unread; 0 skips nothing.
    reader.Skip(reader.Get<std::uint8_t>());
    block.requestSequence = reader.Get<std::uint64_t>();
    reader.GetHash(block.hash);
    block.senderValue = reader.Get<std::uint64_t>();
    if (kind == kKindPushData) {
        ReadPushData(reader, block);
    } else {
        block.blockIndex = reader.Get<std::uint32_t>();
        block.data = reader.GetBlock();
        if (!reader.Cut()) {
            const auto token = reader.Get<std::uint64_t>();
            // A token cut short is no token the peer gave.
            if (!reader.Cut()) block.echoToken = token;
        }
    }
    return !reader.Cut();
}

}  // namespace mobilep2p::push
