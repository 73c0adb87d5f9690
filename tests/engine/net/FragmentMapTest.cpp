/*
 * Checks how the fragments of a message are gathered by packet id, and what the UDP receiver then
 * delivers, drops or sends on. The first tests drive FragmentMap directly with hand-made packets.
 * The fixture tests encode a head and payload into a real frame and pass it to
 * UdpReceiver::Handle, so parsing is covered as well. There, delivered messages arrive in packets_
 * through the callback and forwarded frames in sent_ through the send function, which takes the
 * place of a socket.
 */
#include "engine/net/udp/FragmentMap.h"
#include "engine/net/udp/UdpFrame.h"
#include "engine/net/udp/UdpReceiver.h"

#include "UdpPackets.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using communicate::TInAddr;
using communicate::TRecvPacket;
using communicate::TSockAddr;
using communicate::detail::FragmentHead;
using communicate::detail::FragmentMap;
using communicate::detail::UdpReceiver;
using Bytes = std::vector<std::uint8_t>;

// A received fragment whose message is `text`, behind a 28-byte head.
TRecvPacket Fragment(std::int64_t id, const std::string& text) {
    TRecvPacket packet;
    packet.packetId = id;
    packet.payload.assign(28, 0);
    packet.payload.insert(packet.payload.end(), text.begin(), text.end());
    // readPos points past the head and length counts the text alone, so code that used the payload
    // size would be 28 bytes too long for each fragment.
    packet.readPos = 28;
    packet.length = static_cast<std::int32_t>(text.size());
    return packet;
}

bool Add(FragmentMap& map, std::int64_t id, std::int32_t total, std::int32_t index, std::int32_t count,
         const std::string& text) {
    TRecvPacket packet = Fragment(id, text);
    return map.Add(packet, {total, index, count});
}

std::string Assembled(const FragmentMap& map, std::int64_t id) {
    // GetLength is -1 for an unknown or mismatched message. Without the clamp to 0 the cast would
    // turn that into an enormous size.
    std::string out(static_cast<std::size_t>(std::max(map.GetLength(id), 0)), '\0');
    out.resize(static_cast<std::size_t>(
        map.CopyTo(id, reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::int32_t>(out.size()))));
    return out;
}

// The mask holds one bit for each slot still missing: index 1 of 3 leaves slots 0 and 2, which is
// 0b101. A count may be 1 to 32, so the slots fit a 32-bit mask, and index 31 of 32 leaves bits 0
// to 30. A refused fragment must not leave an empty entry behind.
TEST(FragmentMapTest, RefusesCountsAndIndicesOutsideTheMessage) {
    struct Case {
        std::int32_t index;
        std::int32_t count;
        bool added;
        std::uint32_t mask;  // after adding
    };
    const Case cases[] = {
        {0, 0, false, 0},    {0, 33, false, 0},          {3, 3, false, 0}, {0, 1, true, 0},
        {1, 3, true, 0b101}, {31, 32, true, 0x7FFFFFFF}, {5, 3, false, 0}, {-1, 3, false, 0},
    };
    for (const Case& c : cases) {
        FragmentMap map;
        EXPECT_EQ(Add(map, 1, 10, c.index, c.count, "x"), c.added) << c.index << " of " << c.count;
        EXPECT_EQ(map.GetMissingMask(1), c.mask) << c.index << " of " << c.count;
        EXPECT_EQ(map.Size(), c.added ? 1u : 0u);
    }
    FragmentMap map;
    ASSERT_TRUE(Add(map, 2, 5, 0, 2, "ab"));
    EXPECT_FALSE(Add(map, 2, 5, 2, 3, "c")) << "the first fragment fixed the count at 2";
}

