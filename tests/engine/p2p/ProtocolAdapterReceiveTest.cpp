/*
 * Messages sent over loopback from a test server must come out of the protocol adapters as
 * recorded deliveries, or be dropped. One adapter of each family listens on the same client
 * network, and both report to one recorder unless a test replaces a callback. Dropped messages
 * leave no trace to wait for, so Batch() sends a marker list after the messages and returns what
 * was recorded before it. That makes the order of sending part of each check.
 */
#include "AdapterFixture.h"

#include "engine/net/common/TickCount.h"
#include "harness/Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plimo_p2p::detail::ProtocolAdapter;
using test::p2p::Bytes;
using test::p2p::Delivery;
using test::p2p::kFileHash;

// Used to shorten a whole message, so that its header still declares more than is there.
Bytes CutTo(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

// The marker that closes a batch: a 299 list, passed on whatever its status.
constexpr std::uint32_t kEndMarker = 0xE0D;

// SetUp attaches the adapters before it sets their callbacks, and the tests send only after both
// steps.
class ProtocolAdapterReceiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Opened());
        first_.Attach(&client_.Network());
        second_.Attach(&client_.Network());
        first_.SetCallback(&recorder_);
        second_.SetCallback(&recorder_);
    }

    // A failed ASSERT leaves only this helper, so Batch() goes on and then fails on its wait for
    // the marker.
    void Send(const Bytes& message) { ASSERT_TRUE(server_.SendTo(client_.Address(), message)); }

    /// Sends the messages and then the end marker; the deliveries before it.
    std::vector<Delivery> Batch(const std::vector<Bytes>& messages) {
        // The recorder keeps everything for the whole test, so the start of this batch is
        // remembered as an index.
        const std::size_t before = recorder_.Deliveries().size();
        for (const Bytes& message : messages) Send(message);
        Send(test::p2p::BuildList299(kFileHash, 1, kEndMarker, {}));
        EXPECT_TRUE(test::waitUntil([&] {
            const auto all = recorder_.Deliveries();
            // The last delivery may still be the marker of an earlier batch; the size check keeps
            // that one from ending this batch before anything new has come.
            return !all.empty() && all.back().replyValue == kEndMarker && all.size() > before;
        })) << "the end marker did not arrive";
        auto all = recorder_.Deliveries();
        // Leaves out the deliveries of earlier batches at the front and the marker at the back.
        std::vector<Delivery> batch(all.begin() + static_cast<std::ptrdiff_t>(before), all.end() - 1);
        return batch;
    }

    test::p2p::TestResourceServer server_;
    // The 600 list's type names a host where nothing listens, so that the
    // server's own 600 lists come from a stranger.
    test::p2p::LoopbackClient client_{server_.ServerList({44}) + ";10008:127.0.0.3:9"};
    test::p2p::RecordingCallback recorder_;
    ProtocolAdapter first_{1};
    ProtocolAdapter second_{2};
};

