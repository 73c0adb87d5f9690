#pragma once

#include <chrono>
#include <cstdint>

namespace applog {

/// A record's time broken down for its line and for the name of its day's file.
struct LogTime {
    int year = 1970;
    unsigned month = 1;
    unsigned day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    long utcOffsetSeconds = 0;

    /// In the local time zone.
    static LogTime local(std::chrono::system_clock::time_point time);
    /// With a fixed offset from UTC. Async-signal-safe: no time-zone lookup,
    /// no allocation.
    static LogTime withOffset(std::chrono::system_clock::time_point time, long utcOffsetSeconds);
    /// The local time zone's offset from UTC at that time.
    static long localUtcOffset(std::chrono::system_clock::time_point time);

    /// The day as the number yyyymmdd.
    std::uint32_t dayNumber() const { return static_cast<std::uint32_t>(year) * 10000 + month * 100 + day; }
};

}  // namespace applog
