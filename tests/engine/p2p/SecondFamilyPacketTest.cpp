/*
 * Checks the builders and parsers of the second family's messages against stored packets. Requests
 * are built from fixed values and compared byte for byte, then by size and at the limits of their
 * lists. Replies and block data go the other way: a stored packet, whole, cut short or altered, is
 * wrapped as a received message and parsed into a record. Connect and plain data requests cut
 * lists that are too long, while a push request over its limits comes back as an empty packet.
 */
#include "engine/p2p/packet/SecondFamilyPackets.h"

#include "engine/p2p/packet/ExtensionLength.h"

#include "GoldenPackets.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using mobilep2p::push::PushRequest;
using plimo_p2p::detail::TResponseBlockData;
using plimo_p2p::detail::TResponseSetSumID;
using test::Golden;
using test::kGoldenHash;
using test::PacketBytes;

// The bytes all differ, so a wrong byte order or a shifted field shows in the comparison.
constexpr std::uint64_t kSequence = 0x0102030405060708;
constexpr std::uint64_t kToken = 0x1122334455667788;

// Stored packet "push-2004-k2" and the size sum further down both depend on these values and list
// lengths, so a change here has to be made there as well.
PushRequest GoldenPushRequest() {
    PushRequest request;
    request.epoch = 3;
    request.firstNewSequence = 9;
    request.newRanges = {{10, 4}, {100, 2}};
    request.blocksToAsk = {5, 6, 7};
    request.receiptCount = 12;
    request.acknowledgementStart = 40;
    request.acknowledgements = {{41, 2, 100}, {42, 3, 0}};
    request.droppedStart = 50;
    request.droppedReceipts = {51};
    request.highestResponseCounter = 77;
    return request;
}

TEST(SecondFamilyPacketTest, RequestsMatchTheOffsetTables) {
    using namespace mobilep2p::push;
    // 257 is 0x0101 and reads the same in either byte order; 0xBEEF is the tag that shows the
    // order.
    const std::vector<std::uint16_t> twoTags = {257, 0xBEEF};
    // Both ends of the 32-bit range, so a block index cut or sign-extended on the way would be
    // noticed.
    const std::vector<std::uint32_t> threeBlocks = {0, 1, 0xFFFFFFFF};
    const auto publicAddr = communicate::TInAddr::FromIPv4String("192.0.2.7");
    const std::pair<const char*, PacketBytes> cases[] = {
        {"connect-2001-k0", BuildConnectRequest(kSequence, kGoldenHash, 123456789, 0, 3, {}, kToken)},
        {"connect-2001-k2", BuildConnectRequest(kSequence, kGoldenHash, 123456789, 0, 3, twoTags, kToken)},
        {"callme-2002-k1",
         BuildCallMe(5, kGoldenHash, 1000, 0, publicAddr, 0x1234, 3, std::vector<std::uint16_t>{257}, 9)},
        {"data-2004-k0-n0", BuildDataRequest(7, kGoldenHash, 0, {}, 0, 0, std::nullopt)},
        {"data-2004-k0-n3", BuildDataRequest(7, kGoldenHash, 0, threeBlocks, 0xDEADBEEFCAFEF00D, 513, std::nullopt)},
        {"push-2004-k2", BuildDataRequest(8, kGoldenHash, 0, threeBlocks, 1, 2, GoldenPushRequest())},
    };
    for (const auto& [name, built] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(built, Golden(name));
    }
}

TEST(SecondFamilyPacketTest, SizesFollowTheListLengths) {
    using namespace mobilep2p::push;
    const communicate::TInAddr none;
    // 255 is the longest list a count byte can announce: a connect request then takes 53 + 510 =
    // 563 bytes and a call-me six more.
    for (const std::size_t k : {0u, 1u, 7u, 255u}) {
        const std::vector<std::uint16_t> tags(k, 257);
        EXPECT_EQ(BuildConnectRequest(1, kGoldenHash, 0, 0, 255, tags, 0).size(), 53 + 2 * k);
        EXPECT_EQ(BuildCallMe(1, kGoldenHash, 0, 0, none, 0, 3, tags, 0).size(), 59 + 2 * k);
    }
    for (const std::size_t n : {0u, 1u, 255u}) {
        const std::vector<std::uint32_t> blocks(n, 4);
        EXPECT_EQ(BuildDataRequest(1, kGoldenHash, 0, blocks, 0, 0, std::nullopt).size(), 48 + 4 * n);
    }
    const PacketBytes push = BuildDataRequest(8, kGoldenHash, 0, {}, 0, 0, GoldenPushRequest());
    // A fixed part of 61 bytes, then 2 ranges, 3 blocks, 2 acknowledgements and 1 dropped receipt:
    // 61 + 16 + 12 + 16 + 4 = 109.
    EXPECT_EQ(push.size(), 35 + 26 + 8 * 2 + 4 * 3 + 8 * 2 + 4 * 1);
    EXPECT_EQ(push[2], 2) << "kind";
}

