/*
 * The adapters' outgoing messages are sent over loopback to a test server and to test peers, which
 * record the raw bytes for the tests to parse. Peers also answer, so several tests follow a
 * request out and its reply back to the recorder. The results of the send methods differ in
 * meaning: a source query returns true when sent, a connect request or call-me returns false when
 * sent, and a data request returns a count. The last tests check the relay frame limit and the
 * faults a test peer can be told to show.
 */
#include "AdapterFixture.h"

#include "engine/p2p/manager/Transmitter.h"
#include "engine/p2p/source/DownloadSource.h"
#include "harness/Messages.h"
#include "harness/TestPeer.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using plimo_p2p::detail::CallMeTarget;
using plimo_p2p::detail::DownloadSource;
using plimo_p2p::detail::ProtocolAdapter;
using plimo_p2p::detail::Transmitter;
using test::p2p::Bytes;
using test::p2p::Delivery;
using test::p2p::kFileHash;

// Four whole blocks of 1024 bytes and 904 more, so block 4 is the short last one.
constexpr std::int64_t kFileSize = 5000;

// The order of the members matters, since they are built from top to bottom: the path needs the
// directory, and the client needs the server's address list.
class ProtocolAdapterSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Opened());
        for (ProtocolAdapter* adapter : {&first_, &second_}) {
            adapter->Attach(&client_.Network());
            adapter->SetCallback(&recorder_);
        }
        std::ofstream out(path_, std::ios::binary);
        // The low byte of i * 13 repeats every 256 bytes, so the whole 1024-byte blocks of this
        // file are all alike. The tests tell blocks apart by their index and not by their content.
        for (std::int64_t i = 0; i < kFileSize; ++i) out.put(static_cast<char>(i * 13));
    }

    test::TempDir dir_;
    const std::string path_ = (dir_ / "song.mp3").string();
    test::p2p::TestResourceServer server_;
    test::p2p::LoopbackClient client_{server_.ServerList()};
    test::p2p::RecordingCallback recorder_;
    ProtocolAdapter first_{1};
    ProtocolAdapter second_{2};
};

TEST_F(ProtocolAdapterSendTest, SourceQueriesCarryTheFamilyFields) {
    ASSERT_TRUE(first_.SendSourceQuery(1, -1, kFileHash, false, 4, 3, true));
    const auto query257 = server_.WaitFor(257);
    ASSERT_TRUE(query257);
    const auto short257 = test::p2p::ReadQuery257(query257->bytes);
    ASSERT_TRUE(short257);
    EXPECT_EQ(short257->hash, kFileHash);
    EXPECT_EQ(short257->natType, 3);
    EXPECT_EQ(short257->constant, 1068u);

    // Waits for each query before sending the next, so that the first one parsed below is the one
    // without focus.
    for (const bool focus : {false, true}) {
        ASSERT_TRUE(second_.SendSourceQuery(1, -1, kFileHash, focus, 4, 3, false));
        ASSERT_TRUE(server_.WaitForCount(600, focus ? 2 : 1));
    }
    std::vector<test::p2p::Query600> queries;
    // The server has also recorded the 257 query; the 600 parser gives nothing for it, which
    // leaves the two queries wanted.
    for (const auto& message : server_.Messages())
        if (auto query = test::p2p::ReadQuery600(message.bytes)) queries.push_back(*query);
    ASSERT_EQ(queries.size(), 2u);
    for (const auto& q : queries) {
        EXPECT_EQ(q.appPair[0], 11u);
        // The negative value travels as 64-bit two's complement, 0xFFFFFFFFFFFFFFF4.
        EXPECT_EQ(q.appPair[1], static_cast<std::uint64_t>(-12));
        EXPECT_EQ(q.requesterId64, 0xFFFFFFFF80000001u) << "the counter base's low half, sign-extended";
        EXPECT_EQ(q.appId, 3001);
        EXPECT_EQ(q.appVersion, 224u);
        EXPECT_EQ(q.appList, (Bytes{1, 2, 3}));
        EXPECT_EQ(q.downloadKind, 4);
        EXPECT_EQ(q.requesterId, 0u) << "the peer id's low half";
        EXPECT_EQ(q.appShortValue, 0xEF) << "the short value's low byte";
        EXPECT_EQ(q.appText, "text");
        EXPECT_EQ(q.natType, 3);
        EXPECT_EQ(q.hash, kFileHash);
        for (const auto& text : q.texts) EXPECT_TRUE(text.empty());
        EXPECT_EQ(q.value1, 0u);
    }
    EXPECT_EQ(queries[0].option, 1) << "without focus";
    EXPECT_EQ(queries[1].option, 0) << "with focus";
}

