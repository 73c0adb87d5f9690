#pragma once

#include "engine/p2p/common/TDownloadStatistics.h"
#include "engine/p2p/packet/TResponseSourceInfo.h"

#include <array>
#include <cstdint>

namespace plimo_p2p::detail {

/// What happened during one file download: bytes and blocks by origin,
/// search answers, peers listed, taken and connected. Once a second the file
/// turns the byte totals into speeds.
///
/// Thread contract: owned by the file; every call runs with the file's
/// statistics mutex held by the caller.
struct FileDownloadStats {
    struct SpeedGroup {
        std::int64_t total = 0;
        std::int64_t snapshot = 0;
        std::int64_t currentSpeed = 0;
        std::int64_t averageSpeed = 0;
    };
    /// Every new byte.
    static constexpr std::size_t kAllNew = 0;
    /// New bytes from HTTP and from peers that are not of NAT type 255.
    static constexpr std::size_t kHttpAndPeers = 1;
    /// Every byte from HTTP, new or not.
    static constexpr std::size_t kHttp = 2;
    /// New bytes from peers that are not of NAT type 255.
    static constexpr std::size_t kPeers = 3;

    std::int32_t blocksRequested = 0;
    std::int32_t blockEvents = 0;
    std::int32_t unneededBlocks = 0;
    std::int64_t newBytes = 0;
    std::int32_t answers = 0;
    std::int32_t openSearches = 0;
    std::int32_t latencySamples = 0;
    std::int32_t latencySum = 0;
    std::int32_t downloadTime = 0;
    std::int64_t remainingEstimate = 0;
    std::uint32_t startTime = 0;
    std::array<SpeedGroup, 4> groups{};
    std::int64_t pcPeerBlocks = 0;
    std::int64_t mobilePeerBlocks = 0;
    std::int64_t httpBlocks = 0;
    std::int64_t newBlocks = 0;
    std::int32_t peersListed = 0;
    std::int32_t peersTaken = 0;
    std::int32_t connectTimeouts = 0;
    std::int32_t refusals = 0;
    std::int32_t fileMissing = 0;
    std::int32_t connected = 0;
    std::int32_t pcPeersTaken = 0;
    std::int32_t pcPeersConnected = 0;
    std::int32_t mobilePeersTaken = 0;
    std::int32_t mobilePeersConnected = 0;
    std::int32_t relayPeersListed = 0;
    std::int32_t relayPeersTaken = 0;
    std::int32_t relayPeersConnected = 0;

    std::uint32_t GetStartTime() const { return startTime; }
    /// A tick of 0 is kept as 1, so that 0 keeps meaning "never started".
    void SetStartTime(std::uint32_t tick) { startTime = tick == 0 ? 1 : tick; }
    /// Back to no answers and no open searches, at each start of the file.
    void ResetSearchCounters();
    void AddDownloadTime(std::int32_t ms) { downloadTime += ms; }
    /// Turns the bytes since the last call into current speeds (over at
    /// least 100 ms; a shorter period is dropped), writes the current speed
    /// of groups 0, 1 and 3 to the outs that are given, and refreshes the
    /// averages, or sets them to the fallbacks while no download time counts.
    void UpdateSpeeds(std::uint32_t elapsedMs, std::int64_t fallback0, std::int64_t fallback1, std::int64_t fallback2,
                      std::int64_t fallback3, std::int64_t* out0, std::int64_t* out1, std::int64_t* out3);
    /// Averages over the whole download time.
    void UpdateAverages();
    /// Seconds left at `averageSpeed` bytes per second; a speed that is not
    /// positive leaves the last estimate.
    void SetRemainingEstimate(std::int64_t fileSize, std::int64_t averageSpeed);
    void AddRequestedBlocks(std::int32_t count) { blocksRequested += count; }
    void AddBlock(bool fromHttp, bool isNew, std::int32_t length, bool nat255, bool family1);
    /// Counts the peers of a resource server's list (not of an extended
    /// answer without a list).
    void AddAnswer(const TResponseSourceInfo& answer);
    void AddTaken(std::int32_t taken, std::int32_t pcTaken, std::int32_t mobileTaken);
    void AddRelayTaken(std::int32_t count) { relayPeersTaken += count; }
    /// Result 0 accepted, 1 file missing, 2 refused.
    void AddConnectReply(std::int32_t result, bool sizeMatches, bool needsRelay, bool nat255, bool family1);
    void AddConnected(std::int32_t count, std::int32_t relay, std::int32_t pc, std::int32_t mobile);
    void AddConnectTimeout() { ++connectTimeouts; }
    void CountAnswer() { ++answers; }
    /// A search sent (up) or answered (down); never below 0.
    void CountOpenSearch(bool up);
    void AddLatency(std::int32_t ms);
    /// Writes every field of `out` that this record holds.
    void Fill(TDownloadStatistics& out) const;
    std::int64_t GetGroup1Speed() const { return groups[kHttpAndPeers].currentSpeed; }
};

}  // namespace plimo_p2p::detail
