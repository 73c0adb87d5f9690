/*
 * Drives network objects against each other and against loopback UDP responders, checking what
 * goes out, who hears what comes in and when a request's record ends. StartNetwork configures,
 * starts and waits for the worker, since ports and server lists are only looked at after that.
 * Sends return before delivery, so the tests poll a listener's call count or a responder's packet
 * store and compare the recorded bytes, ids and addresses afterwards. OnPacket and OnRecvData are
 * called directly where a packet must be shaped by hand; those calls run the handlers before they
 * return, so no polling follows.
 */
#include "engine/net/network/Network.h"
#include "engine/net/network/NetworkImpl.h"
#include "engine/net/network/UdpPortSearch.h"
#include "engine/net/udp/UdpChannel.h"

#include "NetworkPeers.h"
#include "support/ManualClockScope.h"
#include "support/Sockets.h"
#include "support/ThreadWakes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using communicate::Network;
using communicate::TInAddr;
using communicate::TRecvPacket;
using communicate::TSockAddr;
using Bytes = std::vector<std::uint8_t>;

const TInAddr kLoopbackAddr = TInAddr::FromIPv4String("127.0.0.1");
// Server types and the group keys they map to: 44 -> 18, 100 -> 28.
constexpr std::int32_t kTypeA = 44;
// Messages to this type leave as frame kind 105 even when they are short, where kTypeA gives kind
// 101.
constexpr std::int32_t kTypeFragmented = 100;
// No group exists for this type: index and count lookups give -1, and Request and SendToAllServers
// return false.
constexpr std::int32_t kTypeWithoutGroup = 3;

// A port that was free a moment ago; the port search goes on above it if
// someone took it since.
std::int32_t FreeUdpPort() {
    // Port 0 lets the system choose. If the channel does not open, the result is 0, which
    // HoldFiveFrom has to filter out.
    communicate::detail::UdpChannel probe(0);
    return probe.Open() ? probe.GetPort() : 0;
}

std::string ListOf(const std::string& host, std::int32_t port) {
    const std::string entry = host + ":" + std::to_string(port);
    return ";18:" + entry + ";28:" + entry;
}

// A network set up in the download centre's order, started and waited for.
std::unique_ptr<Network> StartNetwork(test::FixedApp& app, const std::string& plainList,
                                      std::int32_t preferredPort = FreeUdpPort()) {
    // The default for preferredPort is evaluated anew at each call, so two networks in one test
    // each ask for a port of their own.
    auto network = std::make_unique<Network>(&app);
    network->SetUserAgent("A");
    network->SetConfig({preferredPort, "", plainList.empty() ? "" : test::PackedServerList(plainList)});
    network->SetAddressFamilyMode(2);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failure the
    // caller still gets a network, though one that may not be running.
    EXPECT_TRUE(network->Start());
    network->SetOnline(1);
    // This name is what makes GetUserAgentSuffix return "-wifi".
    network->SetNetTypeName("wifi");
    // A true result from Start only says that the worker was launched; IsStarted turns true later,
    // on the worker's own time.
    EXPECT_TRUE(test::waitUntil([&] { return network->IsStarted(); })) << "worker did not start";
    return network;
}

// Reads the port actually bound, which can differ from the preferred one, so it is only useful
// after the start and must be read again after a restart.
TSockAddr AddressOf(const Network& network) { return {kLoopbackAddr, network.GetLocalPort()}; }

