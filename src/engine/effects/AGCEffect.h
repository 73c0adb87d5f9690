#pragma once

#include "engine/effects/EngineChainEffect.h"

namespace PlimoPlayer {

/// Automatic gain: quiet passages raised by up to 6 dB, loud ones lowered,
/// behind the engine's peak limiters. No parameters; stereo at 22050 Hz or
/// more only.
/// Thread contract: that of `AudioEffect`.
class AGCEffect : public EngineChainEffect {
public:
    const char* name() const override { return "AGCEffect"; }

protected:
    int applyParameter(const effect_param_t* record) override;
    void configure() override;
};

}  // namespace PlimoPlayer
