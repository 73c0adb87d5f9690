#pragma once

#include "engine/effects/dsp/LoudnessLeveller.h"
#include "engine/effects/dsp/StereoDelay.h"

#include <cstdint>
#include <memory>

namespace PlimoPlayer {

/// The right-channel delay followed by the loudness leveller, in place on
/// interleaved 16-bit frames. The surround effect uses both stages, the 3D
/// effect the leveller alone.
/// Thread contract: none; its owner serialises the calls.
class SurroundProcessor {
public:
    /// Null when it cannot be allocated.
    static std::unique_ptr<SurroundProcessor> make();

    /// Delay first, then leveller.
    void reset();
    /// Each stage resets when the value changes.
    void setRate(int rate);
    void setChannels(int channels);
    void setDelayEnabled(bool enabled) { delay_.setEnabled(enabled); }
    void setDelayAmount(float amount) { delay_.setDelayAmount(amount); }
    void setLevellerEnabled(bool enabled) { leveller_.setEnabled(enabled); }
    void setRatio(float ratio) { leveller_.setRatio(ratio); }
    void setPostGain(float gain) { leveller_.setPostGain(gain); }
    void setMaxGain(float gain) { leveller_.setMaxGain(gain); }
    void process(int16_t* samples, int frames);

    const StereoDelay& delay() const { return delay_; }
    const LoudnessLeveller& leveller() const { return leveller_; }

private:
    SurroundProcessor() = default;

    StereoDelay delay_;
    LoudnessLeveller leveller_;
};

}  // namespace PlimoPlayer
