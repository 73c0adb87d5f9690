#pragma once

#include <array>
#include <cstdint>

namespace PlimoPlayer {

/// The PCM format that decoders, the resampler, the output and the effects
/// exchange. Sample formats are the media library's numbers: 0 u8, 1 s16,
/// 2 s32, 3 float, 4 double, 5..9 their planar forms; -1, and a rate or
/// channel count of 0 or less, let a decoder choose.
struct AudioParams {
    /// Rates of the exclusion mask, r = 0..6; channels 1 and 2 are c = 0, 1.
    static constexpr std::array<std::int32_t, 7> kMaskRates = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int32_t sampleFormat = 1;
    std::int32_t bitsPerSample = 0;  // set by a decoder that keeps the native format
    std::int32_t bitRate = 64000;
    /// Bit 2r + c set: the pair (rate r, channels c) must not be chosen.
    std::int64_t exclusionMask = 0;

    /// The mask bit of a pair, -1 for a pair outside the table.
    static int exclusionBit(std::int32_t rate, std::int32_t channelCount);
    bool excludes(std::int32_t rate, std::int32_t channelCount) const;
    void exclude(std::int32_t rate, std::int32_t channelCount);
};

}  // namespace PlimoPlayer
