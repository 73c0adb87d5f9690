#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/Acappella.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace PlimoPlayer {

/// Harmony voices: two pitch-shifted copies of the voice, a third above
/// and below, mixed in at a quarter of the level. No parameters. The
/// output is always stereo, so a mono block comes out twice as long (in a
/// new buffer); the shifters' latency makes the first blocks shorter.
/// Thread contract: that of `AudioEffect`.
class AcappellaEffect : public AudioEffect {
public:
    const char* name() const override { return "AcappellaEffect"; }

    const Acappella* acappella() const { return acappella_.get(); }

protected:
    /// -1 when the shifters cannot be made.
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;
    /// Drops the shifters' contents and the mix, so that nothing from
    /// before a seek plays after it.
    int reset() override;

private:
    std::unique_ptr<Acappella> acappella_;
    std::vector<int16_t> collected_;
};

}  // namespace PlimoPlayer
