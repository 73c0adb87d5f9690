#pragma once

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/EffectEngineApi.h"

#include <memory>

namespace PlimoPlayer {

/// The common part of the effects that run 16-bit stereo through chain B
/// of an effect engine of their own, in place. The engine lives as long as
/// the effect; `init` and `reset` flush it, so no audio from before a seek
/// or from the previous song comes out after it. The engine may hand back
/// fewer frames than it was given (none while a reverb stage fills its
/// first block).
/// Thread contract: that of `AudioEffect`.
class EngineChainEffect : public AudioEffect {
public:
    EngineChainEffect();

    /// 2 until `init`, then channels x 2.
    int frameBytes() const { return frameBytes_; }
    /// For inspection; null when the engine could not be had.
    EffectEngineHandle engine() const { return engine_.get(); }

protected:
    /// -1 without an engine; -2 for a rate below 22050 or channels other
    /// than 2 (the effect then stays bypassed).
    int init(int sampleRate, int channels) override;
    int process(short* in, int size, char** out, int* outSize) override;
    int reset() override;

    /// Sets up the effect's own stages of a freshly rated engine.
    virtual void configure() = 0;

private:
    struct EngineDeleter {
        void operator()(EffectEngine* engine) const { effect_engine_destroy(engine); }
    };

    int frameBytes_ = 2;
    std::unique_ptr<EffectEngine, EngineDeleter> engine_;
};

}  // namespace PlimoPlayer
