#pragma once

#include "engine/effects/EngineChainEffect.h"

namespace PlimoPlayer {

/// Room reverb and harmonic colouring. A record's int32 keys are walked in
/// order, each taking its values from the value part in turn:
/// key 0 takes a room mode (1-5; anything else turns the reverb off);
/// key 1 takes a count n, and each of the next n keys is a harmonic index
/// 0-9 taking its level in hundredths (indices outside are consumed and
/// ignored); other keys take nothing. Stereo at 22050 Hz or more only; the
/// reverb holds back one 4096-frame block, so the first blocks come back
/// empty.
/// Thread contract: that of `AudioEffect`.
class ReverbEffect : public EngineChainEffect {
public:
    const char* name() const override { return "EnvironmentalReverb"; }

protected:
    int applyParameter(const effect_param_t* record) override;
    void configure() override;

private:
    void setRoomMode(int mode);
};

}  // namespace PlimoPlayer
