#pragma once

#include "engine/core/Mutex.h"

#include <cstdint>

namespace PlimoPlayer {

/// The playback clock of one output: the presentation time of the last PCM
/// block handed to the player, and the position of the last seek.
///
/// Thread contract: any thread; every operation holds the clock's own
/// mutex, which is always the innermost lock.
class TimeSource {
public:
    TimeSource() = default;
    TimeSource(const TimeSource&) = delete;
    TimeSource& operator=(const TimeSource&) = delete;

    std::int64_t now();
    void setNow(std::int64_t ms);
    void setBase(std::int64_t ms);
    std::int64_t getBase();

private:
    std::int64_t nowMs_ = 0;
    std::int64_t baseMs_ = 0;
    Mutex mutex_;
};

}  // namespace PlimoPlayer