TEST(SecondFamilyPacketTest, OverlongListsAreCutToWhatTheirCountCanSay) {
    using namespace mobilep2p::push;
    std::vector<std::uint16_t> tags(300);
    // Each tag equals its position, so the bytes found at an offset tell which tag was written
    // there.
    std::iota(tags.begin(), tags.end(), 0);
    const PacketBytes connect = BuildConnectRequest(1, kGoldenHash, 0, 0, 3, tags, kToken);
    ASSERT_EQ(connect.size(), 53u + 2 * 255);
    // The count is at offset 44 and the tags follow from 45, two bytes each, low byte first. The
    // 255th starts at 45 + 508 = 553, and the token fills the last eight bytes from 555 to 562,
    // beginning with its lowest byte, 0x88.
    EXPECT_EQ(connect[44], 255);
    EXPECT_EQ(connect[45 + 2 * 254], 254) << "the last tag written is the 255th";
    EXPECT_EQ(connect[45 + 2 * 255], 0x88) << "the token follows the tags";

    // One more than the count byte can hold: 256 stored in a byte would read as 0, so the list is
    // cut and the count says 255.
    std::vector<std::uint32_t> blocks(256);
    std::iota(blocks.begin(), blocks.end(), 1000);
    const PacketBytes data = BuildDataRequest(1, kGoldenHash, 0, blocks, 0, 0, std::nullopt);
    ASSERT_EQ(data.size(), 48u + 4 * 255);
    EXPECT_EQ(data[35], 255);
}

// Two kinds of limit apply together. The four lists share a budget of 1300 bytes, at 8 bytes for a
// range or acknowledgement and 4 for a block or dropped receipt. Each list may also have its own
// cap: 17 ranges need just 136 bytes and 256 blocks 1024, yet both are refused.
TEST(SecondFamilyPacketTest, PushRequestsOverTheirLimitsAreRefused) {
    struct Case {
        std::size_t ranges, blocks, acks, dropped;
        bool built;
    };
    const Case cases[] = {
        {16, 255, 19, 0, true},                                                  // 128 + 1020 + 152 = 1300 bytes
        {16, 255, 20, 0, false}, {16, 255, 19, 1, false},                        // the budget is used up
        {17, 0, 0, 0, false},    {0, 256, 0, 0, false},   {0, 0, 162, 1, true},  // 1296 + 4
        {0, 0, 162, 2, false},   {0, 0, 163, 0, false},   {0, 0, 0, 255, true},
        {0, 0, 0, 256, false},  // the count byte caps the receipts below the budget
        {0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ranges << " ranges " << c.blocks << " blocks " << c.acks << " acks "
                                        << c.dropped << " dropped");
        // Only the lengths matter here, so the entries keep their default values.
        PushRequest request;
        request.newRanges.resize(c.ranges);
        request.blocksToAsk.resize(c.blocks);
        request.acknowledgements.resize(c.acks);
        request.droppedReceipts.resize(c.dropped);
        const PacketBytes packet = mobilep2p::push::BuildDataRequest(1, kGoldenHash, 0, {}, 0, 0, request);
        EXPECT_EQ(!packet.empty(), c.built);
        if (c.built) {
            // The budget does not cover the 61 fixed bytes: the fullest packet in the table is 61
            // + 1300 = 1361 bytes long.
            EXPECT_EQ(packet.size(), 61 + 8 * c.ranges + 4 * c.blocks + 8 * c.acks + 4 * c.dropped);
        }
    }
}

