/*
 * Sends frames of each kind over loopback and checks what a channel delivers, answers, forwards or
 * drops. The fixture pairs a sender with a receiver whose callback fills a packet store that the
 * tests wait on and empty; plain sockets take the place of one side where the bytes on the wire
 * matter. That something did not arrive is mostly shown by order: a marker or an echo sent later
 * from the same socket has come through, so what went before it has been handled. Forwarding is
 * checked first for its address rules, then for its limit to registered peers.
 */
#include "engine/net/address/SystemAddress.h"
#include "engine/net/common/FrameCheck.h"
#include "engine/net/udp/ForwardPolicy.h"
#include "engine/net/udp/ForwardTargets.h"
#include "engine/net/udp/UdpChannel.h"
#include "engine/net/udp/UdpFrame.h"
#include "engine/net/udp/UdpReceiver.h"

#include "UdpPackets.h"
#include "support/Process.h"
#include "support/Sockets.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

using communicate::TInAddr;
using communicate::TRecvPacket;
using communicate::TSockAddr;
using communicate::detail::FragmentHead;
using communicate::detail::UdpChannel;
using Bytes = std::vector<std::uint8_t>;

const TInAddr kLoopback = TInAddr::FromIPv4String("127.0.0.1");

// Makes content that gives away a misplaced piece. The term i * 7 alone repeats every 256 bytes,
// and i / 251 shifts each further stretch: with seed 3, byte 0 is 3, byte 1 is 10 and byte 256 is
// 4 instead of 3 again. The length must not be negative.
Bytes Pattern(std::int32_t length, std::uint8_t seed) {
    Bytes bytes(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return bytes;
}

// The ordinary policy refuses loopback, the only network these tests use, so that one address is
// let through on any port and all others keep the real rules.
bool AllowLoopback(const TInAddr& target, std::int32_t port) {
    return target == kLoopback || communicate::detail::IsForwardTargetAllowed(target, port);
}

// ASSERT_EQ leaves only this function, so after a failed send the calling test is marked as failed
// but goes on.
void SendRaw(int fd, int port, const Bytes& bytes) {
    sockaddr_storage target;
    const socklen_t length = communicate::ToSockaddr(kLoopback, port, target);
    ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), length),
              static_cast<ssize_t>(bytes.size()));
}

/// The next datagram on `fd`, or nothing once `limit` passed.
Bytes ReceiveRaw(int fd, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    if (!test::Readable(fd, limit)) return {};
    // recv discards what does not fit, so the buffer is well above the 1428 bytes of a full
    // fragment.
    Bytes bytes(4096);
    const ssize_t n = ::recv(fd, bytes.data(), bytes.size(), 0);
    // An error, an empty datagram and a time-out all give an empty result; callers cannot tell
    // them apart.
    bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return bytes;
}

// A receiving channel and a sending one on loopback; packets are declared
// first so that they outlive the listener threads.
class UdpChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Callback and policy are set before Open, since datagrams can come in from then on.
        receiver_.SetRecvCallback(&packets_, &test::UdpPackets::OnPacket);
        receiver_.SetForwardPolicy(AllowLoopback);
        ASSERT_TRUE(sender_.Open());
        ASSERT_TRUE(receiver_.Open());
        // Port 0 lets the system choose; the tests need the real number to send to.
        ASSERT_GT(receiver_.GetPort(), 0);
    }

    test::UdpPackets packets_;
    UdpChannel sender_{0};
    UdpChannel receiver_{0};
};

