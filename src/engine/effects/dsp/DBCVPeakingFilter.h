#pragma once

#include "engine/effects/dsp/DBCVCSpecialBiquad.h"

#include <cstdint>

namespace PlimoPlayer {

/// One peaking band of the bass engine's equaliser in Q24, its width in
/// octaves. It redesigns only when its rate or band changes, so that
/// setting the same values again keeps the filter's history.
/// Thread contract: none; its owner serialises the calls.
class DBCVPeakingFilter {
public:
    void setSampleRate(int rate);
    void setBand(double centre, double octaves, double gainDb);
    /// Clears the history only.
    void clear() { section_.clear(); }

    int32_t Process(int32_t x) { return section_.ProcessSample(x); }

private:
    void design();

    int sampleRate_ = 44100;
    double centre_ = 0.0;
    double octaves_ = 1.0;
    double gainDb_ = 0.0;
    DBCVCSpecialBiquad section_;
};

}  // namespace PlimoPlayer