TEST_F(ProtocolAdapterSendTest, QueriesGoToEveryLevelOrToTheIndexedOne) {
    test::p2p::TestResourceServer other;
    ASSERT_TRUE(other.Opened());
    // One server type with two levels, divided by the bar: the fixture's server is the first and
    // the new one the second.
    client_.Network().SetServerList(";18:127.0.0.1:" + std::to_string(server_.Port()) +
                                    "|127.0.0.1:" + std::to_string(other.Port()));
    // With the last argument true the query goes to both levels, although an index of 1 is given.
    // With false, as below, the index picks one level, counted from 1.
    ASSERT_TRUE(first_.SendSourceQuery(1, 1, kFileHash, false, 0, 3, true));
    EXPECT_TRUE(server_.WaitForCount(257, 1));
    EXPECT_TRUE(other.WaitForCount(257, 1));

    ASSERT_TRUE(first_.SendSourceQuery(1, 2, kFileHash, false, 0, 3, false));
    EXPECT_TRUE(other.WaitForCount(257, 2)) << "index 2 is the second level";
    mobilep2p::push::SourceQuery full;
    full.hash = kFileHash;
    full.requesterId = 0x0A0B0C0D;
    ASSERT_TRUE(first_.SendFullSourceQuery(1, 2, full, false));
    const auto query299 = other.WaitFor(299);
    ASSERT_TRUE(query299);
    EXPECT_EQ(test::p2p::ReadQuery299(query299->bytes)->requesterId, 0x0A0B0C0Du);
    // The two indexed sends went only to the second level; a stray copy would make this count
    // larger than 1.
    EXPECT_EQ(server_.Messages().size(), 1u) << "the first level got only the query to all";
}

TEST_F(ProtocolAdapterSendTest, AnsweredQueryBringsTheScriptedListBack) {
    test::p2p::TestPeer peer(path_, 2, 255);
    // The answer is set up before the query goes out, because the server replies as soon as it
    // receives one.
    server_.Script(kFileHash, test::p2p::ServerReply::Peers({peer.Listed()}, 9));
    ASSERT_TRUE(second_.SendSourceQuery(1, -1, kFileHash, false, 0, 3, true));
    ASSERT_TRUE(recorder_.WaitForCount(1));
    const Delivery got = recorder_.Deliveries()[0];
    ASSERT_EQ(got.list.sources.size(), 1u);
    EXPECT_EQ(got.list.sources[0].port, peer.Port());
    EXPECT_EQ(got.list.sources[0].peerId, peer.PeerId());
    EXPECT_EQ(got.replyValue, 9u);
}

// A start value is a number shifted left by 16 bits, and the first call returns the start plus 1.
// A shifted 0x1234 gives the start 0x12340000 and the sequences 0x12340001 and 0x12340002.
TEST_F(ProtocolAdapterSendTest, SequencesStartAtARandomShiftAndCountPerAdapter) {
    const std::int64_t a1 = first_.NextSequence();
    const std::int64_t a2 = first_.NextSequence();
    const std::int64_t b1 = second_.NextSequence();
    EXPECT_EQ(a2, a1 + 1);
    for (const std::int64_t first : {a1, b1}) {
        const std::int64_t start = first - 1;
        EXPECT_EQ(start & 0xFFFF, 0) << "r << 16";
        // A start with bit 31 set is negative after widening: 0x80010000 becomes
        // 0xFFFFFFFF80010000. The comparison holds only if the upper half is such a sign
        // extension.
        EXPECT_EQ(start, static_cast<std::int64_t>(static_cast<std::int32_t>(start))) << "a widened 32-bit value";
    }
    EXPECT_EQ(second_.NextSequence(), b1 + 1) << "the first adapter's calls did not move the second's";
}

