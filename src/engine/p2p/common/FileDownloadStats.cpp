/*
 * Keeps the running counts of one file download and derives its speeds from them. Block, answer
 * and connect events add to plain counters and to the byte totals of four speed groups. The
 * periodic speed step turns the growth of those totals into current speeds, and the totals over
 * the download time into averages. Filling a report computes no averages, so it shows those of the
 * last step.
 */
#include "engine/p2p/common/FileDownloadStats.h"

namespace plimo_p2p::detail {

namespace {
constexpr std::uint32_t kMinSpeedPeriodMs = 100;
constexpr std::uint16_t kSourceListStatus = 144;

// Caps the upper end only: 3,000,000,000 becomes 2,147,483,647.
std::int32_t ClampToInt(std::int64_t value) {
    constexpr std::int64_t kMax = INT32_MAX;
    return static_cast<std::int32_t>(value > kMax ? kMax : value);
}
}  // namespace

void FileDownloadStats::ResetSearchCounters() {
    answers = 0;
    openSearches = 0;
    latencySamples = 0;
    latencySum = 0;
}

void FileDownloadStats::UpdateSpeeds(std::uint32_t elapsedMs, std::int64_t fallback0, std::int64_t fallback1,
                                     std::int64_t fallback2, std::int64_t fallback3, std::int64_t* out0,
                                     std::int64_t* out1, std::int64_t* out3) {
    for (SpeedGroup& group : groups) {
        // Multiplying before the division keeps precision: 51,200 new bytes in 500 ms give 102,400
        // bytes per second, while dividing first would give 102,000. The check also keeps a period
        // of 0 out of the division.
        if (elapsedMs >= kMinSpeedPeriodMs) group.currentSpeed = (group.total - group.snapshot) * 1000 / elapsedMs;
        // Moves on even after a period that was too short: those bytes enter no current speed, but
        // they stay in the total and so in the average.
        group.snapshot = group.total;
    }
    if (out0) *out0 = groups[kAllNew].currentSpeed;
    if (out1) *out1 = groups[kHttpAndPeers].currentSpeed;
    if (out3) *out3 = groups[kPeers].currentSpeed;
    if (downloadTime != 0) {
        UpdateAverages();
        return;
    }
    const std::array<std::int64_t, 4> fallbacks{fallback0, fallback1, fallback2, fallback3};
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i].averageSpeed = fallbacks[i];
}

void FileDownloadStats::UpdateAverages() {
    if (downloadTime == 0) return;
    for (SpeedGroup& group : groups) group.averageSpeed = group.total * 1000 / downloadTime;
}

void FileDownloadStats::SetRemainingEstimate(std::int64_t fileSize, std::int64_t averageSpeed) {
    if (averageSpeed <= 0) return;
    // Repeated blocks do not shorten the estimate, since only new bytes are subtracted: 10,000,000
    // bytes with 4,000,000 new at 500,000 per second leave 12 seconds.
    remainingEstimate = (fileSize - newBytes) / averageSpeed;
}

void FileDownloadStats::AddBlock(bool fromHttp, bool isNew, std::int32_t length, bool nat255, bool family1) {
    ++blockEvents;
    // Must stand before the return for repeated blocks, or this group would lose the HTTP bytes
    // that proved unneeded.
    if (fromHttp) groups[kHttp].total += length;
    if (!isNew) {
        ++unneededBlocks;
        return;
    }
    ++newBlocks;
    newBytes += length;
    groups[kAllNew].total += length;
    if (fromHttp) {
        ++httpBlocks;
        groups[kHttpAndPeers].total += length;
        return;
    }
    // Counted before the NAT test, so a block from a type 255 peer shows in the block counts and
    // in the group of all new bytes, but in neither group that measures peers.
    ++(family1 ? pcPeerBlocks : mobilePeerBlocks);
    if (nat255) return;
    groups[kHttpAndPeers].total += length;
    groups[kPeers].total += length;
}

void FileDownloadStats::AddAnswer(const TResponseSourceInfo& answer) {
    // Status 144 counts whatever `extended` holds; another status counts only when `extended` is
    // 0.
    if (answer.status != kSourceListStatus && answer.extended != 0) return;
    peersListed += ClampToInt(answer.sourceCount);
    relayPeersListed += ClampToInt(answer.relayCount);
}

void FileDownloadStats::AddTaken(std::int32_t taken, std::int32_t pcTaken, std::int32_t mobileTaken) {
    peersTaken += taken;
    pcPeersTaken += pcTaken;
    mobilePeersTaken += mobileTaken;
}

void FileDownloadStats::AddConnectReply(std::int32_t result, bool sizeMatches, bool needsRelay, bool nat255,
                                        bool family1) {
    switch (result) {
        case 0:
            // An accepting peer that reports another size is counted neither as connected nor as a
            // refusal.
            if (!sizeMatches) return;
            ++connected;
            if (needsRelay) ++relayPeersConnected;
            ++(family1 ? pcPeersConnected : mobilePeersConnected);
            return;
        case 1:
            if (!nat255) ++fileMissing;
            return;
        case 2:
            if (!nat255) ++refusals;
            return;
        default: return;
    }
}

void FileDownloadStats::AddConnected(std::int32_t count, std::int32_t relay, std::int32_t pc, std::int32_t mobile) {
    connected += count;
    relayPeersConnected += relay;
    pcPeersConnected += pc;
    mobilePeersConnected += mobile;
}

void FileDownloadStats::CountOpenSearch(bool up) {
    if (up) ++openSearches;
    else if (openSearches > 0) --openSearches;
}

void FileDownloadStats::AddLatency(std::int32_t ms) {
    ++latencySamples;
    latencySum += ms;
}

void FileDownloadStats::Fill(TDownloadStatistics& out) const {
    out.peerFamilies = (pcPeersTaken > 0 ? 1 : 0) | (mobilePeersTaken > 0 ? 2 : 0);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        out.averageSpeeds[i] = groups[i].averageSpeed;
        out.totals[i] = groups[i].total;
    }
    out.pcPeerBlocks = pcPeerBlocks;
    out.mobilePeerBlocks = mobilePeerBlocks;
    out.httpBlocks = httpBlocks;
    out.newBlocks = newBlocks;
    // With nobody connected the result is 0 instead of a division by zero. The speed leaves out
    // type 255 peers, while the connected count may include them.
    out.speedPerConnectedPeer = connected > 0 ? ClampToInt(groups[kPeers].averageSpeed / connected) : 0;
    out.peersTaken = peersTaken;
    out.connected = connected;
    out.blockEvents = blockEvents;
    out.unneededBlocks = unneededBlocks;
    out.answers = answers;
    out.openSearches = openSearches;
    out.latencySamples = latencySamples;
    out.latencySum = latencySum;
    out.relayPeersListed = relayPeersListed;
    out.directPeersListed = peersListed - relayPeersListed;
    out.relayPeersTaken = relayPeersTaken;
    out.relayPeersConnected = relayPeersConnected;
    out.pcPeersTaken = pcPeersTaken;
    out.pcPeersConnected = pcPeersConnected;
    out.mobilePeersTaken = mobilePeersTaken;
    out.mobilePeersConnected = mobilePeersConnected;
}

}  // namespace plimo_p2p::detail
