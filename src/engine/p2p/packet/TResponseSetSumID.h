#pragma once

#include "engine/net/address/TInAddr.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace plimo_p2p::detail {

/// One extension of a connect reply: tag 257 says the peer supports push.
struct TExtensionData {
    std::uint16_t tag = 0;
    std::vector<std::uint8_t> data;
};

/// A peer's answer to a connect request.
struct TResponseSetSumID {
    /// Echo of the connect request's sequence; 0 in the first family.
    std::uint64_t sequence = 0;
    std::array<std::uint8_t, 16> hash{};
    communicate::TSockAddr from;
    /// The relay that handed a forwarded reply on; unset for a direct one.
    communicate::TSockAddr relay;
    /// Every message arrives over UDP, which has no channel handle.
    std::uint64_t connection = 0;
    std::int64_t fileSize = 0;
    std::uint64_t peerId = 0;
    std::uint8_t firstFamilyByte = 0;
    /// 0 accepts, 1 does not have the file, 2 refuses (busy).
    std::uint8_t mode = 0;
    /// UTF-8.
    std::string name;
    std::vector<TExtensionData> extensions;
};

}  // namespace plimo_p2p::detail
