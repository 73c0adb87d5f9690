#pragma once

#include "engine/effects/AudioEffect.h"

#include <cstdint>

namespace PlimoPlayer {

/// Walks the int32 keys of a parameter record and, separately, its int32
/// values in order, never past either part. Reads tolerate unaligned data.
/// A record with a negative size reads as empty.
class EffectParamReader {
public:
    explicit EffectParamReader(const effect_param_t& record);

    /// False once the key part is used up.
    bool nextKey(int32_t* key);
    /// False once the value part is used up.
    bool nextValue(int32_t* value);

private:
    const char* keys_ = nullptr;
    const char* values_ = nullptr;
    int keyCount_ = 0;
    int valueCount_ = 0;
    int keyIndex_ = 0;
    int valueIndex_ = 0;
};

}  // namespace PlimoPlayer