TEST_F(ProtocolAdapterSendTest, ConnectRequestsReachThePeerAndItsReplyComesBack) {
    for (const int family : {1, 2}) {
        SCOPED_TRACE(family);
        test::p2p::TestPeer peer(path_, family, 255);
        ASSERT_TRUE(peer.Opened());
        DownloadSource source(peer.Info());
        ProtocolAdapter& adapter = family == 1 ? first_ : second_;
        const std::vector<std::uint16_t> tags = {257};
        // Deliveries add up over both rounds, so the reply of this round is found by the count
        // before it.
        const std::size_t before = recorder_.Deliveries().size();
        EXPECT_FALSE(adapter.SendConnectRequest(source, 0x55, kFileHash, kFileSize, 3, 0, tags, 99))
            << "false means sent";
        // The first family asks with message 50 and the second with 2001; the shared fields are
        // checked for both, the rest by family.
        const auto request = peer.WaitFor(family == 1 ? 50 : 2001);
        ASSERT_TRUE(request);
        const auto read =
            family == 1 ? test::p2p::ReadConnect50(request->bytes) : test::p2p::ReadConnect2001(request->bytes);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->hash, kFileHash);
        EXPECT_EQ(read->fileSize, static_cast<std::uint64_t>(kFileSize));
        EXPECT_EQ(read->natType, 3);
        if (family == 1) {
            EXPECT_EQ(read->requester, 0x55u);
        } else {
            EXPECT_EQ(read->extensionTags, tags);
            EXPECT_EQ(read->token, 99u);
            // This is the second adapter's first sequence in the test, so taking 1 away must leave
            // the low 16 bits at zero.
            EXPECT_EQ((static_cast<std::int64_t>(read->sequence) - 1) & 0xFFFF, 0) << "a fresh first sequence";
        }
        ASSERT_TRUE(recorder_.WaitForCount(before + 1));
        const Delivery reply = recorder_.Deliveries()[before];
        EXPECT_EQ(reply.reply.fileSize, kFileSize);
        EXPECT_EQ(reply.reply.name, "song.mp3");
        if (family == 2) {
            EXPECT_EQ(reply.reply.sequence, read->sequence) << "the peer echoes it";
        }
    }
}

