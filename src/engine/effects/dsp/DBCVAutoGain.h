#pragma once

#include "engine/effects/dsp/DBCVCSpecialBiquad.h"
#include "engine/effects/dsp/LookAheadLimiter.h"

#include <cstdint>

namespace PlimoPlayer {

/// The Q24 form of the automatic gain (`ACAutoGain`): each block's loudness
/// in a band around 2.2 kHz sets a target gain that each channel's gain
/// moves towards across the block, falling quickly and rising 16 times
/// slower, with the correction faded in over the first 100 blocks after a
/// reset. Each channel then passes its own look-ahead limiter, which delays
/// it by 255 frames. One or two channels of interleaved Q24 samples; wider
/// layouts pass untouched.
/// Thread contract: none; its owner serialises the calls.
class DBCVAutoGain {
public:
    static constexpr int kMaxChannels = 2;

    DBCVAutoGain();

    /// Takes effect from the next block.
    void setRatio(float ratio);
    /// The factor applied to the computed target gain.
    void setTarget(float target);
    /// The ceiling of the channel gains.
    void setMaxGain(float maxGain);
    /// Each resets when the value differs from the current one.
    void setSampleRate(int rate);
    void setChannels(int channels);
    /// Resets the limiters, redesigns the level filters, sets the gains to
    /// 1.0 and restarts the fade-in.
    void reset();
    /// Scales and limits `frames` interleaved frames in place.
    void process(int32_t* samples, int frames);

private:
    float inverseRatio_ = 0.25f;
    int warmup_ = 0;
    int32_t target_ = q24::kOne;
    int32_t maxGain_ = q24::kOne;
    int32_t channelGain_[kMaxChannels] = {q24::kOne, q24::kOne};
    DBCVCSpecialBiquad levelFilter_[kMaxChannels];
    DBCVLimiter limiter_[kMaxChannels];
    int sampleRate_ = 44100;
    int channels_ = 2;
};

}  // namespace PlimoPlayer