// Puts the id in front in little-endian order: 0x0102 with {9, 8, 7} becomes the five bytes 02 01
// 09 08 07.
Bytes MessageOf(std::uint16_t messageId, std::initializer_list<std::uint8_t> rest) {
    Bytes bytes(2 + rest.size());
    bytes[0] = static_cast<std::uint8_t>(messageId & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(messageId >> 8);
    std::copy(rest.begin(), rest.end(), bytes.begin() + 2);
    return bytes;
}

TEST(NetworkExchangeTest, TwoNetworksExchangeMessagesThroughSendToAndHandlers) {
    test::FixedApp app;
    auto a = StartNetwork(app, "");
    auto b = StartNetwork(app, "");
    ASSERT_GT(a->GetLocalPort(), 0);
    ASSERT_NE(a->GetLocalPort(), b->GetLocalPort());
    EXPECT_EQ(a->GetUserAgentSuffix(), "-wifi");

    test::Listener first("first"), second("second"), other("other");
    // With one shared log the order of calls across listeners can be compared, and first.Count()
    // counts the calls of all three.
    second.ShareLog(first);
    other.ShareLog(first);
    EXPECT_TRUE(b->AddHandler(0x0102, &test::Listener::Handle, &first));
    EXPECT_TRUE(b->AddHandler(0x0102, &test::Listener::Handle, &second));
    // The pair is already listed, so the call succeeds without adding it. A second entry would
    // make every message produce three calls and break the steps of two below.
    EXPECT_TRUE(b->AddHandler(0x0102, &test::Listener::Handle, &first)) << "kept once";
    EXPECT_TRUE(b->AddHandler(0x0203, &test::Listener::Handle, &other));

    struct Case {
        std::uint32_t flags;
        bool sent;
    };
    // The zero word and the words with top byte 0x70 are sent; top bytes 0x72 and 0x01 make SendTo
    // return false.
    const Case cases[] = {{0, true},          {0x70000003, true},  {0x70000002, true},
                          {0x70000004, true}, {0x72000003, false}, {0x01000003, false}};
    const Bytes message = MessageOf(0x0102, {9, 8, 7});
    std::size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(a->SendTo(message.data(), static_cast<std::int32_t>(message.size()), nullptr, c.flags, AddressOf(*b)),
                  c.sent);
        // A refused send adds nothing to expected. If it were delivered after all, its calls would
        // upset the exact count taken after the removals.
        if (!c.sent) continue;
        expected += 2;
        // Waits with >= so that a surplus call does not turn into a time-out; the exact comparison
        // two lines on reports it instead.
        ASSERT_TRUE(test::waitUntil([&] { return first.Count() >= expected; })) << first.Count();
        const std::vector<test::Heard> calls = first.Calls();
        ASSERT_EQ(calls.size(), expected);
        EXPECT_EQ(calls[expected - 2].who, "first") << "registration order";
        EXPECT_EQ(calls[expected - 1].who, "second");
        // Both handlers get the whole message, id bytes included. The source equals a's own
        // address because a sends from the port it receives on.
        for (std::size_t i = expected - 2; i < expected; ++i) {
            EXPECT_EQ(calls[i].messageId, 0x0102);
            EXPECT_EQ(calls[i].bytes, message);
            EXPECT_EQ(calls[i].source, AddressOf(*a));
            EXPECT_GT(calls[i].packetId, 0);
        }
    }

    // Removing one pair leaves the others of the id; a pair never added is
    // not found.
    EXPECT_TRUE(b->RemoveHandler(0x0102, &test::Listener::Handle, &first));
    // Fails although the pair was added twice, which shows that the second add left no extra
    // entry.
    EXPECT_FALSE(b->RemoveHandler(0x0102, &test::Listener::Handle, &first));
    // The listener is registered, but under 0x0203: the id is part of what has to match.
    EXPECT_FALSE(b->RemoveHandler(0x0102, &test::Listener::Handle, &other));
    ASSERT_TRUE(a->SendTo(message.data(), static_cast<std::int32_t>(message.size()), nullptr, 0, AddressOf(*b)));
    const Bytes toOther = MessageOf(0x0203, {1});
    ASSERT_TRUE(a->SendTo(toOther.data(), static_cast<std::int32_t>(toOther.size()), nullptr, 0, AddressOf(*b)));
    ASSERT_TRUE(test::waitUntil([&] { return first.Count() >= expected + 2; }));
    const std::vector<test::Heard> calls = first.Calls();
    ASSERT_EQ(calls.size(), expected + 2);
    // Compared as multisets because these are two separate datagrams, and their order of arrival
    // is not under test.
    EXPECT_EQ((std::multiset<std::string>{calls[expected].who, calls[expected + 1].who}),
              (std::multiset<std::string>{"second", "other"}));
}