// A resent fragment must not pass for a second arrival. After two adds of index 0 slot 1 is still
// missing, so the mask is 0b10. The later payload wins, and 4 + 2 bytes then meet the total of 6.
TEST(FragmentMapTest, ARepeatedIndexReplacesItsPayloadWithoutCompleting) {
    FragmentMap map;
    ASSERT_TRUE(Add(map, 7, 6, 0, 2, "AAAA"));
    ASSERT_TRUE(Add(map, 7, 6, 0, 2, "BBBB"));
    EXPECT_FALSE(map.IsComplete(7));
    EXPECT_EQ(map.GetMissingMask(7), 0b10u);
    ASSERT_TRUE(Add(map, 7, 6, 1, 2, "CC"));
    EXPECT_TRUE(map.IsComplete(7));
    EXPECT_EQ(map.GetLength(7), 6);
    EXPECT_EQ(Assembled(map, 7), "BBBBCC");
    map.Remove(7);
    EXPECT_FALSE(map.IsComplete(7));
    EXPECT_EQ(map.GetLength(7), -1);
    EXPECT_EQ(map.GetMissingMask(7), 0u);
}

// Complete means that each slot is filled, not that the sizes agree: 4 + 2 = 6 bytes against a
// total of 9 is complete with length -1. A caller therefore needs both checks.
TEST(FragmentMapTest, LengthIsMinusOneUnlessTheSlotsAddUpToTheTotal) {
    FragmentMap map;
    ASSERT_TRUE(Add(map, 3, 9, 0, 2, "AAAA"));
    ASSERT_TRUE(Add(map, 3, 9, 1, 2, "CC"));
    EXPECT_TRUE(map.IsComplete(3));
    EXPECT_EQ(map.GetLength(3), -1);
}

TEST(FragmentMapTest, PartialMessagesExpireAndAreBounded) {
    test::ManualClockScope clock;
    FragmentMap map;
    ASSERT_TRUE(Add(map, 1, 4, 0, 2, "ab"));
    clock.advance(9.9);
    ASSERT_TRUE(Add(map, 2, 4, 0, 2, "ab"));
    EXPECT_EQ(map.Size(), 2u);
    // The clock now stands at 10.1 s. Message 1 began at 0 s and is over the limit, while message
    // 2 began at 9.9 s and is only 0.2 s old, so its second fragment still finds it.
    clock.advance(0.2);
    ASSERT_TRUE(Add(map, 2, 4, 1, 2, "cd"));
    EXPECT_EQ(map.GetMissingMask(1), 0u) << "10 s after its first fragment the message is gone";
    EXPECT_TRUE(map.IsComplete(2));

    FragmentMap full;
    // Adds one id more than the limit. The manual clock does not move here, so nothing can expire
    // and the loss of id 100 must come from the limit itself.
    for (std::int64_t id = 100; id < 100 + static_cast<std::int64_t>(FragmentMap::kMaxEntries) + 1; ++id) {
        ASSERT_TRUE(Add(full, id, 4, 0, 2, "ab"));
    }
    EXPECT_EQ(full.Size(), FragmentMap::kMaxEntries);
    EXPECT_EQ(full.GetMissingMask(100), 0u) << "the oldest went first";
    EXPECT_EQ(full.GetMissingMask(101), 0b10u);
}

// The receive path without sockets.
class UdpReceiverTest : public ::testing::Test {
protected:
    UdpReceiverTest() { receiver_.SetRecvCallback(&packets_, &test::UdpPackets::OnPacket); }

    void Handle(const FragmentHead& head, const Bytes& payload) {
        Bytes frame(communicate::detail::kMaxDatagram);
        // `size` goes in as the room in the buffer and comes back as the length of the frame,
        // which the resize below applies.
        std::int32_t size = static_cast<std::int32_t>(frame.size());
        ASSERT_TRUE(communicate::detail::BuildFragmentFrame(
            head, payload.data(), static_cast<std::int32_t>(payload.size()), frame.data(), size));
        frame.resize(static_cast<std::size_t>(size));
        receiver_.Handle(frame, source_,
                         [this](const TInAddr&, std::int32_t, const std::uint8_t* data, std::int32_t n) {
                             sent_.emplace_back(data, data + n);
                             return true;
                         });
    }

