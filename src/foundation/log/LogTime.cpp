/*
 * Breaks a time point into calendar fields by shifting it by a UTC offset and splitting the result
 * at midnight. `local` looks the offset up for the very time being converted, so daylight saving
 * follows the record.
 */
#include "foundation/log/LogTime.h"

#include <ctime>

namespace applog {

LogTime LogTime::local(std::chrono::system_clock::time_point time) { return withOffset(time, localUtcOffset(time)); }

LogTime LogTime::withOffset(std::chrono::system_clock::time_point time, long utcOffsetSeconds) {
    using namespace std::chrono;
    // With an offset of 3600, 23:30 UTC becomes 00:30 of the next day, so date and clock agree.
    const auto shifted = time_point_cast<milliseconds>(time) + seconds(utcOffsetSeconds);
    // Rounding down rather than towards zero keeps the time of day non-negative before 1970.
    const auto dayStart = floor<days>(shifted);
    const year_month_day date{dayStart};
    const hh_mm_ss clock{shifted - dayStart};
    LogTime result;
    result.year = static_cast<int>(date.year());
    result.month = static_cast<unsigned>(date.month());
    result.day = static_cast<unsigned>(date.day());
    result.hour = static_cast<int>(clock.hours().count());
    result.minute = static_cast<int>(clock.minutes().count());
    result.second = static_cast<int>(clock.seconds().count());
    result.millisecond = static_cast<int>(clock.subseconds().count());
    result.utcOffsetSeconds = utcOffsetSeconds;
    return result;
}

long LogTime::localUtcOffset(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    // When the lookup fails, the time is treated as UTC.
    if (!::localtime_r(&seconds, &parts)) return 0;
    return parts.tm_gmtoff;
}

}  // namespace applog
