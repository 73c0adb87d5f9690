#pragma once

#include "engine/net/address/TInAddr.h"

#include <cstdint>
#include <string>

namespace communicate::detail {

/// How to reach a SOCKS5 proxy. Only type 1 (SOCKS5) over IPv4 is spoken; an
/// empty user asks for no authentication.
struct Socks5Settings {
    std::int32_t type = 0;
    TInAddr proxyAddress;
    std::int32_t proxyPort = 0;
    std::string user;
    std::string password;
    std::string extra;
};

}  // namespace communicate::detail
