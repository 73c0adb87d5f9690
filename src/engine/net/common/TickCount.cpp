/*
 * Derives 100 ns ticks and a 32-bit millisecond count from one steady clock reading, and formats
 * ticks counted from 1970 as UTC text.
 */
#include "engine/net/common/TickCount.h"

#include "engine/net/common/StringFormat.h"
#include "platform/runloop/Clock.h"

#include <chrono>
#include <ctime>

namespace common {

namespace {
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMs = 10'000;
}  // namespace

std::int64_t GetTickCount100ns() {
    const auto sinceEpoch = plat::Clock::currentNow().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count() * 10;
}

std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(GetTickCount100ns() / kTicksPerMs); }

std::string FormatUtcTime(std::int64_t ticks) {
    const std::time_t seconds = static_cast<std::time_t>(ticks / kTicksPerSecond);
    std::tm parts{};
    if (!::gmtime_r(&seconds, &parts)) return {};
    // The remainder of a second gives the milliseconds: 15,000,000 ticks are 1 s with 5,000,000
    // left over, and 5,000,000 / 10,000 is 500, so the text is "1970-1-1 0:00:01.500".
    return StringFormat("%d-%d-%d %d:%02d:%02d.%03d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                        parts.tm_hour, parts.tm_min, parts.tm_sec,
                        static_cast<int>((ticks % kTicksPerSecond) / kTicksPerMs));
}

}  // namespace common