TEST_F(ProtocolAdapterSendTest, DataRequestsCarryBlocksTokenAndKiBAndReturnTheirCount) {
    test::p2p::TestPeer peer(path_, 2, 255);
    DownloadSource source(peer.Info());
    // Gives the source something to report in its next request: 5000 bytes received, sent as 5000
    // / 1024 = 4 whole KiB, and the token 0x77 to be echoed.
    source.OnBlockData(5000, source.GetPushRequestId(), 0x77);
    const std::vector<std::uint32_t> blocks = {0, 2, 4};
    EXPECT_EQ(second_.SendDataRequest(source, 0, kFileHash, blocks, 0x42, nullptr), 3);
    ASSERT_TRUE(recorder_.WaitForCount(3)) << "one block answer each";
    auto requests = peer.Messages();
    ASSERT_EQ(requests.size(), 1u);
    const auto first = test::p2p::ReadData2004(requests[0].bytes);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, 0);
    EXPECT_EQ(first->blocks, blocks);
    EXPECT_EQ(first->requester, 0x42u) << "the request value";
    EXPECT_EQ(first->echoToken, 0x77u);
    EXPECT_EQ(first->receivedKiB, 4u);
    // The source remembers the sequence of the latest request, which the answers repeat.
    EXPECT_EQ(source.GetPushRequestId(), first->sequence);
    for (const Delivery& d : recorder_.Deliveries()) {
        EXPECT_EQ(d.block.requestSequence, first->sequence);
        EXPECT_EQ(d.block.echoToken, test::p2p::TestPeer::EchoTokenOf(d.block.blockIndex));
    }

    mobilep2p::push::PushRequest push;
    push.firstNewSequence = 1;
    // The range of two blocks makes the peer push two, which brings the deliveries from 3 to 5.
    push.newRanges.push_back({1, 2});
    // No blocks are named here, so the result is not a block count: a push request by itself
    // counts as 1.
    EXPECT_EQ(second_.SendDataRequest(source, 0, kFileHash, {}, 0x42, &push), 1) << "1 with a push request";
    ASSERT_TRUE(recorder_.WaitForCount(5)) << "two pushed blocks";
    requests = peer.Messages();
    ASSERT_EQ(requests.size(), 2u);
    const auto second = test::p2p::ReadData2004(requests[1].bytes);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind, 2);
    EXPECT_EQ(second->sequence, first->sequence + 1);
    EXPECT_EQ(source.GetPushRequestId(), second->sequence);
    const auto pushed = recorder_.Deliveries();
    EXPECT_TRUE(pushed[3].block.pushItem && pushed[4].block.pushItem);

    // The source got no token after 0x77, and the first request used that one up, so this request
    // carries 0.
    EXPECT_EQ(second_.SendDataRequest(source, 0, kFileHash, blocks, 0, nullptr), 3);
    ASSERT_TRUE(test::waitUntil([&] { return peer.Messages().size() == 3; }));
    EXPECT_EQ(test::p2p::ReadData2004(peer.Messages()[2].bytes)->echoToken, 0u) << "the token goes once";
}

TEST_F(ProtocolAdapterSendTest, FirstFamilyDataRequestGetsBlockSix) {
    test::p2p::TestPeer peer(path_, 1, 0);
    DownloadSource source(peer.Info());
    const std::vector<std::uint32_t> blocks = {4};
    EXPECT_EQ(first_.SendDataRequest(source, 0x99, kFileHash, blocks, 0, nullptr), 1);
    ASSERT_TRUE(recorder_.WaitForCount(1));
    // The peer's answer has already arrived, so its request is certain to be in the list.
    const auto request = test::p2p::ReadData52(peer.Messages()[0].bytes);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->requester, 0x99u);
    EXPECT_EQ(request->blocks, blocks);
    const Delivery block = recorder_.Deliveries()[0];
    EXPECT_EQ(block.block.blockIndex, 4u);
    // Block 4 starts at 4096, which leaves 5000 - 4096 = 904 bytes.
    EXPECT_EQ(block.block.data.size(), static_cast<std::size_t>(kFileSize - 4 * 1024)) << "the short last block";
}

// The network here is never started, so each send is refused. Failure looks different by method:
// true from a connect request or call-me, 0 from a data request, false from a source query.
TEST_F(ProtocolAdapterSendTest, SendsThatTheNetworkRefusesReportFailure) {
    test::FixedApp app;
    communicate::Network stopped(&app);
    ProtocolAdapter first(1), second(2);
    first.Attach(&stopped);
    second.Attach(&stopped);
    test::p2p::TestPeer peer(path_, 2, 255);
    DownloadSource source(peer.Info());
    const std::vector<std::uint32_t> blocks = {1};
    EXPECT_TRUE(first.SendConnectRequest(source, 1, kFileHash, kFileSize, 3, 0, {}, 0)) << "true: not sent";
    EXPECT_TRUE(second.SendConnectRequest(source, 1, kFileHash, kFileSize, 3, 0, {}, 0));
    EXPECT_EQ(second.SendDataRequest(source, 0, kFileHash, blocks, 0, nullptr), 0);
    EXPECT_FALSE(first.SendSourceQuery(1, -1, kFileHash, false, 0, 3, true));
    EXPECT_TRUE(first.SendCallMe(1, 0, kFileHash, kFileSize, 0, CallMeTarget{}));
}

