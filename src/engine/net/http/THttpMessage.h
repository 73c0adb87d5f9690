#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace communicate::detail {

/// A message an exchange finished, or the final record of a link that ended.
struct THttpMessage {
    /// 255 a plain body; 0, 1 or 50 a body decoded from a framed packet.
    std::uint8_t frameKind = 255;
    std::int32_t status = 0;
    /// 1 GET, 2 POST, 3 response.
    std::int32_t kind = 0;
    std::string host;
    std::string path;
    std::string location;
    std::int32_t versionIndex = 1;
    std::int32_t keepAlive = 0;
    /// False for a request that came out of order or a query frame that did
    /// not decode.
    bool valid = false;
    std::string hostText;
    std::string addressText;
    std::vector<std::uint8_t> body;
};

}  // namespace communicate::detail
