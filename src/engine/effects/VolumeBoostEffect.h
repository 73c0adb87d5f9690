#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/CVolumeBoost.h"

namespace PlimoPlayer {

/// Raises quiet passages towards a target loudness without clipping; key 0
/// carries the target level in dB (0 or below: off). Works in place.
/// Thread contract: that of `AudioEffect`.
class VolumeBoostEffect : public AudioEffect {
public:
    const char* name() const override { return "VolumeBoost"; }

protected:
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;

private:
    CVolumeBoost boost_;
};

}  // namespace PlimoPlayer
