#pragma once

#include <cstdint>
#include <string>

namespace common {

// Engine-code time. "Ticks" are units of 100 ns. The steady clock is read
// through plat::Clock, so a test that installs a manual clock moves every
// time-out and rate of the engine code without sleeping.

/// The steady clock in whole microseconds times 10.
std::int64_t GetTickCount100ns();
/// Milliseconds of the steady clock, truncated to 32 bits: it wraps after
/// 2^32 ms, so users compare differences in unsigned 32-bit arithmetic.
std::uint32_t GetTickCount();
/// "year-month-day hour:mm:ss.mmm" of ticks since 1970 in UTC, for example
/// "1970-1-1 0:00:00.000".
std::string FormatUtcTime(std::int64_t ticks);

}  // namespace common
