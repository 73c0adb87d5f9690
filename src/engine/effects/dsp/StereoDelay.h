#pragma once

#include "engine/effects/dsp/SampleFifo.h"

#include <cstdint>

namespace PlimoPlayer {

/// Delays the right channel of stereo 16-bit frames by a fixed number of
/// frames and passes the left channel unchanged, which widens the image.
/// Any other channel count passes untouched.
/// Thread contract: none; its owner serialises the calls.
class StereoDelay {
public:
    /// The delay per unit of `setDelayAmount`, in frames.
    static constexpr int kFramesPerUnit = 1152;
    /// About 24 s at 44100 Hz: a larger request would have the audio
    /// thread clear gigabytes.
    static constexpr int kMaxDelayFrames = 1 << 20;

    /// Switching on from off resets; returns whether the state changed.
    bool setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    /// delayFrames = (int)(1152 x amount), at most `kMaxDelayFrames`, then
    /// resets.
    void setDelayAmount(float amount);
    int delayFrames() const { return delayFrames_; }
    /// Each resets when the value changes.
    void setRate(int rate);
    void setChannels(int channels);
    /// Empties both queues and fills the right one with `delayFrames`
    /// silent frames, with room for 100 ms more so that playing never grows
    /// it.
    void reset();
    void process(int16_t* samples, int frames);

private:
    SampleFifo left_;
    SampleFifo right_;
    int delayFrames_ = 0;
    int sampleRate_ = 44100;
    int channels_ = 2;
    bool enabled_ = false;
};

}  // namespace PlimoPlayer
