/*
 * Feeds recorded reply packets, whole or cut short, to the three source list parsers and compares
 * each resulting record with a table row. A row names its packet, its parser and the number of
 * bytes to keep, followed by the expected fields. Peers are flattened to text first, so a whole
 * list is compared in one step. A last test gives the parsers an empty payload.
 */
#include "engine/p2p/packet/SourceLists.h"

#include "engine/net/common/TickCount.h"

#include "GoldenPackets.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using plimo_p2p::detail::TPeerInfo;
using plimo_p2p::detail::TResponseSourceInfo;
using test::Golden;
using test::PacketBytes;

using SourceListParser = std::function<TResponseSourceInfo(const communicate::TMessage&)>;

// Joins the peer's fields into one line, so that two lists compare as strings and a mismatch
// prints readably. std::to_string writes byte-sized fields as numbers, so a NAT type of 255
// appears as "255" and not as a character.
std::string PeerText(const TPeerInfo& peer) {
    return std::to_string(peer.peerId) + "@" + peer.addr.ToString() + ":" + std::to_string(peer.port) + " nat " +
           std::to_string(peer.natType) + " extra " + std::to_string(peer.extra) + " ext " +
           std::to_string(peer.extended[0]) + "," + std::to_string(peer.extended[1]) + " family " +
           std::to_string(peer.family);
}