TEST(NetworkExchangeTest, PacketIdsAddTheCounterBaseToTheSequenceAndNeverRepeat) {
    // The fixed base for the ids; the other tests leave it at the default because they only
    // compare ids with each other.
    test::FixedApp app(0x1234);
    test::UdpResponder server(false);
    ASSERT_TRUE(server.Opened());
    auto network = StartNetwork(app, "");
    const TSockAddr target{kLoopbackAddr, server.Port()};
    const Bytes message = MessageOf(5, {0});
    ASSERT_TRUE(network->SendTo(message.data(), 3, nullptr, 0, target));
    const auto firstPacket = server.Packets().WaitFor([](const TRecvPacket&) { return true; });
    ASSERT_TRUE(firstPacket);
    // The sequence number sits in the upper 32 bits and starts at 1, so the first id is
    // 0x0000000100001234.
    EXPECT_EQ(firstPacket->packetId, 0x1234 + (std::int64_t{1} << 32));
    // Empties the store. Left there, the first packet would be inserted again below and reported
    // as a repeated id.
    server.Packets().Take();

    // Rounds small enough for the receiver's socket buffer, so that every
    // datagram arrives; within a round the threads race for ids.
    constexpr int kThreads = 4;
    // Four threads with five sends make 20 datagrams a round, 160 over the eight rounds.
    constexpr int kEach = 5;
    constexpr int kRounds = 8;
    std::set<std::int64_t> ids{firstPacket->packetId};
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> senders;
        for (int t = 0; t < kThreads; ++t) {
            senders.emplace_back([&] {
                for (int i = 0; i < kEach; ++i) EXPECT_TRUE(network->SendTo(message.data(), 3, nullptr, 0, target));
            });
        }
        for (std::thread& sender : senders) sender.join();
        // The 1 is the packet sent before the rounds: 21 ids are due after the first round and 161
        // after the last.
        const std::size_t expected = 1 + static_cast<std::size_t>((round + 1) * kThreads * kEach);
        ASSERT_TRUE(test::waitUntil([&] {
            // Take removes what it returns, so a packet is inserted once however often the
            // condition is polled, and a failed insert means two packets with one id.
            for (const TRecvPacket& packet : server.Packets().Take()) {
                EXPECT_TRUE(ids.insert(packet.packetId).second) << "repeated id " << packet.packetId;
            }
            return ids.size() == expected;
        })) << ids.size();
    }
    // The highest sequence number is 1 + 8 * 4 * 5 = 161. Together with 161 distinct ids this
    // shows that the racing threads skipped no number.
    EXPECT_EQ(*ids.rbegin(), 0x1234 + (std::int64_t{1 + kRounds * kThreads * kEach} << 32));
}