// The first family has two ways to send a call-me. A target with an address and a port gets it
// inside a relay frame, through the transmitter; one with neither gets it through the server of
// type 42.
TEST_F(ProtocolAdapterSendTest, FirstFamilyCallMeGoesThroughTheRelayFrameOrToServerType42) {
    test::p2p::TestPeer peer(path_, 1, 3);
    Transmitter transmitter(&client_.Network());
    first_.SetTransmitter(&transmitter);
    CallMeTarget target;
    target.address = communicate::TInAddr::FromIPv4String("127.0.0.1");
    target.peerId = 0x11223344;
    EXPECT_FALSE(first_.SendCallMe(7, 0, kFileHash, kFileSize, static_cast<std::uint16_t>(peer.Port()), target));
    const auto frame = peer.WaitFor(305);
    ASSERT_TRUE(frame);
    // The call-me is nested: the frame is parsed first, and its data is then read as an ordinary
    // call-me. Both layers carry the target's peer id.
    const auto relay = test::p2p::ReadRelayFrame(frame->bytes);
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->targetPeerId, 0x11223344u);
    EXPECT_EQ(relay->counterLow, 0x80000001u);
    const auto callMe = test::p2p::ReadCallMe42(relay->data);
    ASSERT_TRUE(callMe);
    EXPECT_EQ(callMe->requesterId, 7u);
    EXPECT_EQ(callMe->fileSize, static_cast<std::uint32_t>(kFileSize));
    EXPECT_EQ(callMe->targetPeerId, 0x11223344u);
    ASSERT_TRUE(recorder_.WaitForCount(1)) << "the peer behind the relay answered";
    EXPECT_EQ(recorder_.Deliveries()[0].kind, Delivery::Kind::kCheckSum);

    CallMeTarget any;
    any.peerId = 0x11223344;
    // Port 0 and an empty address leave only the way through the server, and the result is still
    // false for sent.
    EXPECT_FALSE(first_.SendCallMe(7, 0, kFileHash, kFileSize, 0, any));
    const auto viaServer = server_.WaitFor(42);
    ASSERT_TRUE(viaServer) << "server type 42";
    EXPECT_EQ(test::p2p::ReadCallMe42(viaServer->bytes)->targetPeerId, 0x11223344u);

    // Has a network but no transmitter, so the same target that worked above is refused instead of
    // being sent through the server.
    ProtocolAdapter bare(1);
    bare.Attach(&client_.Network());
    EXPECT_TRUE(bare.SendCallMe(7, 0, kFileHash, kFileSize, static_cast<std::uint16_t>(peer.Port()), target))
        << "no transmitter: not sent";
}

TEST_F(ProtocolAdapterSendTest, SecondFamilyCallMeGoesToTheRelayAndReportsNoHook) {
    test::p2p::TestPeer peer(path_, 2, 3);
    CallMeTarget target;
    target.address = communicate::TInAddr::FromIPv4String("127.0.0.1");
    target.peerId = 5;
    target.relay = server_.Address();
    target.extensionTags = {257};
    target.token = 9;
    // Unlike in the first family, true does not mean here that nothing was sent: the next check
    // finds message 2002 at the relay. The result only reports the missing hook.
    EXPECT_TRUE(second_.SendCallMe(0, 0, kFileHash, kFileSize, static_cast<std::uint16_t>(peer.Port()), target))
        << "no send hook is installed";
    EXPECT_TRUE(server_.WaitFor(2002)) << "the relay got the call-me";
    // The message goes to the relay's address alone; the target's own address and port, where the
    // peer listens, get nothing directly.
    EXPECT_TRUE(peer.Messages().empty());
}

