/*
 * Passes the format, the strength and each block straight to one filter, which changes the samples
 * where they lie.
 */
#include "engine/effects/BassBoostEffect.h"

#include "engine/effects/EffectParamReader.h"

namespace PlimoPlayer {

int BassBoostEffect::init(int sampleRate, int channels) {
    filter_.configure(sampleRate, channels);
    return 0;
}

int BassBoostEffect::applyParameter(const effect_param_t* record) {
    if (record == nullptr || record->data == nullptr) return -1;
    EffectParamReader reader(*record);
    int32_t key = 0;
    int32_t strength = 0;
    while (reader.nextKey(&key)) {
        // The key is tested first, so an unknown key uses up no value: keys 5, 0 with the single
        // value 12 set strength 12.
        if (key == 0 && reader.nextValue(&strength)) filter_.setStrength(strength);
    }
    return 0;
}

int BassBoostEffect::process(short* in, int size, char**, int*) {
    filter_.process(16, in, size);
    return 0;
}

}  // namespace PlimoPlayer
