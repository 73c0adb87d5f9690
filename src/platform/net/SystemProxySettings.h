#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

/// The system's HTTP proxy as the desktop session states it. On Linux that
/// is the `http_proxy` (or `HTTP_PROXY`) variable, "http://host:port".
/// Thread contract: a plain value; `current` reads the environment, which
/// no thread of this program writes.
struct SystemProxySettings {
    bool httpEnabled = false;
    std::string httpHost;
    std::uint16_t httpPort = 0;

    static SystemProxySettings current();
    /// Disabled for an empty text or one that names no host; a missing
    /// scheme reads as "http://", a missing or out-of-range port as 0.
    static SystemProxySettings fromProxyVariable(std::string_view value);
};

}  // namespace plat