TEST_F(ProtocolAdapterSendTest, RelayFrameFitsUpTo1379DataBytes) {
    Transmitter transmitter(&client_.Network());
    const Bytes tooLong(1380, 0x22);
    const Bytes longest(1379, 0x11);
    // The frame that is too long goes first, so if any of it were sent, it would be counted with
    // the good frame below.
    EXPECT_FALSE(
        transmitter.Transmit(server_.Address(), static_cast<std::uint16_t>(server_.Port()), 1, tooLong.data(), 1380));
    EXPECT_TRUE(
        transmitter.Transmit(server_.Address(), static_cast<std::uint16_t>(server_.Port()), 1, longest.data(), 1379));
    const auto frame = server_.WaitFor(305);
    ASSERT_TRUE(frame);
    // 1379 data bytes and 13 bytes of frame header.
    EXPECT_EQ(frame->bytes.size(), 1392u);
    // The first two bytes are the message type, low byte first: 0x0131 is 305.
    EXPECT_EQ(frame->bytes[0], 0x31);
    EXPECT_EQ(frame->bytes[1], 0x01);
    EXPECT_EQ(test::p2p::ReadRelayFrame(frame->bytes)->data, longest);
    EXPECT_EQ(server_.Messages().size(), 1u) << "nothing of the refused frame";
}

// The harness's faults, as later tests rely on them.
TEST_F(ProtocolAdapterSendTest, TestPeerFaultsShowOnTheWire) {
    struct Case {
        const char* name;
        test::p2p::PeerFaults faults;
        // The mode the reply must carry: 2 for a refusal, 1 for a missing file, 0 for an accepted
        // request.
        std::uint8_t mode;
        std::int64_t size;
    };
    test::p2p::PeerFaults refuse, noFile, wrongSize;
    refuse.refuse = true;
    noFile.noFile = true;
    // The error is added to the true size, so the peer reports 5003; the mode stays 0, and only
    // the size gives the fault away.
    wrongSize.sizeError = 3;
    const std::vector<Case> connects = {
        {"refuse", refuse, 2, kFileSize},
        {"no file", noFile, 1, kFileSize},
        {"wrong size", wrongSize, 0, kFileSize + 3},
    };
    for (const Case& c : connects) {
        // Each case has its own peer and source, so no fault or state carries over to the next.
        test::p2p::TestPeer peer(path_, 2, 255, c.faults);
        DownloadSource source(peer.Info());
        const std::size_t before = recorder_.Deliveries().size();
        ASSERT_FALSE(second_.SendConnectRequest(source, 0, kFileHash, kFileSize, 3, 0, {}, 0)) << c.name;
        ASSERT_TRUE(recorder_.WaitForCount(before + 1)) << c.name;
        EXPECT_EQ(recorder_.Deliveries()[before].reply.mode, c.mode) << c.name;
        EXPECT_EQ(recorder_.Deliveries()[before].reply.fileSize, c.size) << c.name;
    }

    std::ifstream in(path_, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Bytes first(file.begin(), file.begin() + 1024);
    test::p2p::PeerFaults faults;
    faults.fillerBlocks = {1};
    faults.wrongBlocks = {2};
    // Four blocks are asked for, so the peer falls silent before the last one, block 3.
    faults.silenceAfter = 3;
    test::p2p::TestPeer peer(path_, 2, 255, faults);
    DownloadSource source(peer.Info());
    const std::size_t before = recorder_.Deliveries().size();
    const std::vector<std::uint32_t> blocks = {0, 1, 2, 3};
    // The result counts the blocks asked for, not those answered, so it is 4 although three come
    // back.
    ASSERT_EQ(second_.SendDataRequest(source, 0, kFileHash, blocks, 0, nullptr), 4);
    ASSERT_TRUE(recorder_.WaitForCount(before + 3));
    // Waits for the peer's own count as well, so that the check for exactly three deliveries comes
    // after it has sent its last block.
    EXPECT_TRUE(test::waitUntil([&] { return peer.BlocksSent() == 3; }));
    const auto got = recorder_.Deliveries();
    ASSERT_EQ(got.size(), before + 3) << "silent after three blocks";
    EXPECT_EQ(got[before].block.data, first);
    EXPECT_EQ(got[before + 1].block.data, Bytes(1024, 0)) << "filler";
    // Block 2 starts at byte 2048. The inversion works on a wider int, so it is cut back to one
    // byte before comparing: 0x0D becomes 0xF2.
    for (std::size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(got[before + 2].block.data[i], static_cast<std::uint8_t>(~file[2048 + i])) << "inverted";
}

}  // namespace
