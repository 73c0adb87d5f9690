#pragma once

#include "engine/net/common/TickCount.h"

#include <cstdint>

namespace engine {

/// The monotonic millisecond clock of a task's statistics, where 0 means
/// "not running": a clock that reads 0 counts as 1.
inline std::uint32_t TaskNow() {
    const std::uint32_t now = common::GetTickCount();
    return now == 0 ? 1 : now;
}

}  // namespace engine
