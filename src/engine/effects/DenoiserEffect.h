#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/NoiseSuppressor.h"

#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// Quiets steady noise while the voice passes (see `NoiseSuppressor`). No
/// parameters. Frames of up to 1024 samples fill before anything comes
/// out, so blocks may come back shorter, or empty at first. Formats the
/// suppressor refuses pass unchanged.
/// Thread contract: that of `AudioEffect`.
class DenoiserEffect : public AudioEffect {
public:
    const char* name() const override { return "DenoiserEffect"; }

    const NoiseSuppressor& suppressor() const { return suppressor_; }
    /// Output room beyond the block, in bytes.
    int extraRoom() const { return extraRoom_; }

protected:
    /// Always 0.
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;
    /// Drops the pending input and output, so that nothing from before a
    /// seek plays after it; the noise estimates stay.
    int reset() override;

private:
    NoiseSuppressor suppressor_;
    std::vector<int16_t> output_;
    int extraRoom_ = 0;
};

}  // namespace PlimoPlayer
