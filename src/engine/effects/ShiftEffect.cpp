/*
 * Hands blocks to an `AutoPan` that `init` builds anew; if memory runs out, `pan_` stays null and
 * audio passes unchanged.
 */
#include "engine/effects/ShiftEffect.h"

#include <new>

namespace PlimoPlayer {

int ShiftEffect::init(int sampleRate, int) {
    pan_.reset();
    try {
        pan_ = std::make_unique<AutoPan>(sampleRate);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int ShiftEffect::applyParameter(const effect_param_t*) { return 0; }

int ShiftEffect::process(short* in, int size, char**, int*) {
    // Halving turns bytes into 16-bit samples.
    if (pan_) pan_->process(in, size / 2);
    return 0;
}

}  // namespace PlimoPlayer
