/*
 * Switches on the engine's automatic gain with fixed settings; parameter records are accepted and
 * ignored.
 */
#include "engine/effects/AGCEffect.h"

namespace PlimoPlayer {

int AGCEffect::applyParameter(const effect_param_t*) { return 0; }

void AGCEffect::configure() {
    effect_engine_enable(kEngineAutoGainB, 1, engine());
    effect_engine_set_autogain_b(5.0f, 1.0f, 2.0f, engine());
}

}  // namespace PlimoPlayer
