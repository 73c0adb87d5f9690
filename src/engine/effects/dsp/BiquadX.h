#pragma once

#include "engine/effects/dsp/BiquadDesign.h"
#include "engine/effects/dsp/FloatBiquadSection.h"

namespace PlimoPlayer {

/// A single-channel biquad set from raw coefficients, direct form I in
/// single precision, with three cookbook designers. A fresh section is the
/// identity.
/// Thread contract: none; its owner serialises the calls.
class BiquadX {
public:
    /// Stores b/a0 and -a1/a0, -a2/a0 as floats and clears the history.
    void set(double a0, double a1, double a2, double b0, double b1, double b2);
    /// Band-pass with constant skirt gain: its peak gain is `q`.
    void setBandPass(double frequency, double rate, double q);
    void setLowPass(double frequency, double rate, double q);
    /// High shelf of `shelfGainDb` with slope `slope`, the whole response
    /// scaled by `outputGainDb`.
    void setHighShelf(double frequency, double rate, double shelfGainDb, double slope, double outputGainDb);

    float Process(float x) { return section_.process(x); }

    BiquadCoefficients coefficients() const { return section_.coefficients(); }

private:
    FloatBiquadSection section_{BiquadCoefficients{.b0 = 1.0f}};
};

}  // namespace PlimoPlayer
