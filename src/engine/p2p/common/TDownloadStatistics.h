#pragma once

#include <array>
#include <cstdint>

namespace plimo_p2p {

/// What one file download from peers did, as `CFtpManager::GetStatistics`
/// copies it out. The engine allocates and clears it and reports it unread.
struct TDownloadStatistics {
    std::int32_t networkSelection = 0;
    std::int32_t peerFamilies = 0;                // bit 0: a PC peer taken, bit 1: a mobile peer taken
    std::array<std::int64_t, 4> averageSpeeds{};  // bytes per second of the four speed groups
    std::array<std::int64_t, 4> totals{};         // bytes of the four speed groups
    std::int64_t pcPeerBlocks = 0;
    std::int64_t mobilePeerBlocks = 0;
    std::int64_t httpBlocks = 0;
    std::int64_t newBlocks = 0;
    std::int32_t speedPerConnectedPeer = 0;
    std::int32_t peersTaken = 0;
    std::int32_t connected = 0;
    std::int32_t blockEvents = 0;
    std::int32_t unneededBlocks = 0;
    std::int32_t answers = 0;
    std::int32_t openSearches = 0;
    std::int32_t focusMark = 0;  // 2 when a search went out with the focus flag, else 1
    std::int32_t latencySamples = 0;
    std::int32_t latencySum = 0;
    std::array<std::int32_t, 2> directConnectWaits{};
    bool noUrls = false;
    std::array<std::int32_t, 2> relayConnectWaits{};
    std::int32_t relayPeersListed = 0;
    std::int32_t directPeersListed = 0;
    std::int32_t relayPeersTaken = 0;
    std::int32_t relayPeersConnected = 0;
    std::int32_t pcPeersTaken = 0;
    std::int32_t pcPeersConnected = 0;
    std::int32_t mobilePeersTaken = 0;
    std::int32_t mobilePeersConnected = 0;
    bool searchedWithFocus = false;
    bool searchedWithProviderFlag = false;
    bool searchedWithSearchFlag = false;
};

}  // namespace plimo_p2p
