/*
 * Checks the counters of one download record: blocks by origin, speeds and averages of the four
 * groups, peers listed, taken and connected, and the search figures. Most tests start from a fresh
 * record, feed it a few events and compare its public fields with worked-out numbers. Speeds come
 * from the growth of the totals since the last UpdateSpeeds, averages from the totals over the
 * added download time. The last two tests copy the record out with Fill.
 */
#include "engine/p2p/common/FileDownloadStats.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using plimo_p2p::TDownloadStatistics;
using plimo_p2p::detail::FileDownloadStats;
using plimo_p2p::detail::TResponseSourceInfo;

std::array<std::int64_t, 4> Totals(const FileDownloadStats& stats) {
    return {stats.groups[0].total, stats.groups[1].total, stats.groups[2].total, stats.groups[3].total};
}

std::array<std::int64_t, 4> Currents(const FileDownloadStats& stats) {
    return {stats.groups[0].currentSpeed, stats.groups[1].currentSpeed, stats.groups[2].currentSpeed,
            stats.groups[3].currentSpeed};
}

// Group 0 takes the bytes of new blocks, and group 1 does the same but leaves out peers with NAT
// 255. Group 2 takes what came over HTTP, duplicates included. Group 3 takes new blocks from peers
// without NAT 255. A block may therefore count in several groups.
TEST(FileDownloadStatsTest, AddBlockCountsByOrigin) {
    struct Case {
        const char* name;
        // For HTTP blocks nat255 and family1 change nothing. For new peer blocks family1 chooses
        // between the PC and mobile counters, and a NAT 255 peer is still counted there although
        // its bytes reach group 0 alone.
        bool fromHttp, isNew, nat255, family1;
        // events, unneeded, new, HTTP, PC, mobile blocks; new bytes
        std::array<std::int64_t, 7> counts;
        std::array<std::int64_t, 4> totals;
    };
    const std::vector<Case> cases = {
        {"HTTP duplicate", true, false, false, false, {1, 1, 0, 0, 0, 0, 0}, {0, 0, 1000, 0}},
        {"new HTTP block", true, true, true, true, {1, 0, 1, 1, 0, 0, 1000}, {1000, 1000, 1000, 0}},
        {"new block, PC peer", false, true, false, true, {1, 0, 1, 0, 1, 0, 1000}, {1000, 1000, 0, 1000}},
        {"new block, mobile peer", false, true, false, false, {1, 0, 1, 0, 0, 1, 1000}, {1000, 1000, 0, 1000}},
        {"new block, NAT 255 peer", false, true, true, true, {1, 0, 1, 0, 1, 0, 1000}, {1000, 0, 0, 0}},
        {"peer duplicate", false, false, false, true, {1, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileDownloadStats stats;
        stats.AddBlock(c.fromHttp, c.isNew, 1000, c.nat255, c.family1);
        const std::array<std::int64_t, 7> counts = {stats.blockEvents, stats.unneededBlocks, stats.newBlocks,
                                                    stats.httpBlocks,  stats.pcPeerBlocks,   stats.mobilePeerBlocks,
                                                    stats.newBytes};
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(Totals(stats), c.totals);
    }
}

TEST(FileDownloadStatsTest, UpdateSpeedsMeasuresOnlyPeriodsOf100MsOrMore) {
    FileDownloadStats stats;
    for (int i = 0; i < 5; ++i) stats.AddBlock(true, true, 1000, false, false);
    stats.AddBlock(false, true, 1000, false, true);
    // Starting at -1 shows whether an output was really written.
    std::int64_t out0 = -1, out1 = -1, out3 = -1;
    // Over 500 ms the 6000 bytes of groups 0 and 1 make 12000 per second, the 5000 HTTP bytes
    // 10000 and the 1000 peer bytes 2000.
    stats.UpdateSpeeds(500, 0, 0, 0, 0, &out0, &out1, &out3);
    EXPECT_EQ(Currents(stats), (std::array<std::int64_t, 4>{12000, 12000, 10000, 2000}));
    EXPECT_EQ(out0, 12000);
    EXPECT_EQ(out1, 12000);
    EXPECT_EQ(out3, 2000);
    EXPECT_EQ(stats.GetGroup1Speed(), 12000);

    stats.AddBlock(false, true, 1000, false, true);
    // Below 100 ms the old speeds stay and are still handed out, but the snapshots move up to the
    // totals. That is why the next full period, which has no new block, measures 0 and not these
    // 1000 bytes. Null outputs are skipped.
    stats.UpdateSpeeds(99, 0, 0, 0, 0, &out0, nullptr, nullptr);
    EXPECT_EQ(Currents(stats), (std::array<std::int64_t, 4>{12000, 12000, 10000, 2000})) << "too short to measure";
    EXPECT_EQ(out0, 12000);
    stats.UpdateSpeeds(1000, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Currents(stats), (std::array<std::int64_t, 4>{})) << "the short period's bytes are gone";
    EXPECT_EQ(stats.groups[0].snapshot, stats.groups[0].total);
}

TEST(FileDownloadStatsTest, AveragesUseTheDownloadTimeOrTheFallbacks) {
    FileDownloadStats stats;
    stats.AddBlock(true, true, 3000, false, false);
    stats.AddBlock(false, true, 1000, false, true);
    // The period of 1000 ms does not count as download time. Until AddDownloadTime is called, the
    // averages take the four fallback values in group order.
    stats.UpdateSpeeds(1000, 11, 22, 33, 44, nullptr, nullptr, nullptr);
    const auto averages = [&] {
        return std::array<std::int64_t, 4>{stats.groups[0].averageSpeed, stats.groups[1].averageSpeed,
                                           stats.groups[2].averageSpeed, stats.groups[3].averageSpeed};
    };
    EXPECT_EQ(averages(), (std::array<std::int64_t, 4>{11, 22, 33, 44}));
    stats.AddDownloadTime(2000);
    stats.UpdateSpeeds(1000, 11, 22, 33, 44, nullptr, nullptr, nullptr);
    // The totals 4000, 4000, 3000 and 1000 are divided by 2 seconds; the fallbacks no longer
    // matter.
    EXPECT_EQ(averages(), (std::array<std::int64_t, 4>{2000, 2000, 1500, 500}));
    stats.AddBlock(true, true, 2000, false, false);
    stats.UpdateAverages();
    // The new 2000 HTTP bytes raise groups 0 to 2, so group 0 becomes 6000 / 2 = 3000, while group
    // 3 stays at 500.
    EXPECT_EQ(averages(), (std::array<std::int64_t, 4>{3000, 3000, 2500, 500}));

    FileDownloadStats idle;
    idle.groups[0].averageSpeed = 5;
    // UpdateAverages has no fallbacks to use, so without download time it leaves the old average
    // in place.
    idle.UpdateAverages();
    EXPECT_EQ(idle.groups[0].averageSpeed, 5) << "no download time, nothing to average over";
}

TEST(FileDownloadStatsTest, AnswersCountTheirPeersUnlessExtendedWithoutAList) {
    struct Case {
        std::uint16_t status;
        std::uint8_t extended;
        bool counted;
    };
    // An answer is left out only if it is extended and its status is not 144. A plain answer with
    // status 0 still counts.
    for (const Case& c :
         {Case{144, 1, true}, Case{144, 0, true}, Case{0, 0, true}, Case{0, 1, false}, Case{145, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.extended));
        FileDownloadStats stats;
        TResponseSourceInfo answer;
        answer.status = c.status;
        answer.extended = c.extended;
        answer.sourceCount = 7;
        answer.relayCount = 3;
        stats.AddAnswer(answer);
        EXPECT_EQ(stats.peersListed, c.counted ? 7 : 0);
        EXPECT_EQ(stats.relayPeersListed, c.counted ? 3 : 0);
    }
}

TEST(FileDownloadStatsTest, ConnectRepliesCountByOutcome) {
    struct Case {
        const char* name;
        std::int32_t result;
        // An accepted reply counts only if the size matches; needsRelay and family1 then choose
        // the further counters, and nat255 plays no part. For results 1 and 2 it is the other way
        // round: NAT 255 keeps the reply from being counted.
        bool sizeMatches, needsRelay, nat255, family1;
        // connected, relay, PC, mobile connected, refusals, file missing
        std::array<std::int32_t, 6> counts;
    };
    const std::vector<Case> cases = {
        {"accepted, PC, relay", 0, true, true, false, true, {1, 1, 1, 0, 0, 0}},
        {"accepted, mobile, NAT 255", 0, true, false, true, false, {1, 0, 0, 1, 0, 0}},
        {"accepted, other size", 0, false, true, false, true, {0, 0, 0, 0, 0, 0}},
        {"file missing", 1, true, false, false, true, {0, 0, 0, 0, 0, 1}},
        {"file missing, NAT 255", 1, true, false, true, true, {0, 0, 0, 0, 0, 0}},
        {"refused", 2, true, false, false, true, {0, 0, 0, 0, 1, 0}},
        {"refused, NAT 255", 2, true, false, true, true, {0, 0, 0, 0, 0, 0}},
        {"unknown result", 3, true, true, false, true, {0, 0, 0, 0, 0, 0}},
        {"negative result", -1, true, true, false, true, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileDownloadStats stats;
        stats.AddConnectReply(c.result, c.sizeMatches, c.needsRelay, c.nat255, c.family1);
        const std::array<std::int32_t, 6> counts = {stats.connected,        stats.relayPeersConnected,
                                                    stats.pcPeersConnected, stats.mobilePeersConnected,
                                                    stats.refusals,         stats.fileMissing};
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(FileDownloadStatsTest, SearchCountersAndEstimates) {
    FileDownloadStats stats;
    // A call with true adds an open search and one with false takes one away, stopping at 0. A
    // surplus close therefore leaves no debt: the two opens and one close that follow end at 1.
    stats.CountOpenSearch(false);
    EXPECT_EQ(stats.openSearches, 0) << "never below 0";
    stats.CountOpenSearch(true);
    stats.CountOpenSearch(true);
    stats.CountOpenSearch(false);
    EXPECT_EQ(stats.openSearches, 1);
    stats.CountAnswer();
    stats.AddLatency(120);
    stats.AddLatency(80);
    EXPECT_EQ(stats.latencySamples, 2);
    EXPECT_EQ(stats.latencySum, 200);
    stats.ResetSearchCounters();
    EXPECT_EQ(stats.answers, 0);
    EXPECT_EQ(stats.openSearches, 0);
    EXPECT_EQ(stats.latencySamples, 0);
    EXPECT_EQ(stats.latencySum, 0);

    stats.AddBlock(false, true, 1000, false, true);
    // The 1000 bytes already loaded are taken off first: (11000 - 1000) / 500 = 20.
    stats.SetRemainingEstimate(11000, 500);
    EXPECT_EQ(stats.remainingEstimate, 20);
    stats.SetRemainingEstimate(11000, 0);
    EXPECT_EQ(stats.remainingEstimate, 20) << "no speed, no new estimate";

    stats.SetStartTime(0);
    // A start time of 0 is stored as 1, so a time that has been set never reads as 0.
    EXPECT_EQ(stats.GetStartTime(), 1u);
    stats.SetStartTime(77);
    EXPECT_EQ(stats.GetStartTime(), 77u);
}

TEST(FileDownloadStatsTest, FillCopiesTheRecord) {
    FileDownloadStats stats;
    stats.AddBlock(true, true, 1000, false, false);
    stats.AddBlock(false, true, 2000, false, true);
    // This NAT 255 block adds to group 0 and the mobile block count only, which is why group 0
    // ends at 3500 and group 1 at 3000.
    stats.AddBlock(false, true, 500, true, false);
    stats.AddBlock(false, false, 500, false, false);
    stats.AddDownloadTime(1000);
    stats.UpdateAverages();
    stats.CountAnswer();
    stats.CountOpenSearch(true);
    stats.AddLatency(30);
    TResponseSourceInfo answer;
    answer.sourceCount = 9;
    answer.relayCount = 4;
    stats.AddAnswer(answer);
    stats.AddTaken(5, 2, 3);
    stats.AddRelayTaken(2);
    stats.AddConnected(3, 1, 2, 1);
    stats.AddConnectReply(0, true, false, false, false);

    TDownloadStatistics out;
    // Set before the call to show that Fill leaves these two fields alone.
    out.networkSelection = 7;
    out.focusMark = 2;
    stats.Fill(out);
    EXPECT_EQ(out.networkSelection, 7) << "not the record's";
    EXPECT_EQ(out.focusMark, 2);
    // The PC mark 1 and the mobile mark 2 combine to 3, as peers of both kinds were taken.
    EXPECT_EQ(out.peerFamilies, 3);
    EXPECT_EQ(out.totals, (std::array<std::int64_t, 4>{3500, 3000, 1000, 2000}));
    // With exactly 1000 ms of download time, the averages equal the totals.
    EXPECT_EQ(out.averageSpeeds, (std::array<std::int64_t, 4>{3500, 3000, 1000, 2000}));
    EXPECT_EQ(out.pcPeerBlocks, 1);
    EXPECT_EQ(out.mobilePeerBlocks, 1);
    EXPECT_EQ(out.httpBlocks, 1);
    EXPECT_EQ(out.newBlocks, 3);
    // Group 3's average of 2000 shared among the 4 connected peers.
    EXPECT_EQ(out.speedPerConnectedPeer, 500);
    EXPECT_EQ(out.peersTaken, 5);
    // Three from AddConnected and one from the accepted reply, which also raises the mobile peers
    // from 1 to 2.
    EXPECT_EQ(out.connected, 4);
    EXPECT_EQ(out.blockEvents, 4);
    EXPECT_EQ(out.unneededBlocks, 1);
    // AddAnswer adds to the listed peers but not to this count, which comes from CountAnswer.
    EXPECT_EQ(out.answers, 1);
    EXPECT_EQ(out.openSearches, 1);
    EXPECT_EQ(out.latencySamples, 1);
    EXPECT_EQ(out.latencySum, 30);
    EXPECT_EQ(out.relayPeersListed, 4);
    // The 9 listed peers less the 4 relay peers.
    EXPECT_EQ(out.directPeersListed, 5);
    EXPECT_EQ(out.relayPeersTaken, 2);
    EXPECT_EQ(out.relayPeersConnected, 1);
    EXPECT_EQ(out.pcPeersTaken, 2);
    EXPECT_EQ(out.pcPeersConnected, 2);
    EXPECT_EQ(out.mobilePeersTaken, 3);
    EXPECT_EQ(out.mobilePeersConnected, 2);
}

TEST(FileDownloadStatsTest, FillGivesNoPerPeerSpeedWithoutPeersAndMarksFamilies) {
    struct Case {
        std::int32_t pcTaken;
        std::int32_t mobileTaken;
        std::int32_t families;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{0, 4, 2}, Case{2, 2, 3}}) {
        SCOPED_TRACE(std::to_string(c.pcTaken) + "/" + std::to_string(c.mobileTaken));
        FileDownloadStats stats;
        stats.AddBlock(false, true, 4000, false, true);
        stats.AddDownloadTime(1000);
        stats.UpdateAverages();
        // The family marks come from these taken counts and not from the blocks: the first case
        // has a PC block but expects 0. No peer is connected here, so the per-peer speed must be 0
        // and the division by zero avoided.
        stats.AddTaken(c.pcTaken + c.mobileTaken, c.pcTaken, c.mobileTaken);
        TDownloadStatistics out;
        stats.Fill(out);
        EXPECT_EQ(out.speedPerConnectedPeer, 0);
        EXPECT_EQ(out.peerFamilies, c.families);
    }
}

}  // namespace
