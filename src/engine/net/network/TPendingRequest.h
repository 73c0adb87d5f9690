#pragma once

#include "engine/net/base/RefPtr.h"
#include "engine/net/http/THttpStreamReply.h"
#include "engine/net/network/NetworkTypes.h"

#include <cstdint>
#include <string>

namespace communicate::detail {

/// Which receive path may complete a pending request. Ids are predictable,
/// so a packet of the other path carrying the same id must not end it.
enum class PendingPath : std::uint8_t {
    kUdp,   // UDP datagrams and bytes fed in with `OnRecvData`
    kHttp,  // events of the HTTP client
};

/// One outstanding request, owned by the network's pending table.
struct TPendingRequest {
    static constexpr std::uint32_t kNeverExpires = 0xFFFFFFFF;

    std::int64_t packetId = 0;
    ResponseFunc function = nullptr;
    void* context = nullptr;
    /// `common::GetTickCount` when the record was made.
    std::uint32_t startTime = 0;
    /// Milliseconds; `kNeverExpires` never expires.
    std::uint32_t timeout = 0;
    PendingPath path = PendingPath::kUdp;
    /// The sink of an HTTP request, kept across its redirects.
    RefPtr<THttpStreamReply> reply;
    /// The URL last asked for: a relative redirect resolves against it.
    std::string url;
    std::int32_t redirects = 0;
};

}  // namespace communicate::detail
