#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/SurroundProcessor.h"

#include <memory>

namespace PlimoPlayer {

/// Widens the stereo image by delaying the right channel and keeps the
/// loudness steady. One record carries int32 keys and then one value, in
/// hundredths, for each known key in order: 0 the right-channel delay
/// (1.0 is 1152 frames; 0 or below is off), 1 the leveller's ratio (1.0 or
/// below is off), 2 the leveller's largest gain. Works in place.
/// Thread contract: that of `AudioEffect`.
class SurroundEffect : public AudioEffect {
public:
    SurroundEffect();

    const char* name() const override { return "Surround"; }

    /// For inspection; null when it could not be allocated.
    const SurroundProcessor* processor() const { return processor_.get(); }

protected:
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;
    int reset() override;

private:
    std::unique_ptr<SurroundProcessor> processor_;
    int chunkBytes_ = 0;
    int frameBytes_ = 0;
};

}  // namespace PlimoPlayer
