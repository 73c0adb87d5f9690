#pragma once

#include <cstdint>
#include <vector>

namespace plimo_p2p::detail {

/// What an HTTP range source reported, queued for the file's worker.
struct HttpEvent {
    static constexpr std::int32_t kEnd = 0;
    static constexpr std::int32_t kData = 1;

    std::int32_t sourceId = 0;
    std::uint64_t requestId = 0;
    std::int32_t kind = kEnd;
    std::int32_t block = 0;
    std::vector<std::uint8_t> bytes;
    /// The whole range arrived.
    bool closed = false;
    std::int32_t code = 0;
};

}  // namespace plimo_p2p::detail
