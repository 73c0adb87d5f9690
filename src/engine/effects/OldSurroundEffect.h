#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/CSurroundEffect.h"

namespace PlimoPlayer {

/// The player's surround switch: a stereo widener. Key 0 carries the
/// widening in percent and turns it on. Only stereo is widened; other
/// channel counts pass unchanged.
/// Thread contract: that of `AudioEffect`.
class OldSurroundEffect : public AudioEffect {
public:
    const char* name() const override { return "OldSurround"; }

protected:
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;

private:
    CSurroundEffect surround_;
};

}  // namespace PlimoPlayer
