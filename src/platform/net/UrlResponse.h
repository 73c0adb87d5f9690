#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plat {

/// What a server answered, after any redirects.
struct UrlResponse {
    /// The URL that gave this answer.
    std::string url;
    long statusCode = 0;
    /// The final answer's header fields, in the order received.
    std::vector<std::pair<std::string, std::string>> headerFields;
    /// The announced body length, or -1 when the server did not say.
    std::int64_t expectedContentLength = -1;
};

}  // namespace plat
