#pragma once

#include "engine/effects/dsp/BiquadDesign.h"
#include "engine/effects/dsp/FloatBiquadSection.h"

namespace PlimoPlayer {

/// A general-purpose single-channel biquad, direct form I in single
/// precision, designed from one of the eight cookbook responses. A fresh
/// section has all coefficients 0 and outputs 0 until designed.
/// Thread contract: none; its owner serialises the calls.
class APMultiBiquad {
public:
    /// Designs in double precision, stores the coefficients as floats and
    /// clears the history. Types and the meaning of `q` are those of
    /// `designCookbook`; a type above 7 makes a section that outputs 0.
    void design(unsigned type, bool bandwidth, double gainDb, double frequency, double rate, double q);

    float Process(float x) { return section_.process(x); }

    BiquadCoefficients coefficients() const { return section_.coefficients(); }

private:
    FloatBiquadSection section_{BiquadCoefficients{}};
};

}  // namespace PlimoPlayer
