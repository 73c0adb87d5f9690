/*
 * Hands blocks and band gains to one ten-band core that the instances share. gUsers counts the
 * instances, so the first constructor starts the core and the last destructor releases it.
 */
#include "engine/effects/Iireq10Effect.h"

#include "engine/effects/EffectParamReader.h"
#include "engine/effects/dsp/TenBandEqualizer.h"

namespace PlimoPlayer {

namespace {

constexpr int kTenBands = 10;
constexpr float kFullSegmentDb = 12.0f;

// Guarded by the core lock.
int gUsers = 0;

}  // namespace

Iireq10Effect::Iireq10Effect() {
    AutoMutex guard(&TenBandEqualizer::coreLock());
    if (gUsers == 0) TenBandEqualizer::shared().init_equalizer(kTenBands);
    ++gUsers;
}

Iireq10Effect::~Iireq10Effect() {
    AutoMutex guard(&TenBandEqualizer::coreLock());
    if (--gUsers == 0) TenBandEqualizer::shared().eq_release();
}

// Rate and channel count go to the core with each block, so there is nothing to prepare.
int Iireq10Effect::init(int, int) { return 0; }

int Iireq10Effect::applyParameter(const effect_param_t* record) {
    if (record == nullptr || record->data == nullptr) return -1;
    // Exactly 40 bytes of values are accepted; a record of another size changes nothing.
    if (record->vsize != kTenBands * static_cast<int>(sizeof(int32_t))) return 0;
    EffectParamReader reader(*record);
    TenBandEqualizer& core = TenBandEqualizer::shared();
    for (int band = 0; band < kTenBands; ++band) {
        int32_t value = 0;
        reader.nextValue(&value);
        // A value of 50 gives 6 dB.
        const float db = static_cast<float>(value / 100.0 * kFullSegmentDb);
        for (int ch = 0; ch < TenBandEqualizer::kChannels; ++ch) core.eq_set_gain(band, ch, db);
    }
    core.eq_update_enabled();
    return 0;
}

int Iireq10Effect::process(short* in, int size, char**, int*) {
    TenBandEqualizer::shared().eq_process(in, size, mSampleRate, mChannels);
    return 0;
}

}  // namespace PlimoPlayer
