#pragma once

#include <cstdint>

namespace PlimoPlayer {

struct AudioTypeInfo_;

/// Buffering profiles the controller gives an output.
enum BufferingProfile : std::int32_t {
    kProfileLocalFile = 1,
    kProfileProgressiveHttp = 2,
    kProfileHls = 3,
    kProfileNoUrl = 4,
    kProfileHighBitRate = 5,
};

/// Byte counts that steer an output's decoding ahead: pre-buffering ends at
/// `start`, a stalled output resumes at `resume`, the decoder rests at
/// `highWater`.
struct BufferThresholds {
    std::int32_t start = 0;
    std::int32_t resume = 0;
    std::int32_t highWater = 0;

    /// For signed 16-bit PCM at `sampleRate` and `channels`; `info` may give
    /// a buffering window for sources without a url.
    static BufferThresholds forProfile(std::int32_t profile, std::int32_t sampleRate, std::int32_t channels,
                                       const AudioTypeInfo_& info);
};

}  // namespace PlimoPlayer
