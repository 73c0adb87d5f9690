/*
 * Turns the client's binary requests into structs and builds the binary replies that the test
 * servers and peers send back. A reader first compares the message id, then walks one WireReader
 * through the fields in wire order and hands its result to Unless, which drops it if the message
 * was cut. A builder chains its writes on a WireWriter in the order the receiver expects and
 * returns the bytes. Nothing is kept between calls, so the order of reads and writes is the whole
 * format.
 */
#include "harness/Messages.h"

#include "engine/net/address/TInAddr.h"

namespace test::p2p {

namespace {

// The one status for which the list builders write peers; with another status the message ends
// after its fixed fields, even if the caller passed peers.
constexpr std::uint16_t kStatusSources = 144;

// Lets a reader check for a cut once, after its last field, rather than after each one. Call it
// only when all reads are done: a read made later would not be covered.
template <typename T>
std::optional<T> Unless(const WireReader& reader, T value) {
    if (reader.Cut()) return std::nullopt;
    return value;
}

// Writes the four address bytes in the order TInAddr holds them, with no length in front.
void WriteAddress(WireWriter& writer, const std::string& text) {
    const communicate::TInAddr address = communicate::TInAddr::FromIPv4String(text);
    writer.Raw({address.address.data(), 4});
}

// The first byte says how many more to drop, so a 3 here consumes four bytes in all.
void SkipPadding(WireReader& reader) { reader.Raw(reader.U8()); }

}  // namespace

// The id is stored low byte first: 2001 arrives as 0xD1 0x07, and 209 + 7 * 256 gives 2001. A
// message too short to hold an id yields 0, which no reader accepts.
std::uint16_t MessageId(const Bytes& message) {
    return message.size() < 2 ? 0 : static_cast<std::uint16_t>(message[0] | message[1] << 8);
}

std::optional<Query257> ReadQuery257(const Bytes& message) {
    if (MessageId(message) != 257) return std::nullopt;
    WireReader reader(message);
    // MessageId looked at the bytes without a reader, so the id still has to be stepped over here.
    reader.U16();
    Query257 query;
    query.hash = reader.ReadHash();
    query.constant = static_cast<std::uint32_t>(reader.U32());
    query.natType = static_cast<std::uint8_t>(reader.U8());
    return Unless(reader, query);
}

// Reads whose result is dropped step over fields the tests do not need. Their widths still matter,
// since a wrong one would shift each field after it.
std::optional<Query299> ReadQuery299(const Bytes& message) {
    if (MessageId(message) != 299) return std::nullopt;
    WireReader reader(message);
    reader.U16();
    reader.U8();
    reader.U16();
    Query299 query;
    query.requesterId = static_cast<std::uint32_t>(reader.U32());
    reader.U16();
    reader.U8();
    reader.U8();
    // These two blocks vary in length, so the NAT type and hash behind them have no fixed offset
    // and can only be reached by reading through.
    reader.LongBlock();
    reader.LongBlock();
    reader.U16();
    query.natType = static_cast<std::uint8_t>(reader.U8());
    query.hash = reader.ReadHash();
    return Unless(reader, query);
}

std::optional<Query600> ReadQuery600(const Bytes& message) {
    if (MessageId(message) != 600) return std::nullopt;
    WireReader reader(message);
    reader.U16();
    reader.U8();
    Query600 query;
    query.appPair[0] = reader.U64();
    query.appPair[1] = reader.U64();
    query.requesterId64 = reader.U64();
    query.appId = static_cast<std::uint16_t>(reader.U16());
    query.appVersion = static_cast<std::uint32_t>(reader.U32());
    query.appList = reader.LongBlock();
    query.option = static_cast<std::uint8_t>(reader.U8());
    query.downloadKind = static_cast<std::uint8_t>(reader.U8());
    query.requesterId = static_cast<std::uint32_t>(reader.U32());
    query.appShortValue = static_cast<std::uint8_t>(reader.U8());
    const Bytes text = reader.LongBlock();
    // The bytes are taken over one by one, with no change of encoding and no stop at a zero byte.
    query.appText.assign(text.begin(), text.end());
    query.natType = static_cast<std::uint8_t>(reader.U8());
    query.hash = reader.ReadHash();
    query.texts[0] = reader.ShortText();
    query.texts[1] = reader.ShortText();
    query.value1 = static_cast<std::uint32_t>(reader.U32());
    query.texts[2] = reader.ShortText();
    query.texts[3] = reader.ShortText();
    // Read although nothing is kept from it, so that a message cut within its padding is refused
    // too.
    SkipPadding(reader);
    return Unless(reader, query);
}

// Size and requester are 32 bits wide here and widened into the shared struct; the sequence,
// extension tags and token keep their defaults.
std::optional<ConnectRequest> ReadConnect50(const Bytes& message) {
    if (MessageId(message) != 50) return std::nullopt;
    WireReader reader(message);
    ConnectRequest request;
    request.id = static_cast<std::uint16_t>(reader.U16());
    request.hash = reader.ReadHash();
    request.fileSize = reader.U32();
    request.requester = reader.U32();
    reader.U8();
    request.natType = static_cast<std::uint8_t>(reader.U8());
    return Unless(reader, request);
}

// Fills the same struct as ReadConnect50, but from 64-bit size and requester fields.
std::optional<ConnectRequest> ReadConnect2001(const Bytes& message) {
    if (MessageId(message) != 2001) return std::nullopt;
    WireReader reader(message);
    ConnectRequest request;
    request.id = static_cast<std::uint16_t>(reader.U16());
    reader.U8();
    request.sequence = reader.U64();
    request.hash = reader.ReadHash();
    request.fileSize = reader.U64();
    request.requester = reader.U64();
    request.natType = static_cast<std::uint8_t>(reader.U8());
    // The count byte is read once, before the first tag. If the message ends early the loop still
    // runs out its count, and Unless then discards the partly filled request.
    for (std::uint64_t n = reader.U8(); n > 0; --n)
        request.extensionTags.push_back(static_cast<std::uint16_t>(reader.U16()));
    request.token = reader.U64();
    return Unless(reader, request);
}

std::optional<CallMe42> ReadCallMe42(const Bytes& message) {
    if (MessageId(message) != 42) return std::nullopt;
    WireReader reader(message);
    reader.U16();
    CallMe42 callMe;
    callMe.hash = reader.ReadHash();
    callMe.fileSize = static_cast<std::uint32_t>(reader.U32());
    callMe.requesterId = static_cast<std::uint32_t>(reader.U32());
    const Bytes address = reader.Raw(4);
    // Copied as raw bytes, so the address stays in wire order, unlike the integers around it.
    std::copy(address.begin(), address.end(), callMe.publicAddr);
    callMe.publicPort = static_cast<std::uint32_t>(reader.U32());
    callMe.targetPeerId = static_cast<std::uint32_t>(reader.U32());
    reader.U8();
    return Unless(reader, callMe);
}

std::optional<RelayFrame> ReadRelayFrame(const Bytes& message) {
    if (MessageId(message) != 305) return std::nullopt;
    WireReader reader(message);
    reader.U16();
    // Message 305 is taken only with this marker; another letter counts as no relay frame.
    if (reader.U8() != 'n') return std::nullopt;
    RelayFrame frame;
    frame.targetPeerId = static_cast<std::uint32_t>(reader.U32());
    frame.counterLow = static_cast<std::uint32_t>(reader.U32());
    // The carried packet is a full message with its own id, so it can be passed to another reader,
    // as TestPeer::Handle does with ReadCallMe42.
    frame.data = reader.LongBlock();
    return Unless(reader, frame);
}

// Leaves kind at 0, so TestPeer::SendBlocks treats the result as a plain request without push
// state.
std::optional<DataRequest> ReadData52(const Bytes& message) {
    if (MessageId(message) != 52) return std::nullopt;
    WireReader reader(message);
    DataRequest request;
    request.id = static_cast<std::uint16_t>(reader.U16());
    request.hash = reader.ReadHash();
    request.requester = reader.U32();
    reader.U8();
    for (std::uint64_t n = reader.U8(); n > 0; --n) request.blocks.push_back(static_cast<std::uint32_t>(reader.U32()));
    return Unless(reader, request);
}

std::optional<DataRequest> ReadData2004(const Bytes& message) {
    if (MessageId(message) != 2004) return std::nullopt;
    WireReader reader(message);
    DataRequest request;
    request.id = static_cast<std::uint16_t>(reader.U16());
    request.kind = static_cast<std::uint8_t>(reader.U8());
    request.sequence = reader.U64();
    request.hash = reader.ReadHash();
    request.requester = reader.U64();
    // Past the shared head the layout depends on the kind: 0 lists blocks and ends with the echo
    // token and received amount, 2 carries the push fields. Other kinds are refused.
    if (request.kind == 0) {
        for (std::uint64_t n = reader.U8(); n > 0; --n)
            request.blocks.push_back(static_cast<std::uint32_t>(reader.U32()));
        request.echoToken = reader.U64();
        request.receivedKiB = static_cast<std::uint32_t>(reader.U32());
        return Unless(reader, request);
    }
    if (request.kind != 2) return std::nullopt;
    request.epoch = static_cast<std::uint16_t>(reader.U16());
    request.firstNewSequence = static_cast<std::uint16_t>(reader.U16());
    // The ranges carry no number of their own. The first has firstNewSequence and each later one
    // is one higher, so their order must be kept.
    for (std::uint64_t n = reader.U8(); n > 0; --n) {
        PushRange range;
        range.first = static_cast<std::uint32_t>(reader.U32());
        range.count = static_cast<std::uint32_t>(reader.U32());
        request.newRanges.push_back(range);
    }
    // A second count byte starts the blocks asked again, separate from the count of ranges above.
    for (std::uint64_t n = reader.U8(); n > 0; --n) request.blocks.push_back(static_cast<std::uint32_t>(reader.U32()));
    request.rate = static_cast<std::uint16_t>(reader.U16());
    return Unless(reader, request);
}

// Writes no peer count, so the end of the message is what ends the list. Each entry takes 4 + 4 +
// 2 + 1 = 11 bytes, with the id narrowed to 32 bits.
Bytes BuildList257(const Hash& hash, std::uint16_t status, const std::vector<ListedPeer>& peers) {
    WireWriter writer;
    writer.U16(257).Raw(hash).U16(status);
    if (status == kStatusSources) {
        for (const ListedPeer& peer : peers) {
            writer.U32(static_cast<std::uint32_t>(peer.id));
            WriteAddress(writer, peer.address);
            writer.U16(peer.port).U8(peer.natType);
        }
    }
    return writer.Take();
}

// Unlike 257, this list gives its peer count first, and an entry has the extra byte as well, 12
// bytes in all.
Bytes BuildList299(const Hash& hash, std::uint16_t status, std::uint32_t replyValue,
                   const std::vector<ListedPeer>& peers) {
    WireWriter writer;
    writer.U16(299).U8(0).Raw(hash).U16(status).U32(replyValue);
    if (status == kStatusSources) {
        writer.U16(peers.size());
        for (const ListedPeer& peer : peers) {
            writer.U32(static_cast<std::uint32_t>(peer.id));
            WriteAddress(writer, peer.address);
            writer.U16(peer.port).U8(peer.natType).U8(peer.extra);
        }
        // This tail belongs to the list and is left out together with it under another status.
        writer.U8(0).ShortText("");
    }
    return writer.Take();
}

// Follows the layout of 299 but with 64-bit ids, which makes an entry 16 bytes, and with nothing
// after the last peer.
Bytes BuildList600(const Hash& hash, std::uint16_t status, std::uint32_t replyValue,
                   const std::vector<ListedPeer>& peers) {
    WireWriter writer;
    writer.U16(600).U8(0).Raw(hash).U16(status).U32(replyValue);
    if (status == kStatusSources) {
        writer.U16(peers.size());
        for (const ListedPeer& peer : peers) {
            writer.U64(static_cast<std::uint64_t>(peer.id));
            WriteAddress(writer, peer.address);
            writer.U16(peer.port).U8(peer.natType).U8(peer.extra);
        }
    }
    return writer.Take();
}

// This reply has no field for the sequence or for pushes, so both are ignored here.
Bytes BuildReply51(const ConnectAnswer& answer) {
    WireWriter writer;
    writer.U16(51).Raw(answer.hash).U32(static_cast<std::uint64_t>(answer.fileSize)).U32(answer.peerId).U8(1);
    writer.U8(answer.mode).ShortText(answer.name);
    return writer.Take();
}

Bytes BuildReply2003(const ConnectAnswer& answer) {
    WireWriter writer;
    writer.U16(2003).U8(0).U64(answer.sequence).Raw(answer.hash).U64(static_cast<std::uint64_t>(answer.fileSize));
    writer.U64(answer.peerId).U8(answer.mode).ShortText(answer.name);
    if (answer.pushes) writer.U8(1).U16(257).U8(0);  // tag 257 with an empty body
    else writer.U8(0);
    return writer.Take();
}

// Carries neither sequence nor echo token; the receiver can match the block only by hash, sender
// and index.
Bytes BuildBlock6(const BlockAnswer& block) {
    WireWriter writer;
    writer.U16(6).Raw(block.hash).U32(block.sender).U8(0).U32(block.index).LongBlock(block.data);
    return writer.Take();
}

// Returns the request's sequence and echo token along with the block, so the requester can tie it
// to what it asked.
Bytes BuildBlock2004(const BlockAnswer& block) {
    WireWriter writer;
    writer.U16(2004).U8(1).U8(0).U64(block.sequence).Raw(block.hash).U64(block.sender);
    writer.U32(block.index).LongBlock(block.data).U64(block.echoToken);
    return writer.Take();
}

// The sequence field is written as 0 whatever the block holds, and the echo token is not sent.
// Epoch and accepted sequence near the end tell the requester which ranges have been taken up.
Bytes BuildPush2005(const BlockAnswer& block, std::uint32_t responseCounter, std::uint16_t epoch,
                    std::uint16_t acceptedSequence) {
    WireWriter writer;
    writer.U16(2005).U8(3).U8(0).U64(0).Raw(block.hash).U64(block.sender);
    writer.U32(block.index).U16(0).U8(0).LongBlock(block.data);
    writer.U32(responseCounter).U32(0).U32(0).U16(epoch).U16(acceptedSequence).U16(65535);
    return writer.Take();
}

}  // namespace test::p2p