TEST(NetworkExchangeTest, RequestsAreAnsweredByTheResponderInTheirFrameKind) {
    test::FixedApp app;
    test::UdpResponder server(true);
    ASSERT_TRUE(server.Opened());
    auto network = StartNetwork(app, ListOf("127.0.0.1", server.Port()));
    EXPECT_EQ(network->GetServerCount(kTypeA), 1);
    EXPECT_EQ(network->GetServerIndex(kTypeA), 0);
    EXPECT_EQ(network->GetServerIndex(kTypeWithoutGroup), -1);
    EXPECT_EQ(network->GetServerCount(kTypeWithoutGroup), -1);

    struct Case {
        std::int32_t type;
        std::uint8_t kind;
    };
    // Both types lead to the same responder, so the frame kind is the only difference on the wire.
    for (const Case c : {Case{kTypeA, 101}, Case{kTypeFragmented, 105}}) {
        SCOPED_TRACE(c.type);
        test::Listener listener("response");
        const Bytes request = MessageOf(0x0777, {1, 2});
        ASSERT_TRUE(network->Request(9, c.type, request.data(), static_cast<std::int32_t>(request.size()),
                                     &test::Listener::Respond, &listener));
        ASSERT_TRUE(test::waitUntil([&] { return listener.Count() == 1; }));
        const std::vector<TRecvPacket> got = server.Packets().Take();
        // A four-byte request fits in a single fragment, so type 100 also gives exactly one
        // datagram.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].kind, c.kind) << "short requests of type 100 still go as fragments";
        EXPECT_EQ(test::Message(got[0]), request);
        const test::Heard answer = listener.Calls()[0];
        // The responder sends the request's id back, and that id is what leads the answer to its
        // pending record.
        EXPECT_EQ(answer.packetId, got[0].packetId);
        EXPECT_EQ(answer.bytes, server.Reply());
        EXPECT_EQ(answer.source.port, server.Port());
        // Checked without waiting, so the record has to leave the pending table before the
        // response function is called.
        EXPECT_EQ(network->Impl().GetPendingCount(), 0u);
    }

    // Without a server for the type the function hears the id alone, at once.
    test::Listener refused("refused");
    const Bytes request = MessageOf(1, {1});
    // Counted right after the call, because a refusal runs the function on the calling thread. The
    // id is still a real one, while bytes and source stay empty.
    EXPECT_FALSE(network->Request(9, kTypeWithoutGroup, request.data(), 3, &test::Listener::Respond, &refused));
    ASSERT_EQ(refused.Count(), 1u);
    EXPECT_GT(refused.Calls()[0].packetId, 0);
    EXPECT_TRUE(refused.Calls()[0].bytes.empty());
    EXPECT_TRUE(refused.Calls()[0].source.addr.IsAny());
    EXPECT_EQ(network->Impl().GetPendingCount(), 0u);
}

// Requests made while the worker expires old ones: a record added between
// the worker reading the clock and taking the lock once looked 2^32 ms old.
TEST(NetworkExchangeTest, ManyRequestsInARowAreAllAnswered) {
    test::FixedApp app;
    test::UdpResponder server(true);
    ASSERT_TRUE(server.Opened());
    auto network = StartNetwork(app, ListOf("127.0.0.1", server.Port()));
    test::Listener listener("response");
    const Bytes request = MessageOf(0x0777, {1});
    // Each request waits for the one before, so the add meets the worker's expiry pass at many
    // different moments. If a record is stamped 1 ms after the worker's clock reading, an unsigned
    // 32-bit age would be -1, that is 4294967295 ms, and the record would be dropped at once.
    for (std::size_t i = 1; i <= 3000; ++i) {
        ASSERT_TRUE(network->Request(9, kTypeA, request.data(), 3, &test::Listener::Respond, &listener));
        ASSERT_TRUE(test::waitUntil([&] { return listener.Count() == i; })) << "request " << i << " unanswered";
        // Throws the received requests away, so that 3000 of them do not pile up in the responder.
        server.Packets().Take();
    }
}

