#pragma once

#include "platform/value/Value.h"

#include <cstdint>
#include <string>

/// One host of a host list, with the alias URL it may be reached by.
struct AckHostItem {
    std::string host;
    std::string aliasUrl;
};

/// One server address of a service entry: {"host", "udp_port", "http_port", "https_port"}.
struct AckAddressItem : AckHostItem {
    std::int64_t udpPort = 0;
    std::int32_t httpPort = 0;
    std::int64_t httpsPort = 0;

    /// Parses one address object; anything else gives an empty address.
    static AckAddressItem fromJson(const plat::Value& object);
    /// The host and the three ports, without the alias URL.
    AckAddressItem copy() const;
};
