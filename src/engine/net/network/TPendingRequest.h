#pragma once

#include "engine/net/network/NetworkTypes.h"

#include <cstdint>

namespace communicate::detail {

/// Which receive path may complete a pending request. Ids are predictable,
/// so a packet of the other path carrying the same id must not end it.
enum class PendingPath : std::uint8_t {
    kUdp,   // UDP datagrams and bytes fed in with `OnRecvData`
    kHttp,  // events of the HTTP client
};

/// One outstanding request, owned by the network's pending table.
struct TPendingRequest {
    std::int64_t packetId = 0;
    ResponseFunc function = nullptr;
    void* context = nullptr;
    /// `common::GetTickCount` when the record was made.
    std::uint32_t startTime = 0;
    /// Milliseconds; 0xFFFFFFFF never expires.
    std::uint32_t timeout = 0;
    PendingPath path = PendingPath::kUdp;
};

}  // namespace communicate::detail
