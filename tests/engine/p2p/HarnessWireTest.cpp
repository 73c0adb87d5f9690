// The harness's readers and builders against the golden packets, which
// were written from the wire tables apart from both.
#include "GoldenPackets.h"
#include "harness/Messages.h"

#include "engine/p2p/packet/SecondFamilyPackets.h"

#include <gtest/gtest.h>

namespace {

using test::Golden;
using test::kGoldenHash;
using test::p2p::Bytes;

// Numbers such as 0x0A0B0C0D have bytes that all differ, so a wrong byte order gives another
// value, while 0x2222222222222222 reads the same both ways and checks only the position. Each
// result is asserted before it is dereferenced, so the first packet that cannot be read ends the
// test and the ones after it go unchecked.
TEST(HarnessWireTest, ReadsTheGoldenRequests) {
    const auto q257 = test::p2p::ReadQuery257(Golden("query-257"));
    ASSERT_TRUE(q257);
    EXPECT_EQ(q257->hash, kGoldenHash);
    EXPECT_EQ(q257->constant, 1068u);
    EXPECT_EQ(q257->natType, 255);

    const auto q600 = test::p2p::ReadQuery600(Golden("query-600"));
    ASSERT_TRUE(q600);
    EXPECT_EQ(q600->appPair[1], 0x2222222222222222u);
    EXPECT_EQ(q600->requesterId64, 0x3333333333333333u);
    EXPECT_EQ(q600->appId, 0x4455);
    EXPECT_EQ(q600->appVersion, 0x0102u);
    EXPECT_EQ(q600->appList, (Bytes{1, 2, 3}));
    EXPECT_EQ(q600->option, 0x0F);
    EXPECT_EQ(q600->downloadKind, 2);
    EXPECT_EQ(q600->requesterId, 0x0A0B0C0Du);
    EXPECT_EQ(q600->appShortValue, 0x33);
    EXPECT_EQ(q600->appText, "app");
    EXPECT_EQ(q600->natType, 3);
    EXPECT_EQ(q600->hash, kGoldenHash);
    EXPECT_EQ(q600->texts[3], "t4");
    EXPECT_EQ(q600->value1, 0x66778899u);

    const auto q299 = test::p2p::ReadQuery299(Golden("query-299"));
    ASSERT_TRUE(q299);
    EXPECT_EQ(q299->requesterId, 0x0A0B0C0Du);
    EXPECT_EQ(q299->natType, 3);
    EXPECT_EQ(q299->hash, kGoldenHash);

    const auto c50 = test::p2p::ReadConnect50(Golden("connect-50"));
    ASSERT_TRUE(c50);
    EXPECT_EQ(c50->fileSize, 0x0A0B0C0Du);
    EXPECT_EQ(c50->requester, 0x01020304u);
    EXPECT_EQ(c50->natType, 3);

    const auto c2001 = test::p2p::ReadConnect2001(Golden("connect-2001-k2"));
    ASSERT_TRUE(c2001);
    EXPECT_EQ(c2001->sequence, 0x0102030405060708u);
    EXPECT_EQ(c2001->fileSize, 123456789u);
    EXPECT_EQ(c2001->extensionTags, (std::vector<std::uint16_t>{257, 0xBEEF}));
    EXPECT_EQ(c2001->token, 0x1122334455667788u);

    const auto c42 = test::p2p::ReadCallMe42(Golden("callme-42"));
    ASSERT_TRUE(c42);
    EXPECT_EQ(c42->fileSize, 9u);
    EXPECT_EQ(c42->requesterId, 7u);
    EXPECT_EQ(c42->publicPort, 5000u);
    EXPECT_EQ(c42->targetPeerId, 0x11223344u);

    const auto d52 = test::p2p::ReadData52(Golden("data-52"));
    ASSERT_TRUE(d52);
    EXPECT_EQ(d52->requester, 7u);
    EXPECT_EQ(d52->blocks, (std::vector<std::uint32_t>{1, 2, 3}));

    const auto d0 = test::p2p::ReadData2004(Golden("data-2004-k0-n3"));
    ASSERT_TRUE(d0);
    EXPECT_EQ(d0->sequence, 7u);
    // 0xFFFFFFFF is the largest 32-bit block number and must come through as an ordinary entry,
    // not as an end mark.
    EXPECT_EQ(d0->blocks, (std::vector<std::uint32_t>{0, 1, 0xFFFFFFFF}));
    EXPECT_EQ(d0->echoToken, 0xDEADBEEFCAFEF00Du);
    EXPECT_EQ(d0->receivedKiB, 513u);

    const auto d2 = test::p2p::ReadData2004(Golden("push-2004-k2"));
    ASSERT_TRUE(d2);
    EXPECT_EQ(d2->kind, 2);
    // Asserted, because the next lines index element 1. Ranges and single blocks are read into
    // separate lists, so 5, 6 and 7 must not turn up among the ranges.
    ASSERT_EQ(d2->newRanges.size(), 2u);
    EXPECT_EQ(d2->newRanges[1].first, 100u);
    EXPECT_EQ(d2->newRanges[1].count, 2u);
    EXPECT_EQ(d2->blocks, (std::vector<std::uint32_t>{5, 6, 7}));
}

TEST(HarnessWireTest, CutRequestsAreNotRead) {
    for (const char* name : {"query-257", "query-600", "connect-50", "connect-2001-k2", "data-2004-k0-n3"}) {
        Bytes cut = Golden(name);
        // Needs a packet that is not empty. Golden returns an empty one for an unknown name, and
        // size() - 1 would then wrap to the largest size_t and make resize throw.
        cut.resize(cut.size() - 1);
        // Each cut packet goes to all five readers until one accepts it, so this also fails when a
        // reader takes a packet of another kind.
        const bool read = test::p2p::ReadQuery257(cut) || test::p2p::ReadQuery600(cut) ||
                          test::p2p::ReadConnect50(cut) || test::p2p::ReadConnect2001(cut) ||
                          test::p2p::ReadData2004(cut);
        EXPECT_FALSE(read) << name;
    }
}

TEST(HarnessWireTest, BuildsTheGoldenReplies) {
    const std::uint8_t nats[] = {0, 1, 2, 3, 255};
    std::vector<test::p2p::ListedPeer> v1, v2;
    for (int i = 0; i < 5; ++i) {
        v1.push_back({100 + i, "10.0.0." + std::to_string(i + 1), static_cast<std::uint16_t>(7000 + i), nats[i], 0});
        v2.push_back({300 + i, "10.2.0." + std::to_string(i + 1), static_cast<std::uint16_t>(9000 + i), nats[i],
                      static_cast<std::uint8_t>(0x50 + i)});
    }
    EXPECT_EQ(test::p2p::BuildList257(kGoldenHash, 144, v1), Golden("list-257"));
    Bytes refused = Golden("list-257-status-145");
    refused.resize(20);  // its list is not read
    // With status 145 and no peers the builder must stop after 20 bytes, so the golden packet is
    // compared only up to there.
    EXPECT_EQ(test::p2p::BuildList257(kGoldenHash, 145, {}), refused);
    EXPECT_EQ(test::p2p::BuildList600(kGoldenHash, 144, 0x99AABBCC, v2), Golden("list-600"));
    EXPECT_EQ(test::p2p::BuildList299(kGoldenHash, 1, 0x55667788, {}), Golden("list-299-status-1"));

    // The casts give values at the edge of their ranges: 0xFFFFFFF0 stays positive as 4294967280,
    // which a signed 32-bit field could not hold, and -2 becomes 0xFFFFFFFFFFFFFFFE.
    test::p2p::ConnectAnswer answer{kGoldenHash,
                                    0,
                                    static_cast<std::int64_t>(0xFFFFFFF0),
                                    static_cast<std::uint64_t>(-2),
                                    0,
                                    "\xD4\xC2\xC1\xC1\xB4\xFA\xB1\xED\xCE\xD2\xB5\xC4\xD0\xC4",
                                    false};
    EXPECT_EQ(test::p2p::BuildReply51(answer), Golden("reply-51"));

    Bytes block(1024);
    // The cast keeps the low byte: i = 36 gives 252 and i = 37 gives 259 - 256 = 3. As 7 is odd,
    // the pattern repeats only after 256 bytes, so a block shifted by a few bytes does not compare
    // equal.
    for (int i = 0; i < 1024; ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(test::p2p::BuildBlock6({kGoldenHash, 0, 0xFFFFFFFF, 12, block, 0}), Golden("block-6"));
}

// No golden packet takes part here: the harness builds the bytes and the client's own parsers read
// them, so the two sides must agree with each other.
TEST(HarnessWireTest, SecondFamilyRepliesReadBackThroughTheClientParsers) {
    const test::p2p::ConnectAnswer answer{kGoldenHash, 0x0102030405060708, 5000000, 0x0A0B0C0D0E0F1011,
                                          2,           "song.mp3",         true};
    plimo_p2p::detail::TResponseSetSumID reply;
    mobilep2p::push::ParseConnectReply(test::ReceivedMessage(test::p2p::BuildReply2003(answer)), reply);
    EXPECT_EQ(reply.sequence, answer.sequence);
    EXPECT_EQ(reply.mode, 2);
    EXPECT_EQ(reply.name, "song.mp3");
    ASSERT_EQ(reply.extensions.size(), 1u);
    EXPECT_EQ(reply.extensions[0].tag, 257);

    // Only 100 data bytes, against 1024 in the block above, so the parser must also accept a short
    // block.
    const test::p2p::BlockAnswer block{kGoldenHash, 11, 0x1234, 77, Bytes(100, 9), 0xABCDEF};
    plimo_p2p::detail::TResponseBlockData data;
    ASSERT_TRUE(mobilep2p::push::ParseBlockData(test::ReceivedMessage(test::p2p::BuildBlock2004(block)), data));
    EXPECT_EQ(data.requestSequence, 11u);
    EXPECT_EQ(data.echoToken, 0xABCDEFu);
    EXPECT_EQ(data.blockIndex, 77u);

    plimo_p2p::detail::TResponseBlockData pushed;
    // The parser used for 2004 also has to read a 2005 message. The same block goes in, so its
    // number and data must come out as before, and pushItem must be set as well.
    ASSERT_TRUE(mobilep2p::push::ParseBlockData(test::ReceivedMessage(test::p2p::BuildPush2005(block, 6)), pushed));
    ASSERT_TRUE(pushed.pushItem);
    EXPECT_EQ(pushed.blockIndex, 77u);
    EXPECT_EQ(pushed.data, block.data);
}

}  // namespace