TEST(NetworkExchangeTest, DispatchRunsHandlersByKindAndLengthAndCompletesByIdAndPath) {
    test::FixedApp app;
    // Does not answer, so a record can only be completed by the packets this test hands to
    // OnPacket.
    test::UdpResponder silent(false);
    ASSERT_TRUE(silent.Opened());
    auto network = StartNetwork(app, ListOf("127.0.0.1", silent.Port()));
    test::Listener handler("handler");
    // 0x0201 is the little-endian reading of the bytes 01 02 that open each message in the table.
    ASSERT_TRUE(network->AddHandler(0x0201, &test::Listener::Handle, &handler));

    // handled and completes are separate because a packet can do either without the other:
    // handlers depend on kind and length, completion on id and path.
    struct Case {
        const char* name;
        std::uint8_t kind;
        Bytes message;
        communicate::detail::PendingPath path;
        bool handled;
        bool completes;
    };
    const auto udp = communicate::detail::PendingPath::kUdp;
    const auto http = communicate::detail::PendingPath::kHttp;
    const Case cases[] = {
        {"2 bytes completes but reaches no handler", 101, {0x01, 0x02}, udp, false, true},
        {"3 bytes reaches the handler", 101, {0x01, 0x02, 0}, udp, true, true},
        {"kind 255 reaches no handler", 255, {0x01, 0x02, 0}, udp, false, true},
        {"kind 0 reaches no handler", 0, {0x01, 0x02, 0}, udp, false, true},
        {"the HTTP path cannot end a UDP request", 1, {0x01, 0x02, 0}, http, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Listener response("response");
        const Bytes request = MessageOf(9, {9});
        // Every case makes a request of its own, and its id is then read from the wire, as the
        // test cannot know it beforehand.
        ASSERT_TRUE(network->Request(1, kTypeA, request.data(), 3, &test::Listener::Respond, &response));
        const auto sent = silent.Packets().WaitFor([](const TRecvPacket&) { return true; });
        ASSERT_TRUE(sent);
        // Cleared so that the next case's wait cannot return this packet and its spent id.
        silent.Packets().Take();

        TRecvPacket packet;
        packet.packetId = sent->packetId;
        packet.kind = c.kind;
        // With readPos at 1, a three-byte message lies in a four-byte payload. Code that ignored
        // readPos would take EE 01 for the id and miss the handler.
        packet.payload = Bytes{0xEE};  // a head byte before the message
        packet.payload.insert(packet.payload.end(), c.message.begin(), c.message.end());
        packet.readPos = 1;
        packet.length = static_cast<std::int32_t>(c.message.size());
        // Runs handlers and the response function on this thread, so the counts can be checked
        // straight away.
        network->Impl().OnPacket(std::move(packet), c.path);

        EXPECT_EQ(handler.Count(), c.handled ? 1u : 0u);
        if (c.handled) {
            EXPECT_EQ(handler.Calls()[0].bytes, c.message);
        }
        ASSERT_EQ(response.Count(), c.completes ? 1u : 0u);
        if (c.completes) {
            EXPECT_EQ(response.Calls()[0].bytes, c.message);
            EXPECT_EQ(response.Calls()[0].packetId, sent->packetId);
        }
        // The HTTP case leaves its record behind, so it has to stay last: a case after it would
        // find a count that is one too high.
        EXPECT_EQ(network->Impl().GetPendingCount(), c.completes ? 0u : 1u);
        // Assigns into the same object, so the pointer given to AddHandler stays good while the
        // count goes back to zero.
        handler = test::Listener("handler");
    }
}

TEST(NetworkExchangeTest, BytesFedInReachHandlersAsAnUnaddressedMessage) {
    test::FixedApp app;
    Network network(&app);
    test::Listener handler("handler");
    ASSERT_TRUE(network.AddHandler(0x0A0B, &test::Listener::Handle, &handler));
    // The network was never started: feeding bytes in needs no worker, and empty input reaches
    // nobody.
    network.OnRecvData({});
    EXPECT_EQ(handler.Count(), 0u);
    const Bytes bytes = MessageOf(0x0A0B, {1, 2, 3});
    network.OnRecvData(bytes);
    ASSERT_EQ(handler.Count(), 1u);
    EXPECT_EQ(handler.Calls()[0].bytes, bytes);
    // Bytes fed in this way come without a frame or a sender, so id, address and port are all
    // zero.
    EXPECT_EQ(handler.Calls()[0].packetId, 0);
    EXPECT_TRUE(handler.Calls()[0].source.addr.IsAny());
    EXPECT_EQ(handler.Calls()[0].source.port, 0);
}

TEST(NetworkExchangeTest, AnUnansweredRequestIsDroppedAfterItsTimeoutWithoutACall) {
    // From here on the network's time moves only through advance, so the request cannot expire
    // before the test wants it to.
    test::ManualClockScope clock;
    test::FixedApp app;
    test::UdpResponder silent(false);
    ASSERT_TRUE(silent.Opened());
    auto network = StartNetwork(app, ListOf("127.0.0.1", silent.Port()));
    test::Listener response("response");
    const Bytes request = MessageOf(9, {9});
    ASSERT_TRUE(network->Request(1, kTypeA, request.data(), 3, &test::Listener::Respond, &response));
    const auto sent = silent.Packets().WaitFor([](const TRecvPacket&) { return true; });
    // The request has to be on the wire before the clock moves, as its id and source are needed
    // for the late answer.
    ASSERT_TRUE(sent);

    clock.advance(5.001);
    network->Wake();
    ASSERT_TRUE(test::waitUntil([&] { return network->Impl().GetPendingCount() == 0; })) << "not expired";
    EXPECT_EQ(response.Count(), 0u);
    // The late answer reaches its handler and finds nothing to complete.
    test::Listener handler("handler");
    // The responder's reply carries message id 0x1234. Hearing it here tells the test that the
    // late answer has arrived; without that, zero response calls would prove nothing.
    ASSERT_TRUE(network->AddHandler(0x1234, &test::Listener::Handle, &handler));
    ASSERT_TRUE(silent.Answer(sent->packetId, sent->source));
    ASSERT_TRUE(test::waitUntil([&] { return handler.Count() == 1; })) << "the answer did not arrive";
    EXPECT_EQ(response.Count(), 0u);
}

TEST(NetworkExchangeTest, IdleWorkerSleepsAndWakesForARequestsDeadline) {
    test::FixedApp app;
    test::UdpResponder silent(false);
    ASSERT_TRUE(silent.Opened());
    auto network = StartNetwork(app, ListOf("127.0.0.1", silent.Port()));
    // Past its start: asleep with nothing pending, without a time-out.
    ASSERT_TRUE(test::waitUntil([] {
        // Both conditions are needed: a worker that polls also waits on a condition, but with a
        // time-out.
        const test::ThreadSleep wait = test::threadSleep("Network");
        return wait.inConditionWait && !wait.hasTimeOut;
    })) << "the idle worker never slept without a time-out";
    // Every time the thread blocks of its own accord this counter goes up, so the difference over
    // a span shows how often it woke and slept again.
    std::int64_t before = test::voluntarySwitches("Network");
    ASSERT_GE(before, 0);
    // Many of the steps a cadence would wake at.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // One switch is allowed for a stray wake-up. Polling every 50 ms would add about ten in this
    // half second.
    EXPECT_LE(test::voluntarySwitches("Network") - before, 1) << "nothing pending, no wake-up";

    // Nothing but its own deadline wakes the worker for an unanswered request.
    test::Listener response("response");
    const Bytes request = MessageOf(9, {9});
    ASSERT_TRUE(network->Request(1, kTypeA, request.data(), 3, &test::Listener::Respond, &response));
    ASSERT_TRUE(silent.Packets().WaitFor([](const TRecvPacket&) { return true; }));
    // Read again once the request has arrived, so that the wake-ups spent on sending it are left
    // out.
    before = test::voluntarySwitches("Network");
    const auto timeout = std::chrono::milliseconds(communicate::detail::Network::kRequestTimeoutMs);
    // This test runs on the real clock, so it waits for the full time-out plus some slack for a
    // loaded machine.
    EXPECT_TRUE(test::waitUntil([&] { return network->Impl().GetPendingCount() == 0; },
                                timeout + test::scaled(std::chrono::seconds(5))))
        << "the request outlived its time-out";
    // A handful of switches covers the wake-up at the deadline; a worker polling towards it would
    // need far more.
    EXPECT_LE(test::voluntarySwitches("Network") - before, 4) << "it slept until the deadline";
    EXPECT_EQ(response.Count(), 0u);
}

TEST(NetworkExchangeTest, HostNamesAreResolvedBeforeTheSend) {
    test::FixedApp app;
    test::UdpResponder server(false);
    ASSERT_TRUE(server.Opened());
    auto network = StartNetwork(app, ListOf("localhost", server.Port()));
    const Bytes message = MessageOf(0x31, {4});
    // True means that the send was accepted. The name may still have to be looked up, so arrival
    // is waited for separately.
    ASSERT_TRUE(network->SendToServer(1, kTypeA, message.data(), 3));
    const auto byName = server.Packets().WaitFor([](const TRecvPacket&) { return true; });
    ASSERT_TRUE(byName) << "the resolved send did not arrive";
    EXPECT_EQ(byName->kind, 101);
    EXPECT_EQ(test::Message(*byName), message);
    server.Packets().Take();

    ASSERT_TRUE(network->SendToHost("localhost", server.Port(), message.data(), 3));
    ASSERT_TRUE(network->SendToHost("127.0.0.1", server.Port(), message.data(), 3));
    std::size_t arrived = 0;
    // The two datagrams may be seen in different polls and Take empties the store, so the number
    // is added up across polls.
    EXPECT_TRUE(test::waitUntil([&] { return (arrived += server.Packets().Take().size()) == 2; })) << arrived;
}

TEST(NetworkExchangeTest, SendToAllServersSendsOncePerLevelEachWithItsOwnId) {
    test::FixedApp app;
    test::UdpResponder server(false);
    ASSERT_TRUE(server.Opened());
    auto network = StartNetwork(app, ListOf("127.0.0.1", server.Port()));
    // Both levels lead to the one responder, the first by number and the second by name.
    const std::string port = std::to_string(server.Port());
    // Levels come only after start: the list given before is dropped.
    network->SetServerList(";18:127.0.0.1:" + port + "|localhost:" + port);
    EXPECT_EQ(network->GetServerCount(kTypeA), 1);
    EXPECT_EQ(network->NextServerIndex(kTypeA, 0), 1);

    const Bytes message = MessageOf(0x44, {4});
    // Without a group there is nobody to send to, and the call says so.
    EXPECT_FALSE(network->SendToAllServers(1, kTypeWithoutGroup, message.data(), 3, 0));
    ASSERT_TRUE(network->SendToAllServers(1, kTypeA, message.data(), 3, 0));
    // Collecting ids instead of counting packets makes three copies under one id stay at size 1
    // and fail.
    std::set<std::int64_t> ids;
    EXPECT_TRUE(test::waitUntil([&] {
        for (const TRecvPacket& packet : server.Packets().Take()) ids.insert(packet.packetId);
        return ids.size() == 3;
    })) << "the balance server and one of each of two levels: "
        << ids.size();
}

TEST(NetworkExchangeTest, AServerListBeforeStartIsDropped) {
    test::FixedApp app;
    Network network(&app);
    // The network is built by hand here because StartNetwork would already have started it before
    // the list could be given.
    network.SetServerList(";18:a:1|b:2");
    network.SetConfig({FreeUdpPort(), "", test::PackedServerList(";18:127.0.0.1:9")});
    ASSERT_TRUE(network.Start());
    ASSERT_TRUE(test::waitUntil([&] { return network.IsStarted(); }));
    EXPECT_EQ(network.GetServerCount(kTypeA), 1) << "only the configured list's balance server";
}

// Holds a UDP port on both families, as the channel binds it.
struct BusyPort {
    // Opens a socket in each family. Held is false if either failed, so a port busy in just one
    // family is not taken for held.
    explicit BusyPort(int port)
        : v4(test::BoundSocket(AF_INET, SOCK_DGRAM, port, false)),
          v6(test::BoundSocket(AF_INET6, SOCK_DGRAM, port, false)) {}
    bool Held() const { return v4.get() >= 0 && v6.get() >= 0; }
    test::Fd v4;
    test::Fd v6;
};

// A port p with p to p + 4 held by this test and the first drawn port free.
std::vector<std::unique_ptr<BusyPort>> HoldFiveFrom(std::int32_t& p) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        p = FreeUdpPort();
        // Drops a failed probe and keeps the row inside the port range: from 65530 the last port
        // held is 65534.
        if (p <= 0 || p > 65530) continue;
        std::vector<std::unique_ptr<BusyPort>> held;
        for (int i = 0; i < 5; ++i) {
            auto port = std::make_unique<BusyPort>(p + i);
            // Leaves fewer than five, so the check below fails, this row is released and the next
            // attempt starts with a new port.
            if (!port->Held()) break;
            held.push_back(std::move(port));
        }
        // Index 5 is the first candidate after p to p + 4. The temporary binds it to prove it free
        // and releases it at the end of the statement, while the five stay held.
        if (held.size() == 5 && BusyPort(communicate::detail::UdpPortCandidates(p)[5]).Held()) return held;
    }
    return {};
}