TEST(SecondFamilyPacketTest, ConnectReplyIsReadWithItsExtensions) {
    TResponseSetSumID reply;
    // Set beforehand to show that the parser clears the handle and does not just leave it alone.
    reply.connection = 9;
    mobilep2p::push::ParseConnectReply(test::ReceivedMessage(Golden("reply-2003")), reply);
    EXPECT_EQ(reply.sequence, kSequence);
    EXPECT_EQ(reply.hash, kGoldenHash);
    EXPECT_EQ(reply.fileSize, 5000000);
    EXPECT_EQ(reply.peerId, 0x0A0B0C0D0E0F1011u);
    EXPECT_EQ(reply.mode, 0);
    EXPECT_EQ(reply.name, "song.mp3");
    EXPECT_EQ(reply.firstFamilyByte, 0);
    EXPECT_EQ(reply.connection, 0u) << "UDP has no channel handle; the packet id is no handle";
    EXPECT_EQ(reply.from.addr.ToString(), "192.0.2.9");
    EXPECT_EQ(reply.from.port, 6000);
    ASSERT_EQ(reply.extensions.size(), 3u);
    EXPECT_EQ(reply.extensions[0].tag, mobilep2p::push::kExtensionPush);
    // An extension without data still takes its place in the list, so later entries keep their
    // positions.
    EXPECT_TRUE(reply.extensions[0].data.empty());
    EXPECT_EQ(reply.extensions[1].tag, 7);
    EXPECT_EQ(reply.extensions[1].data, PacketBytes(200, 0x5A));
    EXPECT_EQ(reply.extensions[2].tag, 9);
    EXPECT_EQ(reply.extensions[2].data, (PacketBytes{'x', 'y'}));
}

// The tag is read before the length, so the entry with the bad length keeps its tag, 7, and loses
// only its data. Nothing can be read after that, and the third entry has neither.
TEST(SecondFamilyPacketTest, ABadExtensionLengthEmptiesThatEntryAndEveryLaterOne) {
    TResponseSetSumID reply;
    mobilep2p::push::ParseConnectReply(test::ReceivedMessage(Golden("reply-2003-overlong")), reply);
    ASSERT_EQ(reply.extensions.size(), 3u) << "the loop still runs the announced count";
    EXPECT_EQ(reply.extensions[0].data, (PacketBytes{'a', 'b'}));
    EXPECT_EQ(reply.extensions[1].tag, 7);
    EXPECT_TRUE(reply.extensions[1].data.empty());
    EXPECT_EQ(reply.extensions[2].tag, 0) << "read at the end";
    EXPECT_TRUE(reply.extensions[2].data.empty());
    EXPECT_EQ(reply.name, "song.mp3") << "what came before stays";
}

// Bytes that did not arrive count as zero. 5000000 is 0x4C4B40, sent low byte first, so with two
// bytes of it the size reads 0x4B40. The name is cut in the same way, to "song" at length 49. Once
// the count byte at offset 53 is there, the list gets all three entries, even if none of them
// came.
TEST(SecondFamilyPacketTest, ACutConnectReplyLeavesTheRestZero) {
    const PacketBytes full = Golden("reply-2003");
    struct Case {
        std::size_t length;
        std::int64_t fileSize;
        std::string name;
        std::size_t extensions;
    };
    const Case cases[] = {
        {0, 0, "", 0},
        {29, 0x4B40, "", 0},  // two bytes of the size
        {49, 5000000, "song", 0},
        {53, 5000000, "song.mp3", 0},  // before the extension count
        {54, 5000000, "song.mp3", 3},  // every announced entry, empty
        {57, 5000000, "song.mp3", 3},  // after the first entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TResponseSetSumID reply;
        // Four old entries are put in first: the expected 0 or 3 shows that the parser replaces
        // the list instead of adding to it.
        reply.extensions.resize(4);
        mobilep2p::push::ParseConnectReply(test::ReceivedMessage(test::CutTo(full, c.length)), reply);
        EXPECT_EQ(reply.fileSize, c.fileSize);
        EXPECT_EQ(reply.name, c.name);
        EXPECT_EQ(reply.extensions.size(), c.extensions);
        for (const auto& extension : reply.extensions) EXPECT_TRUE(extension.data.empty());
    }
}

