#include "engine/effects/OldSurroundEffect.h"

#include "engine/effects/EffectParamReader.h"

namespace PlimoPlayer {

int OldSurroundEffect::init(int, int) { return 0; }

int OldSurroundEffect::applyParameter(const effect_param_t* record) {
    if (record == nullptr || record->data == nullptr) return -1;
    EffectParamReader reader(*record);
    int32_t key = 0;
    int32_t level = 0;
    while (reader.nextKey(&key)) {
        if (key == 0 && reader.nextValue(&level)) surround_.update({1, level});
    }
    return 0;
}

int OldSurroundEffect::process(short* in, int size, char**, int*) {
    // Pairing the samples of any other layout as left and right would
    // smear neighbouring samples into each other.
    if (mChannels == 2) surround_.process(in, size);
    return 0;
}

}  // namespace PlimoPlayer