TEST(NetworkExchangeTest, ThePortSearchSkipsTakenPortsThenDrawsPorts) {
    test::FixedApp app;
    {
        const std::int32_t p = FreeUdpPort();
        BusyPort taken(p);
        ASSERT_TRUE(taken.Held());
        auto network = StartNetwork(app, "", p);
        EXPECT_EQ(network->GetLocalPort(), p + 1);
    }
    std::int32_t p = 0;
    // Has to live until the network has chosen its port, or the search would find p free again.
    const auto held = HoldFiveFrom(p);
    ASSERT_EQ(held.size(), 5u) << "no five free ports in a row";
    auto network = StartNetwork(app, "", p);
    // Works only because UdpPortCandidates gives the same ports for the same p each time it is
    // asked.
    EXPECT_EQ(network->GetLocalPort(), communicate::detail::UdpPortCandidates(p)[5]);
}

TEST(NetworkExchangeTest, StopEndsEverythingAndStartWorksAgain) {
    test::FixedApp app;
    auto a = StartNetwork(app, "");
    auto b = StartNetwork(app, "");
    test::Listener handler("handler");
    ASSERT_TRUE(b->AddHandler(0x0102, &test::Listener::Handle, &handler));
    const Bytes message = MessageOf(0x0102, {1});

    EXPECT_TRUE(b->Stop(0)) << "asking without waiting";
    // Waits for the worker to end, which is why the next line can expect IsStarted to be false
    // without polling.
    EXPECT_TRUE(b->Stop(1));
    EXPECT_FALSE(b->IsStarted());
    EXPECT_FALSE(b->Stop(1)) << "no worker left";
    EXPECT_FALSE(b->SendTo(message.data(), 3, nullptr, 0, AddressOf(*a)));
    EXPECT_EQ(b->GetServerIndex(kTypeA), -1);

    // Neither the configuration nor the handler is given again; the handler added before the stop
    // is the one that hears the message below.
    ASSERT_TRUE(b->Start());
    ASSERT_TRUE(test::waitUntil([&] { return b->IsStarted(); }));
    ASSERT_GT(b->GetLocalPort(), 0);
    ASSERT_TRUE(a->SendTo(message.data(), 3, nullptr, 0, AddressOf(*b)));
    EXPECT_TRUE(test::waitUntil([&] { return handler.Count() == 1; })) << "a restarted network receives";
    ASSERT_TRUE(b->SendTo(message.data(), 3, nullptr, 0, AddressOf(*a)));
}

