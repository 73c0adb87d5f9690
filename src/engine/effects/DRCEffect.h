#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/DrcProcessor.h"

#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// A look-ahead voice compressor, 2:1 above -20 dB, with a peak limiter
/// behind it (see `DRC`). It compresses the left channel of a stereo stream
/// and writes it to both channels; a mono stream stays mono; other channel
/// counts are refused. The output lags by the look-ahead (about 4.5 ms):
/// the first blocks come back shorter, later ones as long as they went in.
/// No parameters.
/// Thread contract: that of `AudioEffect`.
class DRCEffect : public AudioEffect {
public:
    const char* name() const override { return "DRCEffect"; }

    const DrcProcessor& processor() const { return processor_; }

protected:
    /// -1 for channel counts other than 1 or 2, or without memory.
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;

private:
    DrcProcessor processor_;
    std::vector<int16_t> output_;
};

}  // namespace PlimoPlayer
