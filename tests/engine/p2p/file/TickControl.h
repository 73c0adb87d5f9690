#pragma once

#include "engine/net/common/TickCount.h"
#include "support/ManualClockScope.h"

#include <chrono>
#include <cstdint>

namespace test {

/// Moves a manual clock forward until `common::GetTickCount` reads `tick`,
/// through the 32-bit wrap when `tick` lies behind the current reading.
inline void advanceTickTo(ManualClockScope& clock, std::uint32_t tick) {
    const std::uint32_t ahead = tick - common::GetTickCount();
    clock.clock().advance(std::chrono::milliseconds(ahead));
}

inline void advanceTicks(ManualClockScope& clock, std::uint32_t ms) {
    clock.clock().advance(std::chrono::milliseconds(ms));
}

}  // namespace test