TEST_F(UdpChannelTest, EveryKindArrivesUnchangedUpToItsLimitAndFailsAbove) {
    struct Case {
        std::uint32_t flags;
        // The limits follow from the heads: 13 bytes and 2035 of payload make 2048 for a CRC-16
        // frame, as do 16 and 2032 for a probe, while a checked frame stops at 13 and 2034. A
        // fragmented message is split instead, so its limit lies far higher.
        std::int32_t length;
        bool sent;
        // The kind the receiver reports; 0 is a filler where the send has to fail.
        std::uint8_t kind;
    };
    // Flags of 0 choose the checked kind. The bit 0x0100 is ignored beside a valid kind, but alone
    // it is refused rather than treated like 0, and so is the unknown kind 5.
    const Case cases[] = {
        {UdpChannel::kSendCrc16, 2035, true, 100},
        {UdpChannel::kSendCrc16, 2036, false, 0},
        {UdpChannel::kSendChecked, 2034, true, 101},
        {UdpChannel::kSendChecked, 2035, false, 0},
        {0, 2034, true, 101},
        {0, 2035, false, 0},
        {UdpChannel::kSendProbe, 2032, true, 63},
        {UdpChannel::kSendProbe, 2033, false, 0},
        {UdpChannel::kSendFragmented, 1400, true, 105},
        {UdpChannel::kSendFragmented, 1401, true, 105},
        {UdpChannel::kSendFragmented, 5000, true, 105},
        {UdpChannel::kSendFragmented, 32768, false, 0},
        {UdpChannel::kSendCrc16, 0, true, 100},
        {0x0100 | UdpChannel::kSendCrc16, 7, true, 100},
        {5, 10, false, 0},
        {0x0100, 10, false, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("flags " + std::to_string(c.flags) + ", length " + std::to_string(c.length));
        // Differs for each case and needs more than 32 bits, so an id cut to 32 bits on the way
        // would show.
        const std::int64_t id = 0x1234'0000'0000 + static_cast<std::int64_t>(i);
        const Bytes data = Pattern(c.length, static_cast<std::uint8_t>(i));
        ASSERT_EQ(sender_.Send(c.flags, kLoopback, receiver_.GetPort(), id, data.data(), c.length), c.sent);
        if (!c.sent) continue;
        const auto packet =
            packets_.WaitFor([&](const TRecvPacket& p) { return p.kind == c.kind && test::Message(p) == data; });
        ASSERT_TRUE(packet) << "not delivered";
        // A probe has no room for an id, so its packet reports 0.
        EXPECT_EQ(packet->packetId, c.kind == 63 ? 0 : id);
        EXPECT_EQ(packet->valid, 1);
        EXPECT_EQ(packet->source.addr, kLoopback);
        EXPECT_EQ(packet->source.port, sender_.GetPort());
        EXPECT_EQ(packet->forwarded, 0);
    }
    for (const std::string& thread : packets_.Threads()) EXPECT_EQ(thread, "UDP");
}

TEST_F(UdpChannelTest, ARunOfCheckedFramesArrivesInOrderUpToTheFirstTooLong) {
    // Past one slice of frames, the last of them at the checked limit.
    std::vector<Bytes> payloads;
    for (std::int32_t i = 0; i < 40; ++i) {
        // Lengths run from 100 to 138 and end with 2034, the most a checked frame can carry.
        payloads.push_back(Pattern(i == 39 ? 2034 : 100 + i, static_cast<std::uint8_t>(i)));
    }
    // One byte too long, which ends the run. The short payload behind it would fit but must not go
    // out either.
    payloads.push_back(Pattern(2035, 1));
    payloads.push_back(Pattern(10, 2));
    // These spans point into the payloads, so the vector must not change from here on.
    const std::vector<std::span<const std::uint8_t>> views(payloads.begin(), payloads.end());
    ASSERT_EQ(sender_.SendCheckedMany(kLoopback, receiver_.GetPort(), 77, views), 40);
    // Waiting for the last frame is enough, because the check below also requires the 39 before
    // it, in order.
    ASSERT_TRUE(packets_.WaitFor([&](const TRecvPacket& p) { return test::Message(p) == payloads[39]; }));
    // Take empties the store, so the count after the marker covers only what came later.
    const auto packets = packets_.Take();
    ASSERT_EQ(packets.size(), 40u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(test::Message(packets[i]), payloads[i]) << "unchanged and in order";
        EXPECT_EQ(packets[i].kind, 101);
        EXPECT_EQ(packets[i].packetId, 77);
        EXPECT_EQ(packets[i].valid, 1);
    }
    // A marker sent after the run comes first: nothing of the rest went.
    const Bytes marker = Pattern(3, 9);
    ASSERT_TRUE(sender_.SendChecked(kLoopback, receiver_.GetPort(), 78, marker.data(), 3));
    ASSERT_TRUE(packets_.WaitFor([&](const TRecvPacket& p) { return test::Message(p) == marker; }));
    EXPECT_EQ(packets_.Take().size(), 1u);
}

TEST_F(UdpChannelTest, TheLongestFragmentedMessageArrivesWhole) {
    // Its 24 fragments are caught by a plain socket, whose default buffer
    // holds them all, and handed to a receiver in the order they came.
    test::Fd raw(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    const Bytes data = Pattern(communicate::detail::kMaxFragmentedMessage, 3);
    ASSERT_TRUE(sender_.SendFragmented(kLoopback, test::LocalPort(raw.get()), 42, data.data(),
                                       static_cast<std::int32_t>(data.size())));
    test::UdpPackets packets;
    communicate::detail::UdpReceiver receiver;
    receiver.SetRecvCallback(&packets, &test::UdpPackets::OnPacket);
    // Handle is given a way to answer the sender; this one sends nothing and reports failure.
    const auto noReply = [](const TInAddr&, std::int32_t, const std::uint8_t*, std::int32_t) { return false; };
    // At 1400 bytes of payload each, 24 fragments stand for a message of 32201 to 33600 bytes.
    for (int i = 0; i < 24; ++i) {
        Bytes datagram = ReceiveRaw(raw.get());
        ASSERT_FALSE(datagram.empty()) << "fragment " << i;
        // No socket is behind this receiver, so the source has to be supplied by hand.
        receiver.Handle(std::move(datagram), TSockAddr{kLoopback, sender_.GetPort()}, noReply);
    }
    const std::vector<TRecvPacket> delivered = packets.Take();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].packetId, 42);
    EXPECT_EQ(test::Message(delivered[0]), data);
}

