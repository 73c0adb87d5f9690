/*
 * Reads a record's keys and values through two independent cursors, so a caller can skip a key
 * without using up a value.
 */
#include "engine/effects/EffectParamReader.h"

#include <cstring>

namespace PlimoPlayer {

namespace {

int32_t readInt32(const char* at) {
    int32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

}  // namespace

EffectParamReader::EffectParamReader(const effect_param_t& record) {
    // Both counts stay 0 here, so the first read of either kind returns false.
    if (record.data == nullptr || record.psize < 0 || record.vsize < 0) return;
    keys_ = record.data;
    values_ = record.data + record.psize;
    // Leftover bytes are ignored: a `psize` of 10 gives two keys, while the values still start at
    // byte 10.
    keyCount_ = record.psize / static_cast<int>(sizeof(int32_t));
    valueCount_ = record.vsize / static_cast<int>(sizeof(int32_t));
}

bool EffectParamReader::nextKey(int32_t* key) {
    if (keyIndex_ >= keyCount_) return false;
    *key = readInt32(keys_ + keyIndex_++ * sizeof(int32_t));
    return true;
}

bool EffectParamReader::nextValue(int32_t* value) {
    if (valueIndex_ >= valueCount_) return false;
    *value = readInt32(values_ + valueIndex_++ * sizeof(int32_t));
    return true;
}

}  // namespace PlimoPlayer
