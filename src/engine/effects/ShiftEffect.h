#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/AutoPan.h"

#include <memory>

namespace PlimoPlayer {

/// Pans the sound slowly from side to side and back, once every ten
/// seconds; no parameters. Works in place on stereo (a mono stream is
/// taken as pairs of samples).
/// Thread contract: that of `AudioEffect`.
class ShiftEffect : public AudioEffect {
public:
    const char* name() const override { return "ShiftEffect"; }

    const AutoPan* pan() const { return pan_.get(); }

protected:
    /// Restarts the cycle; -1 when the pan cannot be had.
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;

private:
    std::unique_ptr<AutoPan> pan_;
};

}  // namespace PlimoPlayer
