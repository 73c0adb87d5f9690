#pragma once

#include <cstdint>
#include <string>

namespace communicate {

/// The proxy of one HTTP request, and of plain HTTP requests in general:
/// type 0 none, 2 an HTTP proxy.
struct THttpProxy {
    static constexpr std::int32_t kNone = 0;
    static constexpr std::int32_t kHttp = 2;

    std::int32_t type = kNone;
    std::string host;
    std::int32_t port = 0;
    std::string user;
    std::string password;
    std::string extra;

    bool IsHttp() const { return type == kHttp; }
};

}  // namespace communicate
