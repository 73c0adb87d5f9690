#pragma once

#include "engine/net/common/TickCount.h"

#include <cstdint>

namespace plimo_p2p::detail {

/// The millisecond tick as block bookkeeping stores it: 0 stands for an
/// unset time, so a reading of 0 (once every 2^32 ms) is taken as 1.
inline std::uint32_t NowTick() {
    const std::uint32_t now = common::GetTickCount();
    return now == 0 ? 1 : now;
}

/// Milliseconds from `since` to `now`, right across the 32-bit wrap.
inline std::uint32_t TicksSince(std::uint32_t now, std::uint32_t since) { return now - since; }

}  // namespace plimo_p2p::detail
