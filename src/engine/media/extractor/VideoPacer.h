#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// Evens out the times of video packets parked while the audio track is
/// read: bunched frames are spread out and gaps closed a little at a time,
/// carrying the difference as a debt of at most 800 ms.
///
/// Thread contract: used under the extractor's read mutex.
class VideoPacer {
public:
    /// Takes a frame time in milliseconds and answers the paced time.
    std::int64_t pace(std::int64_t timeMs);

    std::int64_t pacedCount() const { return count_; }

private:
    std::int32_t debt_ = 0;
    std::int64_t last_ = 0;
    std::int64_t count_ = 0;
};

}  // namespace PlimoPlayer