// The kind decides the layout, not the message number: 2004 and 2005 both appear with either kind.
// Kind 1 brings the request's sequence and an echo token and no push item; kind 3 brings a push
// item and leaves those two at 0.
TEST(SecondFamilyPacketTest, BlockDataIsReadByItsKind) {
    struct Case {
        const char* name;
        std::uint64_t sequence;
        std::uint64_t sender;
        std::uint32_t index;
        std::size_t dataLength;
        std::uint8_t secondByte;
        std::uint64_t echo;
        bool push;
    };
    const Case cases[] = {
        {"block-2004-k1", 11, 0x1234, 77, 1024, 7, 0xABCDEF, false},
        {"block-2004-k1-pad255", 11, 0x1234, 77, 4, 'i', 0xABCDEF, false},
        {"block-2005-k1", 11, 0x1234, 77, 4, 'i', 0xABCDEF, false},
        {"block-2005-k3", 0, 99, 500, 100, 7, 0, true},
        {"block-2004-k3", 0, 99, 500, 100, 7, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TResponseBlockData block;
        ASSERT_TRUE(mobilep2p::push::ParseBlockData(test::ReceivedMessage(Golden(c.name)), block));
        EXPECT_EQ(block.requestSequence, c.sequence);
        EXPECT_EQ(block.hash, kGoldenHash);
        EXPECT_EQ(block.senderValue, c.sender);
        EXPECT_EQ(block.blockIndex, c.index);
        ASSERT_EQ(block.data.size(), c.dataLength);
        EXPECT_EQ(block.data[1], c.secondByte);
        EXPECT_EQ(block.echoToken, c.echo);
        EXPECT_EQ(block.connection, 0u);
        EXPECT_EQ(block.from.addr.ToString(), "192.0.2.9");
        EXPECT_EQ(block.from.port, 6000);
        // Has to stop the test on a mismatch, because the lines below dereference the item.
        ASSERT_EQ(block.pushItem != nullptr, c.push);
        if (c.push) {
            const mobilep2p::push::PushResponse& item = *block.pushItem;
            EXPECT_EQ(item.pushedBlockIndex, 500);
            EXPECT_EQ(item.tag, 6);
            EXPECT_EQ(item.flag, 1);
            EXPECT_EQ(item.responseCounter, 1000u);
            EXPECT_EQ(item.secondCounter, 2000u);
            EXPECT_EQ(item.receiptsProcessed, 30u);
            EXPECT_EQ(item.epoch, 4);
            EXPECT_EQ(item.acceptedSequence, 5);
            EXPECT_EQ(item.peerDelay, 250);
        }
    }
}

TEST(SecondFamilyPacketTest, CutBlockDataFillsWhatCameAndReturnsFalse) {
    const PacketBytes block = Golden("block-2004-k1");
    // One record serves all three cut messages, so block index 500 and the 100 bytes at the end
    // also show that a later parse overwrites the 77 and 1024 of the earlier ones.
    TResponseBlockData record;
    // Without its echo token, and with half of it.
    for (const std::size_t cut : {block.size() - 8, block.size() - 4}) {
        // The token is the last eight bytes of the message. Half of it still reads as 0, not as a
        // partial number, unlike the file size of a cut connect reply.
        EXPECT_FALSE(mobilep2p::push::ParseBlockData(test::ReceivedMessage(test::CutTo(block, cut)), record));
        EXPECT_EQ(record.blockIndex, 77u);
        EXPECT_EQ(record.data.size(), 1024u);
        EXPECT_EQ(record.echoToken, 0u);
    }
    const PacketBytes push = Golden("block-2005-k3");
    EXPECT_FALSE(mobilep2p::push::ParseBlockData(test::ReceivedMessage(test::CutTo(push, push.size() - 1)), record));
    EXPECT_EQ(record.blockIndex, 500u);
    EXPECT_EQ(record.data.size(), 100u);
    EXPECT_EQ(record.pushItem, nullptr) << "only a whole message carries its push item";
}

TEST(SecondFamilyPacketTest, OtherKindsAreRefusedAtOnce) {
    for (const std::uint8_t kind : {0, 2, 4, 255}) {
        // Converted to int so that the trace prints a number and not a character.
        SCOPED_TRACE(int{kind});
        PacketBytes packet = Golden("block-2004-k1");
        // Only the kind byte at offset 2 changes; the rest is a valid kind 1 message, so the
        // refusal can come from nothing else.
        packet[2] = kind;
        // A new record for each kind, since the empty hash and data below prove something only if
        // no earlier parse filled them.
        TResponseBlockData record;
        EXPECT_FALSE(mobilep2p::push::ParseBlockData(test::ReceivedMessage(packet), record));
        EXPECT_EQ(record.hash, (std::array<std::uint8_t, 16>{})) << "nothing after the kind was read";
        EXPECT_TRUE(record.data.empty());
    }
}

}  // namespace
