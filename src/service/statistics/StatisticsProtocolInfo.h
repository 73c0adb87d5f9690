#pragma once

#include <cstdint>
#include <string>

/// The settings of the statistics transport, filled by its owner at start.
/// `appKey` signs every request and `publicKey` enciphers the key-exchange
/// secret: neither is ever logged.
struct StatisticsProtocolInfo {
    std::int64_t appID = 0;
    std::int64_t channelID = 0;
    std::string appKey;
    /// The service's RSA public key as PEM text.
    std::string publicKey;
    /// 32 lower-case hexadecimal digits: MD5 of `guid` followed by `mid`.
    /// Its first 16 characters are the initialisation vector of both ciphers.
    std::string uuid;
    /// The installation id without hyphens; may be empty.
    std::string guid;
    std::string mid;
    std::string keyGenURL;
    std::string postDataURL;
    std::string postApmURL;
};