    static FragmentHead Head(std::int64_t id, std::int32_t total, std::int32_t index, std::int32_t count) {
        FragmentHead head;
        head.packetId = id;
        head.total = total;
        head.index = index;
        head.count = count;
        return head;
    }

    // Declared before receiver_, which is given its address, so that it is destroyed after the
    // receiver.
    test::UdpPackets packets_;
    UdpReceiver receiver_;
    TSockAddr source_{TInAddr::FromIPv4String("198.51.100.4"), 4000};
    std::vector<Bytes> sent_;
};

// Both slots fill, but 4 + 4 = 8 bytes miss the total of 5. The receiver has to remove the entry
// itself, as no further fragment could complete it.
TEST_F(UdpReceiverTest, AMismatchedMessageIsRemovedAndNotDelivered) {
    Handle(Head(9, 5, 0, 2), Bytes(4, 'a'));
    Handle(Head(9, 5, 1, 2), Bytes(4, 'b'));
    EXPECT_TRUE(packets_.Take().empty());
    EXPECT_EQ(receiver_.Fragments().Size(), 0u);
}

// The limit applies to a fragment of a larger message and to a message in one piece alike, and it
// is inclusive: 1500 bytes still arrive.
TEST_F(UdpReceiverTest, FragmentsAbove1500BytesAreDropped) {
    Handle(Head(9, 1600, 0, 2), Bytes(1501, 'a'));
    EXPECT_EQ(receiver_.Fragments().Size(), 0u);
    Handle(Head(9, 1501, 0, 1), Bytes(1501, 'a'));
    EXPECT_TRUE(packets_.Take().empty());
    Handle(Head(9, 1500, 0, 1), Bytes(1500, 'a'));
    EXPECT_EQ(packets_.Take().size(), 1u);
}

TEST_F(UdpReceiverTest, TheTotalIsReadIn15Bits) {
    // 0x8006: bit 15 is cleared on receipt, so 6 bytes complete it.
    Handle(Head(9, 0x8006, 0, 2), Bytes(4, 'a'));
    Handle(Head(9, 0x8006, 1, 2), Bytes(2, 'b'));
    const std::vector<TRecvPacket> delivered = packets_.Take();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(test::Message(delivered[0]), (Bytes{'a', 'a', 'a', 'a', 'b', 'b'}));
    // An assembled message starts at its first byte, unlike a stored fragment, which keeps its
    // head in front.
    EXPECT_EQ(delivered[0].readPos, 0);
}

// The first request is accepted, and each later one differs from it in a single respect, so a
// count that stays at 1 ties the refusal to that difference. The public receiver is put back
// before the IPv6 case for this reason.
TEST_F(UdpReceiverTest, ForwardRequestsFromIPv6OrToLoopbackAreNotSentOn) {
    FragmentHead head = Head(9, 2, 0, 1);
    head.flags = communicate::detail::kFragmentForwardRequest | communicate::detail::kFragmentForwarded;
    head.receiver = TInAddr::FromIPv4String("8.8.4.4");
    head.receiverPort = 7800;
    Handle(head, Bytes(2, 'a'));
    EXPECT_EQ(sent_.size(), 1u) << "a public address";
    head.receiver = TInAddr::FromIPv4String("127.0.0.1");
    Handle(head, Bytes(2, 'a'));
    EXPECT_EQ(sent_.size(), 1u) << "loopback";
    source_.addr.family = communicate::kFamilyIPv6;
    source_.addr.address[15] = 1;
    head.receiver = TInAddr::FromIPv4String("8.8.4.4");
    Handle(head, Bytes(2, 'a'));
    EXPECT_EQ(sent_.size(), 1u) << "an IPv6 sender does not fit the head";
    EXPECT_TRUE(packets_.Take().empty());
}

}  // namespace
