#pragma once

#include "engine/effects/AudioEffect.h"

namespace PlimoPlayer {

/// The player's ten-band equaliser over the process-wide
/// `TenBandEqualizer`. A record carries ten segment values (keys are not
/// read); segment b sets band b of both channels to value / 100 x 12 dB,
/// and ten zeros switch the equaliser off so blocks pass untouched. Works in
/// place.
///
/// Thread contract: that of `AudioEffect`. Every instance drives the one
/// shared core; the core lock covers only its start (first instance) and
/// release (last one), so the player makes a single instance.
class Iireq10Effect : public AudioEffect {
public:
    Iireq10Effect();
    ~Iireq10Effect() override;

    const char* name() const override { return "Iireq10Effect"; }

protected:
    int init(int sampleRate, int channels) override;
    int applyParameter(const effect_param_t* record) override;
    int process(short* in, int size, char** out, int* outSize) override;
};

}  // namespace PlimoPlayer
