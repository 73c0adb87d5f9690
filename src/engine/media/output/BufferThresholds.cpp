/*
 * Turns a buffering profile into decode-ahead byte counts, given as multiples of d or taken from
 * the source's own window when that is valid.
 */
#include "engine/media/output/BufferThresholds.h"

#include "engine/record/AudioTypeInfo.h"

namespace PlimoPlayer {

namespace {
constexpr std::int32_t kLongestWindowMs = 8000;
}

BufferThresholds BufferThresholds::forProfile(std::int32_t profile, std::int32_t sampleRate, std::int32_t channels,
                                              const AudioTypeInfo_& info) {
    // d is half the byte rate of signed 16-bit PCM.
    const std::int32_t d = sampleRate * channels;
    // At 44100 Hz stereo d is 88200, so 2 * d is one second and these are 1, 3 and 3 seconds; the
    // default at the end gives 3, 8 and 8.
    if (profile == kProfileProgressiveHttp) return {2 * d, 6 * d, 6 * d};
    if (profile == kProfileNoUrl && info.startBufferMs > 0 && info.maxBufferMs > 0 &&
        info.maxBufferMs <= kLongestWindowMs && info.maxBufferMs >= info.startBufferMs) {
        const float byteRate = static_cast<float>(2 * d);
        const auto start = static_cast<std::int32_t>(static_cast<float>(info.startBufferMs) / 1000.0f * byteRate);
        const auto max = static_cast<std::int32_t>(static_cast<float>(info.maxBufferMs) / 1000.0f * byteRate);
        return {start, max, max};
    }
    return {6 * d, 16 * d, 16 * d};
}

}  // namespace PlimoPlayer