TEST(SourceListTest, RepliesGiveTheirSources) {
    struct Case {
        const char* name;
        SourceListParser parse;
        std::size_t cut;  // bytes kept; 0 keeps the whole packet
        // The rows that yield sources have status 144; those with status 145 or 1 expect an empty
        // list, yet their other fields must still be filled.
        std::uint16_t status;
        std::uint32_t replyValue;
        // This follows the parser and not the peers' ext bytes: the ext0 packet also expects 1,
        // though its peers show "ext 0,0".
        std::uint8_t extended;
        std::uint8_t family;
        std::vector<std::string> sources;
        // Counts among the sources that were read, not those announced. In the list-299 rows three
        // sources of NAT type 2 give 3, the same packet cut to one source gives 1, and two sources
        // of NAT type 0 give 0.
        std::uint32_t relayCount;
    };
    // ParseSourceList and ParseSourceListEx mark the record and its peers as family 1,
    // ParseSourceListV2 as family 2.
    const std::uint8_t kFirst = 1;
    const std::uint8_t kSecond = 2;
    const Case cases[] = {
        {"list-257",
         mobilep2p::push::ParseSourceList,
         0,
         144,
         0,
         0,
         kFirst,
         {"100@10.0.0.1:7000 nat 0 extra 0 ext 0,0 family 1", "101@10.0.0.2:7001 nat 1 extra 0 ext 0,0 family 1",
          "102@10.0.0.3:7002 nat 2 extra 0 ext 0,0 family 1", "103@10.0.0.4:7003 nat 3 extra 0 ext 0,0 family 1",
          "104@10.0.0.5:7004 nat 255 extra 0 ext 0,0 family 1"},
         2},
        // Ends after the first three bytes of the second source's address.
        {"list-257",
         mobilep2p::push::ParseSourceList,
         20 + 11 + 7,
         144,
         0,
         0,
         kFirst,
         {"100@10.0.0.1:7000 nat 0 extra 0 ext 0,0 family 1", "101@10.0.0.0:0 nat 0 extra 0 ext 0,0 family 1"},
         0},
        {"list-257",
         mobilep2p::push::ParseSourceList,
         20 + 22,
         144,
         0,
         0,
         kFirst,
         {"100@10.0.0.1:7000 nat 0 extra 0 ext 0,0 family 1", "101@10.0.0.2:7001 nat 1 extra 0 ext 0,0 family 1"},
         0},
        {"list-257-negative-first", mobilep2p::push::ParseSourceList, 0, 144, 0, 0, kFirst, {}, 0},
        {"list-257-status-145", mobilep2p::push::ParseSourceList, 0, 145, 0, 0, kFirst, {}, 0},
        {"list-299-ext1",
         mobilep2p::push::ParseSourceListEx,
         0,
         144,
         0x55667788,
         1,
         kFirst,
         {"200@10.1.0.1:8000 nat 2 extra 64 ext 224,240 family 1",
          "201@10.1.0.2:8001 nat 2 extra 65 ext 225,241 family 1",
          "202@10.1.0.3:8002 nat 2 extra 66 ext 226,242 family 1"},
         3},
        {"list-299-ext0",
         mobilep2p::push::ParseSourceListEx,
         0,
         144,
         0x55667788,
         1,
         kFirst,
         {"200@10.1.0.1:8000 nat 0 extra 64 ext 0,0 family 1", "201@10.1.0.2:8001 nat 0 extra 65 ext 0,0 family 1"},
         0},
        // The payload ends before the announced count.
        {"list-299-ext1",
         mobilep2p::push::ParseSourceListEx,
         27 + 14,
         144,
         0x55667788,
         1,
         kFirst,
         {"200@10.1.0.1:8000 nat 2 extra 64 ext 224,240 family 1"},
         1},
        {"list-299-status-1", mobilep2p::push::ParseSourceListEx, 0, 1, 0x55667788, 1, kFirst, {}, 0},
        {"list-600",
         mobilep2p::push::ParseSourceListV2,
         0,
         144,
         0x99AABBCC,
         0,
         kSecond,
         {"300@10.2.0.1:9000 nat 0 extra 80 ext 0,0 family 2", "301@10.2.0.2:9001 nat 1 extra 81 ext 0,0 family 2",
          "302@10.2.0.3:9002 nat 2 extra 82 ext 0,0 family 2", "303@10.2.0.4:9003 nat 3 extra 83 ext 0,0 family 2",
          "304@10.2.0.5:9004 nat 255 extra 84 ext 0,0 family 2"},
         2},
        {"list-600-short",
         mobilep2p::push::ParseSourceListV2,
         0,
         144,
         0x99AABBCC,
         0,
         kSecond,
         {"300@10.2.0.1:9000 nat 3 extra 80 ext 0,0 family 2", "301@10.2.0.2:9001 nat 3 extra 81 ext 0,0 family 2",
          "0@0.0.0.0:0 nat 0 extra 0 ext 0,0 family 2"},
         2},
        {"list-600-negative",
         mobilep2p::push::ParseSourceListV2,
         0,
         144,
         0x99AABBCC,
         0,
         kSecond,
         {"300@10.2.0.1:9000 nat 3 extra 80 ext 0,0 family 2"},
         1},
    };
    for (const Case& c : cases) {
        // The trace includes the cut because several rows share one packet name.
        SCOPED_TRACE(testing::Message() << c.name << " cut at " << c.cut);
        const PacketBytes full = Golden(c.name);
        const std::uint32_t before = common::GetTickCount();
        const TResponseSourceInfo info = c.parse(test::ReceivedMessage(c.cut ? test::CutTo(full, c.cut) : full));
        // Unsigned differences keep this check right when the tick counter wraps: with before at
        // 0xFFFFFFFE and a receive tick of 1, the difference is 3.
        EXPECT_LE(info.receiveTick - before, common::GetTickCount() - before) << "the tick when it was read";
        EXPECT_EQ(info.hash, test::kGoldenHash);
        EXPECT_EQ(info.status, c.status);
        EXPECT_EQ(info.replyValue, c.replyValue);
        EXPECT_EQ(info.extended, c.extended);
        EXPECT_EQ(info.family, c.family);
        EXPECT_EQ(info.from.addr.ToString(), "192.0.2.9");
        EXPECT_EQ(info.from.port, 6000);
        std::vector<std::string> sources;
        for (const TPeerInfo& peer : info.sources) sources.push_back(PeerText(peer));
        EXPECT_EQ(sources, c.sources);
        // A cut reply must report the number of sources it delivered, not the number its packet
        // announced.
        EXPECT_EQ(info.sourceCount, c.sources.size());
        EXPECT_EQ(info.relayCount, c.relayCount);
    }
}

TEST(SourceListTest, EmptyPayloadsGiveEmptyRecords) {
    const PacketBytes none;
    for (const SourceListParser& parse :
         {SourceListParser(mobilep2p::push::ParseSourceList), SourceListParser(mobilep2p::push::ParseSourceListEx),
          SourceListParser(mobilep2p::push::ParseSourceListV2)}) {
        const TResponseSourceInfo info = parse(test::ReceivedMessage(none));
        // Status 0 differs from the 144 of a successful reply, so an empty payload cannot pass for
        // one.
        EXPECT_EQ(info.status, 0);
        EXPECT_TRUE(info.sources.empty());
        EXPECT_EQ(info.sourceCount, 0u);
    }
}

}  // namespace
