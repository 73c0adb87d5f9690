#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/BassBoostFilter.h"

namespace PlimoPlayer {

/// Raises the low frequencies with one low shelf at 145 Hz; key 0 carries
/// the strength 0..20 (0 to 7 dB, 0 = off). Works in place.
/// Thread contract: that of `AudioEffect`.
class BassBoostEffect : public AudioEffect {
public:
    const char* name() const override { return "BassBoost"; }

protected:
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;

private:
    BassBoostFilter filter_;
};

}  // namespace PlimoPlayer