TEST(NetworkExchangeTest, ResetKeepsThePortAndTheNetworkReceiving) {
    test::FixedApp app;
    auto a = StartNetwork(app, "");
    auto b = StartNetwork(app, "");
    const std::int32_t port = b->GetLocalPort();
    test::Listener handler("handler");
    ASSERT_TRUE(b->AddHandler(0x0102, &test::Listener::Handle, &handler));
    b->Reset();
    b->Wake();
    const Bytes message = MessageOf(0x0102, {1});
    // The sockets are rebuilt on the UDP thread; a datagram sent in between
    // may be lost, so it is sent again until one arrives.
    EXPECT_TRUE(test::waitUntil([&] {
        a->SendTo(message.data(), 3, nullptr, 0, AddressOf(*b));
        // Gives each datagram 100 ms to arrive before the outer wait sends another.
        return test::waitUntil([&] { return handler.Count() > 0; }, std::chrono::milliseconds(100));
    }));
    EXPECT_EQ(b->GetLocalPort(), port);
}

TEST(NetworkExchangeTest, ALookupAnsweredAfterTheNetworkWentTouchesNothing) {
    test::FixedApp app;
    test::UdpResponder server(false);
    ASSERT_TRUE(server.Opened());
    for (int round = 0; round < 20; ++round) {
        auto network = StartNetwork(app, ListOf("localhost", server.Port()));
        const Bytes message = MessageOf(0x31, {4});
        ASSERT_TRUE(network->SendToServer(1, kTypeA, message.data(), 3));
        // Even rounds stop the network before it is destroyed, odd rounds destroy it while it
        // runs, ten of each. The lookup of "localhost" may still be under way, and the test passes
        // if its late result causes no crash.
        if (round % 2 == 0) network->Stop(1);
    }
}

}  // namespace
