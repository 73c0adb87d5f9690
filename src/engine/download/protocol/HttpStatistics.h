#pragma once

#include "engine/net/url/ConnectManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

/// What the HTTP protocol reports with its events and when it stops: how
/// its URL entries fared, and the code of the end it reports.
struct HttpStatistics {
    struct UrlRecord {
        std::string url;
        std::string trail;  ///< "host@address" of each connection, "," between them.
        std::int32_t code = 0;
    };

    std::string connections;
    std::int32_t code = 0;
    std::string usedUrls;
    std::string hostResults;
    std::vector<UrlRecord> urls;
};

/// The report code of a URL entry's error code.
std::int32_t HttpReportCode(std::int32_t errorCode);

/// The statistics of `manager`'s entries with `code` as the reported end.
HttpStatistics CollectHttpStatistics(const communicate::ConnectManager& manager, std::int32_t code);

}  // namespace engine