TEST_F(UdpChannelTest, FramesOnTheWireHaveTheirHeadsAndFragmentSizes) {
    test::Fd raw(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    const int port = test::LocalPort(raw.get());
    struct Case {
        std::uint32_t flags;
        std::int32_t length;
        // Expected datagram sizes in sending order. A fragment adds a head of 28 bytes to at most
        // 1400 of payload, so 1401 bytes become 1428 and 29. An empty list means that the send
        // succeeds without putting anything on the wire.
        std::vector<std::size_t> datagrams;
    };
    const Case cases[] = {
        {UdpChannel::kSendPlain, 5, {5}},
        {UdpChannel::kSendCrc16, 20, {33}},
        {UdpChannel::kSendChecked, 20, {33}},
        {UdpChannel::kSendProbe, 20, {36}},
        {UdpChannel::kSendFragmented, 1400, {1428}},
        {UdpChannel::kSendFragmented, 1401, {1428, 29}},
        {UdpChannel::kSendFragmented, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + ", length " + std::to_string(c.length));
        const Bytes data = Pattern(c.length, 1);
        ASSERT_TRUE(sender_.Send(c.flags, kLoopback, port, 77, data.data(), c.length));
        for (std::size_t i = 0; i < c.datagrams.size(); ++i) {
            Bytes datagram = ReceiveRaw(raw.get());
            ASSERT_EQ(datagram.size(), c.datagrams[i]);
            if (c.flags != UdpChannel::kSendFragmented) continue;
            EXPECT_EQ(datagram[0], 105);
            EXPECT_EQ(datagram[1], 0) << "flags";
            std::uint32_t check;
            // Bytes 8 to 11 hold the check for everything from byte 12 on. That part travels
            // scrambled and is restored in place, so total, index and count can be read only after
            // the unscrambling.
            std::memcpy(&check, datagram.data() + 8, 4);
            ASSERT_TRUE(
                common::CrcUnscramble(datagram.data() + 12, static_cast<std::int32_t>(datagram.size()) - 12, check));
            // The total is stored low byte first: 1401 arrives as 0x79, 0x05.
            EXPECT_EQ(datagram[20] | datagram[21] << 8, c.length) << "total";
            EXPECT_EQ(datagram[22], i) << "index";
            EXPECT_EQ(datagram[23], c.datagrams.size()) << "count";
        }
    }
    EXPECT_TRUE(ReceiveRaw(raw.get(), std::chrono::milliseconds(0)).empty()) << "an empty message sends nothing";
    const std::uint8_t probe[4] = {};
    sender_.SendProbe(kLoopback, port, probe, 4);
    Bytes datagram = ReceiveRaw(raw.get());
    // A head of 16 bytes and the 4 of payload.
    ASSERT_EQ(datagram.size(), 20u);
    EXPECT_EQ(datagram[0], 63);
    std::uint32_t seed;
    std::memcpy(&seed, datagram.data() + 4, 4);
    // The seed in bytes 4 to 7 restores the 12 bytes behind it: the random value, four zero bytes
    // and the payload.
    ASSERT_TRUE(common::HashUnscramble(datagram.data() + 8, 12, seed));
    EXPECT_NE(datagram[8] | datagram[9] | datagram[10] | datagram[11], 0) << "the random value";
    EXPECT_EQ(datagram[12] | datagram[13] | datagram[14] | datagram[15], 0);
}

// A channel sends only between Open and Close. Before the one and after the other a send returns
// false, through Send as well as through SendChecked.
TEST(UdpChannelLifecycleTest, SendsFailWithoutASocketPair) {
    UdpChannel channel(0);
    const std::uint8_t data[4] = {1, 2, 3, 4};
    for (const std::uint32_t flags : {0u, 1u, 2u, 3u, 4u, 63u}) {
        EXPECT_FALSE(channel.Send(flags, kLoopback, 9, 1, data, 4)) << flags;
    }
    ASSERT_TRUE(channel.Open());
    EXPECT_TRUE(channel.Send(3, kLoopback, channel.GetPort(), 1, data, 4));
    channel.Close();
    EXPECT_FALSE(channel.Send(3, kLoopback, channel.GetPort(), 1, data, 4));
    EXPECT_FALSE(channel.SendChecked(kLoopback, channel.GetPort(), 1, data, 4));
}

TEST(UdpChannelLifecycleTest, OpenFailsOnABusyPort) {
    UdpChannel first(0);
    ASSERT_TRUE(first.Open());
    // The first channel keeps the port for the whole test. The failed Open must leave the second
    // one as if never opened, so its sends fail too.
    UdpChannel second(first.GetPort());
    EXPECT_FALSE(second.Open());
    const std::uint8_t data[1] = {1};
    EXPECT_FALSE(second.Send(3, kLoopback, first.GetPort(), 1, data, 1));
}

TEST_F(UdpChannelTest, KeepsReceivingAfterAReset) {
    receiver_.Reset();
    const std::uint8_t data[3] = {9, 8, 7};
    // Datagrams sent while the socket is rebuilt are lost; send until one is
    // through.
    const bool through = test::waitUntil([&] {
        // The result is ignored, as single losses are expected here. The port is read anew for
        // each try, so the test does not depend on whether a reset keeps it.
        sender_.Send(3, kLoopback, receiver_.GetPort(), 5, data, 3);
        return !packets_.Take().empty();
    });
    EXPECT_TRUE(through);
}

TEST_F(UdpChannelTest, AFragmentSentThroughARelayArrivesFromItsFirstSender) {
    UdpChannel relay(0);
    relay.SetForwardPolicy(AllowLoopback);
    ASSERT_TRUE(relay.Open());
    // The head names the final receiver, while the datagram itself is addressed to the relay. A
    // total of 6 and a count of 1 make this single fragment a whole message.
    FragmentHead head;
    head.receiver = kLoopback;
    head.receiverPort = receiver_.GetPort();
    head.packetId = 0x5151;
    head.total = 6;
    head.count = 1;
    const Bytes data = Pattern(6, 4);
    ASSERT_TRUE(sender_.SendFragment(kLoopback, relay.GetPort(), head, data.data(), 6));
    const auto packet = packets_.WaitFor([](const TRecvPacket& p) { return p.packetId == 0x5151; });
    ASSERT_TRUE(packet);
    EXPECT_EQ(test::Message(*packet), data);
    EXPECT_EQ(packet->forwarded, 1);
    // The datagram reaches the receiver from the relay's socket, so the first sender is known only
    // from what the relay wrote into the head. Both addresses are reported, each in its own field.
    EXPECT_EQ(packet->source, (TSockAddr{kLoopback, sender_.GetPort()}));
    EXPECT_EQ(packet->relaySource, (TSockAddr{kLoopback, relay.GetPort()}));
}

// Datagrams written by an independent script from the frame tables.
class UdpCraftedTest : public UdpChannelTest {
protected:
    std::map<std::string, Bytes> Frames(int forwardPort) {
        // The script gets the port because its forward frame has to name a socket opened by the
        // test. It prints pairs of a name and the frame in hex.
        const test::ProcessResult result =
            test::runProcess({"python3", NET_TEST_DIR "/udp_frames.py", std::to_string(forwardPort)});
        // Not an ASSERT, which cannot be used in a function that returns a value. If the script
        // fails, the lookup of a missing frame by at() throws in the test.
        EXPECT_EQ(result.exitCode, 0);
        std::map<std::string, Bytes> frames;
        std::istringstream lines(result.output);
        std::string name, hex;
        while (lines >> name >> hex) {
            Bytes bytes;
            // Two digits make one byte, so 0a1f gives 0x0A and 0x1F; a single digit left at the
            // end is skipped.
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            frames[name] = bytes;
        }
        return frames;
    }

    // An id frame that marks the end of a case: everything sent before it
    // from the same socket has been handled once it is delivered.
    std::vector<TRecvPacket> Settle(int fd, std::int64_t mark) {
        // A bare head without payload: the kind in byte 0 and the id in bytes 5 to 12.
        Bytes sentinel(13, 0);
        sentinel[0] = 103;
        std::memcpy(sentinel.data() + 5, &mark, 8);
        SendRaw(fd, receiver_.GetPort(), sentinel);
        if (!packets_.WaitFor([mark](const TRecvPacket& p) { return p.packetId == mark && p.kind == 103; })) return {};
        std::vector<TRecvPacket> delivered = packets_.Take();
        // The marker was sent last and so stands last; without it only the packets of the case
        // remain.
        delivered.pop_back();
        return delivered;
    }
};

TEST_F(UdpCraftedTest, EachDatagramIsDeliveredAnsweredForwardedOrDropped) {
    test::Fd raw(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    test::Fd target(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    const int rawPort = test::LocalPort(raw.get());
    const std::map<std::string, Bytes> frames = Frames(test::LocalPort(target.get()));
    auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
    // The two legacy kinds are delivered with two bytes ahead of the text, so 6 and "hello" become
    // 06 00 and the five letters.
    auto withId = [&](std::uint8_t low, const char* s) {
        Bytes bytes = {low, 0};
        const Bytes rest = text(s);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    Bytes echoed = frames.at("echo21");
    // An echo comes back at its full length with its first 17 bytes kept and the rest cleared.
    std::fill(echoed.begin() + 17, echoed.end(), 0);
    Bytes forwarded = frames.at("forward");
    // The relay passes the request on with byte 1 set to 2 and with the sender in place of the
    // target: the IPv4 address in bytes 2 to 5 and the port in bytes 6 and 7, low byte first.
    forwarded[1] = 2;
    std::memcpy(forwarded.data() + 2, kLoopback.address.data(), 4);
    forwarded[6] = static_cast<std::uint8_t>(rawPort);
    forwarded[7] = static_cast<std::uint8_t>(rawPort >> 8);

    struct Case {
        // Sent in this order as one case, so a message may need several of them: without dup-1,
        // the fragments of the dup message deliver nothing.
        std::vector<std::string> datagrams;
        std::optional<Bytes> message;  // delivered, else nothing is
        std::int64_t id;
        std::uint8_t kind;
        Bytes reply;   // back to the sender
        Bytes onward;  // at the forward target
    };
    // All cases go through the same receiver from the same source address, so fragments left over
    // from an unfinished message may still be held when a later case runs.
    const Case cases[] = {
        {{"legacy50"}, withId(6, "hello"), 0, 50, {}, {}},
        {{"legacy51"}, withId(90, "world"), 0, 51, {}, {}},
        {{"legacy50-bad"}, std::nullopt, 0, 0, {}, {}},
        {{"id103"}, text("id payload"), 0x0102030405060708, 103, {}, {}},
        {{"id103-short"}, std::nullopt, 0, 0, {}, {}},
        {{"check32"}, text("checked body"), -2, 101, {}, {}},
        {{"check32-tampered"}, std::nullopt, 0, 0, {}, {}},
        {{"echo21"}, std::nullopt, 0, 0, echoed, {}},
        {{"echo20"}, std::nullopt, 0, 0, {}, {}},
        {{"fragment20"}, std::nullopt, 0, 0, {}, {}},
        {{"fragment-one"}, text("one"), 0x77, 105, {}, {}},
        {{"index5of3"}, std::nullopt, 0, 0, {}, {}},
        {{"dup-0a", "dup-0b", "dup-1"}, text("BBBBCC"), 0x44, 105, {}, {}},
        {{"dup-0a", "dup-0b"}, std::nullopt, 0, 0, {}, {}},
        {{"wrong-total-0", "wrong-total-1"}, std::nullopt, 0, 0, {}, {}},
        {{"forward"}, std::nullopt, 0, 0, {}, forwarded},
        {{"forward-bad-check"}, std::nullopt, 0, 0, {}, {}},
        {{"unknown"}, std::nullopt, 0, 0, {}, {}},
    };
    // Raised before each use, so a marker cannot be taken for that of another case, and kept apart
    // from the ids the cases expect.
    std::int64_t mark = 0x5E00'0000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagrams.front());
        for (const std::string& name : c.datagrams) SendRaw(raw.get(), receiver_.GetPort(), frames.at(name));
        const std::vector<TRecvPacket> delivered = Settle(raw.get(), ++mark);
        if (c.message) {
            ASSERT_EQ(delivered.size(), 1u);
            EXPECT_EQ(test::Message(delivered[0]), *c.message);
            EXPECT_EQ(delivered[0].packetId, c.id);
            EXPECT_EQ(delivered[0].kind, c.kind);
            EXPECT_EQ(delivered[0].source, (TSockAddr{kLoopback, rawPort}));
        } else {
            EXPECT_TRUE(delivered.empty());
        }
        const auto waitFor = [](const Bytes& expected) {
            // Only an expected datagram is worth waiting for. Where none is due a look without
            // waiting is enough, because Settle has already shown that the case was handled.
            return expected.empty() ? std::chrono::milliseconds(0) : std::chrono::seconds(5);
        };
        EXPECT_EQ(ReceiveRaw(raw.get(), waitFor(c.reply)), c.reply);
        EXPECT_EQ(ReceiveRaw(target.get(), waitFor(c.onward)), c.onward);
    }
}

TEST(ForwardPolicyTest, OnlyPublicUnicastAddressesOfOtherHostsAreTargets) {
    using communicate::detail::IsForwardTargetAllowed;
    struct Case {
        const char* address;
        std::int32_t port;
        bool allowed;
    };
    const Case cases[] = {
        {"8.8.4.4", 4000, true},        {"100.63.255.255", 53, true},
        {"100.128.0.1", 53, true},      {"172.15.255.255", 80, true},
        {"172.32.0.1", 80, true},       {"192.169.0.1", 80, true},
        {"8.8.4.4", 0, false},          {"8.8.4.4", 65536, false},
        {"127.0.0.1", 4000, false},     {"127.8.9.10", 4000, false},
        {"0.0.0.0", 4000, false},       {"0.1.2.3", 4000, false},
        {"10.0.0.1", 80, false},        {"10.255.255.255", 80, false},
        {"172.16.0.1", 80, false},      {"172.31.255.254", 80, false},
        {"192.168.1.1", 80, false},     {"192.168.1.255", 80, false},
        {"100.64.0.1", 80, false},      {"100.127.255.254", 80, false},
        {"169.254.169.254", 80, false}, {"169.254.0.1", 80, false},
        {"192.0.0.9", 80, false},       {"198.18.0.1", 80, false},
        {"203.0.113.9", 4000, false},   {"255.255.255.255", 4000, false},
        {"224.0.0.1", 4000, false},     {"239.255.255.250", 1900, false},
        {"240.0.0.1", 4000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsForwardTargetAllowed(TInAddr::FromIPv4String(c.address), c.port), c.allowed)
            << c.address << ":" << c.port;
    }
    TInAddr v6;
    v6.family = communicate::kFamilyIPv6;
    // A first byte of 0x20 lies in the global unicast range, so the refusal has to come from the
    // family and not from a barred range.
    v6.address[0] = 0x20;
    v6.address[15] = 1;
    EXPECT_FALSE(IsForwardTargetAllowed(v6, 4000)) << "the head has room for IPv4 only";

    // This host, by every address and broadcast address it has, on any port.
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        for (const sockaddr* address : {item->ifa_addr, item->ifa_broadaddr}) {
            // An interface may have no address of a kind, and the list holds other families as
            // well.
            if (!address || address->sa_family != AF_INET) continue;
            // On Linux this field shares its storage with the far end of a point-to-point link.
            // That is another host, which the policy may well allow, so the field counts only with
            // the broadcast flag set.
            if (address == item->ifa_broadaddr && !(item->ifa_flags & IFF_BROADCAST)) continue;
            TInAddr own;
            std::int32_t ignored = 0;
            communicate::FromSockaddr(address, own, ignored);
            for (const std::int32_t port : {1, 7800, 7801, 65535})
                EXPECT_FALSE(IsForwardTargetAllowed(own, port)) << own.ToString() << ":" << port;
        }
    }
    ::freeifaddrs(list);
}

TEST(ForwardPolicyTest, AForwardRequestReachesOnlyARegisteredPeer) {
    // Loopback stands in for a public peer; the gate on registered peers is
    // the channel's own.
    auto targets = std::make_shared<communicate::detail::ForwardTargets>();
    UdpChannel relay(0);
    // The policy shares the registry with the test, so sessions added or ended later take effect
    // on the open channel.
    relay.SetForwardPolicy(communicate::detail::OnlyToTargets(targets, AllowLoopback));
    ASSERT_TRUE(relay.Open());
    test::Fd target(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    test::Fd sender(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    const TSockAddr peer{kLoopback, test::LocalPort(target.get())};
    FragmentHead head;
    // Asks the relay to send the fragment on to the receiver named in the head.
    head.flags = communicate::detail::kFragmentForwardRequest;
    head.receiver = peer.addr;
    head.receiverPort = peer.port;
    head.packetId = 0x6161;
    head.total = 4;
    head.count = 1;
    const Bytes data = Pattern(4, 1);
    Bytes frame(communicate::detail::kMaxDatagram);
    // Goes in as the room in the buffer and comes back as the length of the frame, to which the
    // buffer is then cut.
    std::int32_t size = static_cast<std::int32_t>(frame.size());
    ASSERT_TRUE(communicate::detail::BuildFragmentFrame(head, data.data(), 4, frame.data(), size));
    frame.resize(static_cast<std::size_t>(size));
    // Whether the request went on, told after an echo from the same sender
    // came back: the relay handles one sender's datagrams in order.
    const auto forwarded = [&] {
        SendRaw(sender.get(), relay.GetPort(), frame);
        Bytes echo(communicate::detail::kEchoLength, 0);
        echo[0] = communicate::detail::kFrameEcho;
        SendRaw(sender.get(), relay.GetPort(), echo);
        EXPECT_FALSE(ReceiveRaw(sender.get()).empty()) << "the relay answered the echo";
        // With the echo back the request has been dealt with, so no wait is needed. Reading also
        // takes the forwarded datagram off the socket, so that it cannot count for the next call.
        return !ReceiveRaw(target.get(), std::chrono::milliseconds(0)).empty();
    };
    EXPECT_FALSE(forwarded()) << "no session with the peer";
    {
        // The peer stays registered as long as the returned object lives.
        auto session = targets->Add(peer);
        // A registration covers one port, not the whole host.
        EXPECT_FALSE(targets->Contains({peer.addr, peer.port + 1}));
        { const auto other = targets->Add(peer); }
        // The second registration of the same peer ended with its own block. Registrations
        // therefore have to be counted: a plain set would have lost the peer here.
        EXPECT_TRUE(forwarded()) << "one of two sessions with the peer remains";
        const auto moved = std::move(session);
        // The emptied object and the new holder both end with this block, but only the holder
        // still stands for a registration.
        EXPECT_TRUE(forwarded()) << "a moved registration still holds the peer";
    }
    EXPECT_FALSE(forwarded()) << "every session with the peer ended";
}

}  // namespace
