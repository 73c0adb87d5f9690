/*
 * Forwards the format, the target level and the audio blocks to a `CVolumeBoost`, which works in
 * place.
 */
#include "engine/effects/VolumeBoostEffect.h"

#include "engine/effects/EffectParamReader.h"

namespace PlimoPlayer {

int VolumeBoostEffect::init(int sampleRate, int channels) {
    boost_.init(sampleRate, channels);
    return 0;
}

int VolumeBoostEffect::applyParameter(const effect_param_t* record) {
    if (record == nullptr || record->data == nullptr) return -1;
    EffectParamReader reader(*record);
    int32_t key = 0;
    int32_t energy = 0;
    while (reader.nextKey(&key)) {
        // The level is passed on unscaled. Other keys take no value, so the next key 0 still gets
        // the first unread one.
        if (key == 0 && reader.nextValue(&energy)) boost_.setEnergy(static_cast<float>(energy));
    }
    return 0;
}

int VolumeBoostEffect::process(short* in, int size, char**, int*) {
    boost_.process(in, size);
    return 0;
}

}  // namespace PlimoPlayer
