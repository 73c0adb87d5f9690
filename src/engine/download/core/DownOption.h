#pragma once

#include <cstdint>
#include <string>

namespace engine {

/// The peer-to-peer protocol's quota pair.
struct P2PDownloadOption {
    std::int32_t value = 0;
    std::int32_t percent = 0;

    bool operator==(const P2PDownloadOption&) const = default;
};

/// How a download task runs; the download centre sets priority, focus,
/// target path, speed-up and p2p priority and leaves the rest at its default.
struct DownOption {
    std::int32_t priority = 0;  // 0 highest .. 3
    bool providerFlag = false;
    bool focus = false;  // the player waits for this file
    bool searchFlag = false;
    bool retryMode = false;
    std::string targetPath;  // where the finished file is copied; empty: stays
    bool speedUp = false;
    bool p2pPriority = false;  // wait for URLs before choosing a protocol
    bool pureP2p = false;
    std::int32_t speedCap = 0;  // bytes per second, 0 or below: none
    std::int32_t requestTimeout = 0;
    std::int32_t level = 0;
    P2PDownloadOption quota;
    bool extraOption = false;

    bool operator==(const DownOption&) const = default;
};

}  // namespace engine
