#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace engine {

/// What a protocol tells its task; copied by value into every job.
struct DownProtocolEventInfo {
    enum Type : std::int32_t {
        kFileSize = 0,   // value: the file size
        kDataReady = 1,  // the received-block list went from empty to non-empty
        kFailed = 2,
        kConnectionFailed = 3,  // also when the network is off line (kOfflineCode)
        kP2pFailed = 4,
        kFinished = 5,
        kNoRequest = 6,  // a planned request could not start and none runs
        kWake = 10000,   // handed straight back to the protocol's OnWake
    };
    static constexpr std::int32_t kOfflineCode = 11;

    std::int32_t type = 0;
    std::int64_t value = 0;
    std::int32_t value2 = 0;
    std::string statName;  // tells readers what `statData` points to
    std::shared_ptr<void> statData;
};

/// Names of the statistics objects that travel with events and with `Stop`.
inline constexpr char kHttpStatisticsName[] = "http_statistics";
inline constexpr char kP2pStatisticsName[] = "p2p_statistics";
inline constexpr char kP2pFailStatisticsName[] = "p2p_stat_fail";

/// What a stopped protocol hands back when asked.
struct DownProtocolStatistics {
    std::string name;
    std::shared_ptr<void> data;
};

}  // namespace engine