// A 257 list passes only with status 144, a 299 list with each status tried here. Comparing the
// whole sequence also shows that the lists that pass keep their order.
TEST_F(ProtocolAdapterReceiveTest, SourceListsPassOnOnlyWithTheirStatusRule) {
    struct Case {
        std::uint16_t id;
        std::uint16_t status;
        bool passes;
    };
    const std::vector<Case> cases = {
        {257, 144, true},  {257, 145, false}, {257, 146, false}, {257, 147, false},
        {257, 148, false}, {299, 144, true},  {299, 145, true},  {299, 148, true},
    };
    std::vector<Bytes> messages;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> expected;
    for (const Case& c : cases) {
        const test::p2p::ListedPeer peer{5, "10.0.0.1", 7000, 0, 0};
        messages.push_back(c.id == 257 ? test::p2p::BuildList257(kFileHash, c.status, {peer})
                                       : test::p2p::BuildList299(kFileHash, c.status, c.status, {peer}));
        if (c.passes) expected.emplace_back(c.id == 257 ? 0 : 1, c.status);
    }
    const auto batch = Batch(messages);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> got;
    for (const Delivery& d : batch) {
        EXPECT_EQ(d.kind, Delivery::Kind::kSeaFile);
        EXPECT_EQ(d.list.from, server_.Address());
        got.emplace_back(d.list.extended, d.status);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(ProtocolAdapterReceiveTest, ListsFromAHostNotListedForTheirTypeAreDropped) {
    const Bytes list600 = test::p2p::BuildList600(kFileHash, 144, 7, {{5, "10.0.0.2", 7001, 3, 0}});
    // The 257 list goes out after the 600 list and from the same server. Its arrival shows that
    // the 600 list was dropped for its type and not because the server is unknown.
    const auto stranger = Batch({list600, test::p2p::BuildList257(kFileHash, 144, {{5, "10.0.0.1", 7000, 0, 0}})});
    ASSERT_EQ(stranger.size(), 1u) << "the 600 list came from a host not listed for type 600";
    EXPECT_EQ(stranger[0].family, 1);

    // The same bytes are sent again after the server is listed for type 600, so the server list
    // alone makes the difference.
    client_.Network().SetServerList(server_.ServerList({600}));
    const auto listed = Batch({list600, test::p2p::BuildList600(kFileHash, 145, 8, {})});
    ASSERT_EQ(listed.size(), 1u) << "a listed 600 server's 144 passes, its 145 does not";
    EXPECT_EQ(listed[0].family, 2);
    ASSERT_EQ(listed[0].list.sources.size(), 1u);
    EXPECT_EQ(listed[0].list.sources[0].port, 7001);
}

TEST_F(ProtocolAdapterReceiveTest, ConnectRepliesCarryTheirReceiveTime) {
    const std::uint32_t before = common::GetTickCount();
    test::p2p::ConnectAnswer answer{kFileHash, 0x0102030405060708, 5000, 77, 0, "song.mp3", true};
    // Both replies are built from one answer, so the sequence missing from the first is due to the
    // message type and not to the input.
    const auto batch = Batch({test::p2p::BuildReply51(answer), test::p2p::BuildReply2003(answer)});
    const std::uint32_t after = common::GetTickCount();
    ASSERT_EQ(batch.size(), 2u);
    for (const Delivery& d : batch) {
        EXPECT_EQ(d.kind, Delivery::Kind::kCheckSum);
        EXPECT_EQ(d.reply.fileSize, 5000);
        EXPECT_EQ(d.reply.name, "song.mp3");
        EXPECT_GE(d.receiveTime - before, 0u);
        // Distances from the first tick are compared instead of raw ticks, which holds even if the
        // 32-bit counter wraps: from 0xFFFFFFFE to 3 is a distance of 5.
        EXPECT_LE(d.receiveTime - before, after - before) << "the tick when it arrived";
    }
    EXPECT_EQ(batch[0].reply.sequence, 0u) << "51 has no sequence";
    EXPECT_EQ(batch[1].reply.sequence, 0x0102030405060708u);
    ASSERT_EQ(batch[1].reply.extensions.size(), 1u);
    EXPECT_EQ(batch[1].reply.extensions[0].tag, 257);
}

TEST_F(ProtocolAdapterReceiveTest, BlocksPassWithFlagZeroAndCutOnesAreDropped) {
    const Bytes data(1024, 0x5A);
    const test::p2p::BlockAnswer block{kFileHash, 11, 0x1234, 7, data, 0xABCDEF};
    const Bytes block6 = test::p2p::BuildBlock6(block);
    const Bytes block2004 = test::p2p::BuildBlock2004(block);
    const Bytes push2005 = test::p2p::BuildPush2005(block, 3);
    // Each cut message goes directly before its whole form. Three deliveries from six messages,
    // each with the full data, mean that the cut ones were dropped and did not disturb the next
    // message.
    const auto batch = Batch({CutTo(block6, block6.size() - 1), block6, CutTo(block2004, block2004.size() - 8),
                              block2004, CutTo(push2005, push2005.size() - 1), push2005});
    ASSERT_EQ(batch.size(), 3u) << "only the whole messages";
    for (const Delivery& d : batch) {
        EXPECT_EQ(d.kind, Delivery::Kind::kPush);
        EXPECT_EQ(d.flag, 0);
        EXPECT_EQ(d.block.blockIndex, 7u);
        EXPECT_EQ(d.block.data, data);
    }
    EXPECT_EQ(batch[1].block.echoToken, 0xABCDEFu);
    EXPECT_EQ(batch[1].block.requestSequence, 11u);
    ASSERT_TRUE(batch[2].block.pushItem) << "the 2005 push carries its item";
}

TEST_F(ProtocolAdapterReceiveTest, NothingPassesWhileTheCallbackIsNull) {
    test::p2p::RecordingCallback late;
    // This adapter is attached but has no callback yet, so the first reply reaches it with nobody
    // to pass it to.
    ProtocolAdapter silent(1);
    silent.Attach(&client_.Network());
    const test::p2p::ConnectAnswer first{kFileHash, 0, 100, 1, 0, "first", false};
    // The batch's end means every handler of the first reply has run.
    ASSERT_EQ(Batch({test::p2p::BuildReply51(first)}).size(), 1u);

    // The silent adapter may still be handling the batch's end marker when the
    // recorder has seen it, so only connect replies count here.
    silent.SetCallback(&late);
    const test::p2p::ConnectAnswer second{kFileHash, 0, 200, 2, 0, "second", false};
    Send(test::p2p::BuildReply51(second));
    // Keeps the names of connect replies only, so an end marker that reaches the late recorder
    // does not count.
    const auto replies = [&] {
        std::vector<std::string> names;
        for (const Delivery& d : late.Deliveries())
            if (d.kind == Delivery::Kind::kCheckSum) names.push_back(d.reply.name);
        return names;
    };
    ASSERT_TRUE(test::waitUntil([&] { return !replies().empty(); }));
    EXPECT_EQ(replies(), std::vector<std::string>{"second"}) << "the first reply was not kept for later";
}

TEST_F(ProtocolAdapterReceiveTest, EachAdapterHearsOnlyItsOwnFamily) {
    test::p2p::RecordingCallback secondOnly;
    // With the second adapter moved to its own recorder, the shared one hears only the first
    // adapter, and each delivery can be put down to one family.
    second_.SetCallback(&secondOnly);
    test::p2p::ConnectAnswer answer{kFileHash, 5, 100, 1, 0, "x", false};
    const auto batch = Batch({test::p2p::BuildReply2003(answer), test::p2p::BuildReply51(answer)});
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].reply.sequence, 0u) << "the first family heard the 51 only";
    // The batch ends when the first adapter has delivered the marker, which says nothing about the
    // second one, so its delivery needs a wait of its own.
    ASSERT_TRUE(secondOnly.WaitForCount(1));
    ASSERT_EQ(secondOnly.Deliveries().size(), 1u);
    EXPECT_EQ(secondOnly.Deliveries()[0].reply.sequence, 5u) << "the 2003";
}

}  // namespace
