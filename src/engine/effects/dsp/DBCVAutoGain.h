#pragma once

#include "engine/effects/dsp/DBCVCSpecialBiquad.h"
#include "engine/effects/dsp/Q24Leveller.h"

#include <cstdint>

namespace PlimoPlayer {

/// The bass engine's level filter: the constant-skirt band-pass whose five
/// products are summed before one rounding.
struct DBCVWeighting {
    using Filter = DBCVCSpecialBiquad;
    static void design(Filter& filter, int rate) { filter.setBandPass(2200.0, rate, 0.33); }
    static int32_t run(Filter& filter, int32_t x) { return filter.ProcessSample(x); }
};

/// The Q24 form of the automatic gain (`ACAutoGain`), used by the bass
/// engine with ratio 3; its target is the leveller's post gain.
/// Thread contract: none; its owner serialises the calls.
class DBCVAutoGain : public Q24Leveller<DBCVWeighting> {
public:
    DBCVAutoGain() { setRatio(3.0f); }

    void setTarget(float target) { setPostGain(target); }
};

}  // namespace PlimoPlayer
