#pragma once

#include <cstdint>

namespace plimo_p2p::detail {

/// One slot of a peer's request window.
struct RequestSlot {
    std::int32_t block = -1;
    /// 1 while the request is outstanding.
    std::int32_t state = 0;
};

}  // namespace plimo_p2p::detail
