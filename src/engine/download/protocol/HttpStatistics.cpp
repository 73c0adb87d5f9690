/*
 * Translates URL entry errors into report codes and repacks what the connection manager collected
 * into the engine's own statistics structure.
 */
#include "engine/download/protocol/HttpStatistics.h"

namespace engine {

// The two ranges come first, so 404 gives 14. Codes from 200 to 299 lie in neither and, like
// unlisted ones, end at the default 2.
std::int32_t HttpReportCode(std::int32_t errorCode) {
    if (errorCode >= 100 && errorCode <= 199) return 14;
    if (errorCode >= 300 && errorCode <= 599) return 14;
    switch (errorCode) {
        case 0: return 0;
        case 1: return 2;
        case 2: return 11;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 13: return 12;
        case 8:
        case 9:
        case 10: return 13;
        case 11: return 9;
        case 12: return 3;
        default: return 2;
    }
}

HttpStatistics CollectHttpStatistics(const communicate::ConnectManager& manager, std::int32_t code) {
    communicate::ConnectManager::UrlStatistics collected = manager.CollectUrlStatistics(&HttpReportCode);
    HttpStatistics statistics;
    statistics.connections = std::move(collected.connections);
    // Stored as the caller gave it, without going through `HttpReportCode`.
    statistics.code = code;
    statistics.usedUrls = std::move(collected.usedUrls);
    statistics.hostResults = std::move(collected.hostResults);
    // `collected` is a local object, so its strings can be moved out rather than copied.
    for (communicate::ConnectManager::UrlRecord& record : collected.records)
        statistics.urls.push_back({std::move(record.url), std::move(record.connections), record.code});
    return statistics;
}

}  // namespace engine
