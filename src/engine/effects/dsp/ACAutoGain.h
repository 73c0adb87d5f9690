#pragma once

#include "engine/effects/dsp/BiquadX.h"

namespace PlimoPlayer {

/// Automatic gain for interleaved stereo floats: each block's loudness in a
/// band around 2.2 kHz sets a target gain that both channel gains move
/// towards across the block, quiet passages raised up to the max gain and
/// loud ones lowered. Gains fall quickly and rise 16 times slower; the
/// correction fades in over the first 100 blocks after a reset.
/// Thread contract: none; its owner serialises the calls.
class ACAutoGain {
public:
    static constexpr int kChannels = 2;

    ACAutoGain();

    /// Takes effect from the next block; the gains and filters keep their
    /// state.
    void setParameters(float ratio, float gain, float maxGain);
    /// Resets when the rate differs from the current one.
    void setSampleRate(int rate);
    /// Redesigns the level filters, sets both gains to 1.0 and restarts the
    /// fade-in.
    void reset();
    /// Scales `frames` interleaved stereo frames in place.
    void process(float* samples, int frames);

    static float SampleMax(float a, float b) { return a > b ? a : b; }

private:
    int sampleRate_ = 44100;
    float inverseRatio_ = 0.5f;
    int warmup_ = 0;
    float gain_ = 1.0f;
    float maxGain_ = 1.0f;
    float channelGain_[kChannels] = {1.0f, 1.0f};
    BiquadX levelFilter_[kChannels];
};

}  // namespace PlimoPlayer
