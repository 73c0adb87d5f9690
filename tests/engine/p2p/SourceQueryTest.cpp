/*
 * Builds the three kinds of source query and compares them with recorded packets. The two longer
 * kinds end in a padding of random length, so they are compared up to the padding's length byte,
 * and that byte is checked against the bytes after it. Other tests cover overlong texts, queries
 * too big to build and the bounds of the padding itself.
 */
#include "engine/p2p/packet/SourceQueries.h"

#include "engine/p2p/packet/Padding.h"

#include "GoldenPackets.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using mobilep2p::push::SourceQuery;
using test::Golden;
using test::kGoldenHash;
using test::PacketBytes;

// The fields hold different values, so two that change places show up in the comparison. A value
// such as 0x0102 also reveals a wrong byte order.
SourceQuery GoldenSourceQuery() {
    SourceQuery query;
    query.appVersion = 0x0102;
    query.requesterId = 0x0A0B0C0D;
    query.option = 0x0E0F;
    query.downloadKind = 2;
    query.appShortValue = 0x33;
    query.appText = "app";
    query.machineId = "machine";
    query.appId = 0x4455;
    query.natType = 3;
    query.hash = kGoldenHash;
    query.text1 = "t1";
    query.text2 = "t2";
    query.value1 = 0x66778899;
    query.byte1 = 0xAA;
    query.byte2 = 0xBB;
    query.text3 = "t3";
    query.text4 = "t4";
    query.idText = "id";
    query.text5 = "t5";
    query.value2 = 0xCCDDEEFF;
    query.text6 = "t6";
    query.appPair = {0x1111111111111111, 0x2222222222222222};
    query.requesterId64 = 0x3333333333333333;
    query.appList = {1, 2, 3};
    return query;
}

// The golden packet ends in an empty padding: everything before it must match,
// and the built packet's padding length must count the bytes that follow it.
void ExpectPaddedLike(const PacketBytes& built, const PacketBytes& golden) {
    ASSERT_FALSE(golden.empty());
    ASSERT_EQ(golden.back(), 0);
    const std::size_t head = golden.size() - 1;
    ASSERT_GT(built.size(), head);
    EXPECT_EQ(PacketBytes(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(head)),
              PacketBytes(golden.begin(), golden.end() - 1));
    EXPECT_EQ(built[head], built.size() - head - 1) << "the padding length counts what follows";
    EXPECT_LE(built[head], 254);
}

TEST(SourceQueryTest, QueriesMatchTheOffsetTables) {
    // This query has no padding, so it can be compared whole.
    const PacketBytes shortQuery = mobilep2p::push::BuildSourceQuery(kGoldenHash, 255);
    EXPECT_EQ(shortQuery, Golden("query-257"));
    EXPECT_EQ(shortQuery.size(), 23u);
    ExpectPaddedLike(mobilep2p::push::BuildSourceQueryEx(GoldenSourceQuery()), Golden("query-299"));
    ExpectPaddedLike(mobilep2p::push::BuildSourceQueryV2(GoldenSourceQuery()), Golden("query-600"));
}

TEST(SourceQueryTest, PaddingVariesAndAlwaysMatchesItsLength) {
    std::set<std::size_t> sizes;
    for (int i = 0; i < 200; ++i) {
        const PacketBytes packet = mobilep2p::push::BuildSourceQueryEx(GoldenSourceQuery());
        ExpectPaddedLike(packet, Golden("query-299"));
        sizes.insert(packet.size());
    }
    // With lengths from 0 to 254 possible, 200 draws should give far more than 20 different sizes.
    EXPECT_GT(sizes.size(), 20u) << "padding lengths are drawn, not fixed";
}

TEST(SourceQueryTest, LongTextsAreCutToTheirLengthField) {
    SourceQuery query = GoldenSourceQuery();
    query.text1 = std::string(300, 'x');
    const PacketBytes packet = mobilep2p::push::BuildSourceQueryEx(query);
    // Index of text 1's length byte. The 255 characters kept fill 47 to 301, so text 2 has its
    // length at 302 and its first character at 303.
    constexpr std::size_t kText1 = 46;
    ASSERT_GT(packet.size(), kText1 + 257);
    EXPECT_EQ(packet[kText1], 255);
    EXPECT_EQ(packet[kText1 + 255], 'x');
    EXPECT_EQ(packet[kText1 + 256], 2) << "text 2 follows the cut text 1";
    EXPECT_EQ(packet[kText1 + 257], 't');
}

TEST(SourceQueryTest, QueriesThatCannotFitTheirCapacityAreNotBuilt) {
    SourceQuery tooLong = GoldenSourceQuery();
    // Unlike text 1 above, an overlong machine id is not cut: the whole query is refused with an
    // empty packet.
    tooLong.machineId = std::string(70000, 'm');
    EXPECT_TRUE(mobilep2p::push::BuildSourceQueryEx(tooLong).empty());
    tooLong = GoldenSourceQuery();
    tooLong.appList.assign(3000, 1);
    EXPECT_TRUE(mobilep2p::push::BuildSourceQueryV2(tooLong).empty());

    // Nearly full: the padding shrinks to the room left, so the query is
    // always built.
    SourceQuery nearlyFull = GoldenSourceQuery();
    // Leaves 90 of the 1024 bytes for everything else. The build is repeated because a single draw
    // could fit by chance.
    nearlyFull.machineId = std::string(1024 - 90, 'm');
    for (int i = 0; i < 50; ++i) {
        const PacketBytes packet = mobilep2p::push::BuildSourceQueryEx(nearlyFull);
        ASSERT_FALSE(packet.empty());
        EXPECT_LE(packet.size(), 1024u);
    }
}

TEST(SourceQueryTest, PaddingStaysBelowItsBound) {
    // Each pair is a bound and the longest padding it allows. The length stays below the bound, so
    // 2 allows 1, while 1 and less allow none. The length is stored in one byte, so 1000 allows no
    // more than 255.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 0}, {1, 0}, {-5, 0}, {2, 1}, {1000, 255}};
    for (const auto& [bound, longest] : cases) {
        SCOPED_TRACE(bound);
        std::array<std::uint8_t, 512> memory{};
        int seen = 0;
        for (int i = 0; i < 100; ++i) {
            // A new writer for each draw makes the position count this padding alone: its length
            // byte plus the bytes that follow.
            common::ByteBuffer writer;
            writer.InitWriter(memory.data(), static_cast<std::int32_t>(memory.size()), 0);
            mobilep2p::push::WritePadding(writer, bound);
            ASSERT_FALSE(writer.HasError());
            EXPECT_EQ(writer.GetPosition(), memory[0] + 1);
            seen = std::max<int>(seen, memory[0]);
        }
        EXPECT_LE(seen, longest);
    }
}

}  // namespace
