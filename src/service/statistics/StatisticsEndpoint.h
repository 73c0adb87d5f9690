#pragma once

#include <string>

/// The path of a statistics address, for log lines: the query carries the
/// cookie and the signature, so it is never logged.
inline std::string statisticsEndpointPath(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (start == std::string::npos) return "/";
    return url.substr(start, url.find('?', start) - start);
}
