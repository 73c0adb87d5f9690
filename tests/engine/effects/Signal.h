#pragma once

#include "engine/effects/AudioEffect.h"

#include <cstdint>
#include <vector>

namespace test {

using Pcm = std::vector<int16_t>;

/// Interleaved frames of a sine in every channel, rounded to 16 bits.
Pcm sine(int rate, int channels, int frames, double frequency, double amplitude);
/// Interleaved frames of a square wave of +-amplitude in every channel.
Pcm square(int channels, int frames, int period, int amplitude);
/// Interleaved frames of uniform noise of +-amplitude, reproducible.
Pcm noise(int channels, int frames, int amplitude, unsigned seed);
/// Zeroes one channel of interleaved frames.
void silence(Pcm& pcm, int channels, int channel);
/// RMS of one channel from frame `first` on.
double rms(const Pcm& pcm, int channels, int channel, int first = 0);
int byteSize(const Pcm& pcm);

/// A parameter record of int32 keys followed by int32 values that owns its
/// bytes.
class ParamRecord {
public:
    ParamRecord(const std::vector<int32_t>& keys, const std::vector<int32_t>& values);
    ParamRecord(const ParamRecord&) = delete;
    ParamRecord& operator=(const ParamRecord&) = delete;
    const PlimoPlayer::effect_param_t* get() const { return &record_; }

private:
    std::vector<char> bytes_;
    PlimoPlayer::effect_param_t record_;
};

/// Runs a block through an effect in place; fails the test when the effect
/// hands out a new buffer or changes the size.
void runInPlace(PlimoPlayer::AudioEffect& effect, Pcm& pcm);

/// Runs the signal through in 100 ms blocks, as the output pulls it.
void runInBlocks(PlimoPlayer::AudioEffect& effect, Pcm& pcm, int rate, int channels);

}  // namespace test
