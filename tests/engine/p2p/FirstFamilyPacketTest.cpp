/*
 * Checks the first family's packets in both directions against stored golden bytes. The builders
 * must reproduce the requests byte for byte; the parsers read replies, whole and cut short, into
 * records that already hold other values. Those old values must be gone afterwards, because a
 * record may be used for one packet after another. What a short packet lacks reads as zero or
 * empty, and only the block parser's result is checked for telling that something was cut.
 */
#include "engine/p2p/packet/FirstFamilyPackets.h"

#include "GoldenPackets.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using plimo_p2p::detail::TResponseBlockData;
using plimo_p2p::detail::TResponseSetSumID;
using test::Golden;
using test::kGoldenHash;
using test::PacketBytes;

TEST(FirstFamilyPacketTest, RequestsMatchTheOffsetTables) {
    using namespace mobilep2p::push;
    const std::vector<std::uint32_t> blocks = {1, 2, 3};
    const PacketBytes connect = BuildConnectRequestV1(0x01020304, kGoldenHash, 0x0A0B0C0D, 3);
    const PacketBytes callMe =
        BuildCallMeV1(7, kGoldenHash, 9, communicate::TInAddr::FromIPv4String("192.0.2.7"), 5000, 0x11223344);
    const PacketBytes data = BuildDataRequestV1(7, kGoldenHash, blocks);
    EXPECT_EQ(connect, Golden("connect-50"));
    EXPECT_EQ(connect.size(), 28u);
    EXPECT_EQ(callMe, Golden("callme-42"));
    EXPECT_EQ(callMe.size(), 39u);
    EXPECT_EQ(data, Golden("data-52"));
    // A data request is a 24-byte head and four bytes for each block, so three blocks make 36.
    EXPECT_EQ(data.size(), 24u + 4 * 3);
}

TEST(FirstFamilyPacketTest, DataRequestsCarryAtMost255Blocks) {
    for (const std::size_t n : {0u, 255u, 256u, 300u}) {
        std::vector<std::uint32_t> blocks(n);
        std::iota(blocks.begin(), blocks.end(), 0);
        const PacketBytes packet = mobilep2p::push::BuildDataRequestV1(7, kGoldenHash, blocks);
        // The count is the single byte at offset 23, so it ends at 255. A list of 300 blocks gives
        // 24 + 4 * 255 = 1044 bytes and the other 45 are left out; a caller with more must send
        // further requests.
        const std::size_t written = std::min<std::size_t>(n, 255);
        EXPECT_EQ(packet.size(), 24 + 4 * written);
        EXPECT_EQ(packet[23], written);
    }
}

TEST(FirstFamilyPacketTest, ConnectReplyWidensItsFieldsAndConvertsTheName) {
    TResponseSetSumID reply;
    // Set to values the packet does not carry, to show below that parsing clears them.
    reply.sequence = 5;
    reply.extensions.resize(1);
    mobilep2p::push::ParseConnectReplyV1(test::ReceivedMessage(Golden("reply-51")), reply);
    EXPECT_EQ(reply.hash, kGoldenHash);
    EXPECT_EQ(reply.fileSize, 0xFFFFFFF0) << "zero-extended";
    EXPECT_EQ(reply.peerId, 0xFFFFFFFFFFFFFFFEu) << "sign-extended";
    EXPECT_EQ(reply.firstFamilyByte, 1);
    EXPECT_EQ(reply.mode, 0);
    EXPECT_EQ(reply.name, "月亮代表我的心");
    EXPECT_EQ(reply.sequence, 0u);
    EXPECT_TRUE(reply.extensions.empty());
    EXPECT_EQ(reply.connection, 0u);
    EXPECT_EQ(reply.from.addr.ToString(), "192.0.2.9");

    // The same record is parsed into again. A name that cannot be converted becomes empty, and the
    // other fields are still read.
    mobilep2p::push::ParseConnectReplyV1(test::ReceivedMessage(Golden("reply-51-bad-name")), reply);
    EXPECT_EQ(reply.name, "") << "not GBK";
    EXPECT_EQ(reply.mode, 2);
    EXPECT_EQ(reply.peerId, 5u);

    // The cut falls inside the peer id. Its low two bytes, FE FF, arrive and the upper two count
    // as zero, so the sign bit is clear and the value stays 0xFFFE where the whole packet gave a
    // negative number.
    mobilep2p::push::ParseConnectReplyV1(test::ReceivedMessage(test::CutTo(Golden("reply-51"), 24)), reply);
    EXPECT_EQ(reply.fileSize, 0xFFFFFFF0);
    EXPECT_EQ(reply.peerId, 0xFFFEu) << "the cut half reads as zero";
    EXPECT_EQ(reply.mode, 0);
    EXPECT_EQ(reply.name, "");
}

// The data starts at offset 29. A packet cut later still hands over what arrived: a block of 1024
// bytes makes a packet of 1053, and one byte less gives 1023 bytes and false.
TEST(FirstFamilyPacketTest, BlockDataIsTrueOnlyWhenNothingWasCut) {
    const PacketBytes full = Golden("block-6");
    const std::pair<std::size_t, bool> cases[] = {
        {full.size(), true}, {full.size() - 1, false}, {29, false}, {10, false}};
    for (const auto& [length, whole] : cases) {
        SCOPED_TRACE(length);
        TResponseBlockData block;
        block.echoToken = 3;
        EXPECT_EQ(mobilep2p::push::ParseBlockDataV1(test::ReceivedMessage(test::CutTo(full, length)), block), whole);
        // Inside the head only the false result is promised, so the fields are not looked at.
        if (length < 29) continue;
        EXPECT_EQ(block.hash, kGoldenHash);
        EXPECT_EQ(block.senderValue, 0xFFFFFFFFu) << "zero-extended";
        EXPECT_EQ(block.blockIndex, 12u);
        EXPECT_EQ(block.data.size(), std::min<std::size_t>(length - 29, 1024));
        EXPECT_EQ(block.requestSequence, 0u);
        EXPECT_EQ(block.echoToken, 0u);
        EXPECT_EQ(block.pushItem, nullptr);
        EXPECT_EQ(block.from.port, 6000);
    }
}

}  // namespace
