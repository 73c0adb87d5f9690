/*
 * Adapts an effect engine to the effect interface: `init` checks the format, lets the subclass set
 * its stages and then flushes, and `process` runs whole frames in place.
 */
#include "engine/effects/EngineChainEffect.h"

namespace PlimoPlayer {

EngineChainEffect::EngineChainEffect() : engine_(effect_engine_create()) {}

int EngineChainEffect::init(int sampleRate, int channels) {
    EffectEngine* engine = engine_.get();
    if (engine == nullptr) return -1;
    if (effect_engine_set_sample_rate(sampleRate, engine) != 0 || effect_engine_check_channels(channels, engine) != 0)
        return -2;
    frameBytes_ = channels * 2;
    configure();
    // A plain engine reset keeps the reverb queues, which still hold the
    // previous song's last block.
    effect_engine_flush(engine);
    return 0;
}

int EngineChainEffect::process(short* in, int size, char**, int* outSize) {
    if (frameBytes_ <= 0 || outSize == nullptr) return 0;
    // The engine counts in frames, so 4096 bytes of stereo go in as 1024; a zero or negative
    // result is reported as an empty block.
    const int frames = effect_engine_process_b_s16(in, size / frameBytes_, engine_.get());
    *outSize = frames > 0 ? frames * frameBytes_ : 0;
    return 0;
}

int EngineChainEffect::reset() { return effect_engine_flush(engine_.get()) == 0 ? 0 : -1; }

}  // namespace PlimoPlayer
