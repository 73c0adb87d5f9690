#pragma once

#include "engine/effects/dsp/Q24Biquad.h"
#include "engine/effects/dsp/Q24Leveller.h"

#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// The surround processor's level filter, designed in single precision.
struct LevellerWeighting {
    using Filter = Q24Biquad;
    static void design(Filter& filter, int rate) { filter.designBandPass(2200.0f, static_cast<float>(rate), 0.33f); }
    static int32_t run(Filter& filter, int32_t x) { return filter.process(x); }
};

/// The surround processor's loudness leveller on interleaved 16-bit frames,
/// which it can switch off.
/// Thread contract: none; its owner serialises the calls.
class LoudnessLeveller {
public:
    /// Switching on from off resets; returns whether the state changed.
    bool setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    /// Each resets when the value changes.
    void setRate(int rate);
    void setChannels(int channels);
    void setRatio(float ratio) { law_.setRatio(ratio); }
    void setPostGain(float gain) { law_.setPostGain(gain); }
    void setMaxGain(float gain) { law_.setMaxGain(gain); }
    float inverseRatio() const { return law_.inverseRatio(); }
    /// In Q24.
    int32_t maxGain() const { return law_.maxGain(); }
    /// Also sizes the block buffer for 100 ms, the longest block the
    /// effects hand over, so that playing never allocates.
    void reset();
    /// In place; untouched when off or with more than two channels.
    void process(int16_t* samples, int frames);

private:
    Q24Leveller<LevellerWeighting> law_;
    std::vector<int32_t> block_;
    int rate_ = 44100;
    int channels_ = 2;
    bool enabled_ = false;
};

}  // namespace PlimoPlayer
