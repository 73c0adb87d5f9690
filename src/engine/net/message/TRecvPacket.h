#pragma once

#include "engine/net/address/TInAddr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace communicate {

/// One received message: a UDP frame the channel accepted, or an HTTP
/// message of the HTTP client. `payload` holds the whole datagram (or body);
/// the message proper is the `length` bytes from `readPos` on.
struct TRecvPacket {
    /// 0 when the frame carries none.
    std::int64_t packetId = 0;
    std::int32_t readPos = 0;
    std::int32_t length = 0;
    TSockAddr source;
    /// The first byte of the datagram; set by the HTTP client for its messages.
    std::uint8_t kind = 0;
    /// 0 for UDP; HTTP: 1 GET request, 2 POST request, 3 response.
    std::int32_t messageKind = 0;
    std::int32_t httpStatus = 0;
    std::int64_t linkId = 0;
    /// For a forwarded fragment: who actually sent the datagram.
    TSockAddr relaySource;
    std::uint8_t forwarded = 0;
    std::vector<std::uint8_t> payload;
    std::uint8_t valid = 0;
    // Empty for UDP.
    std::string hostHeader;
    std::string path;
    std::string location;
    std::string host;
    std::string addressText;
};

}  // namespace communicate
