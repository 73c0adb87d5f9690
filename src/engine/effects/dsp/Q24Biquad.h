#pragma once

#include "engine/effects/dsp/Q24BiquadSection.h"

#include <cstdint>

namespace PlimoPlayer {

/// A single-channel second-order section in Q24, direct form I, designed in
/// single precision; each of the five products is rounded on its own. A
/// fresh section passes its input through.
/// Thread contract: none; its owner serialises the calls.
class Q24Biquad {
public:
    /// Stores b/a0 and the negated feedback -a1/a0, -a2/a0 in Q24 and
    /// clears the history.
    void setCoefficients(float a0, float a1, float a2, float b0, float b1, float b2);
    /// Band-pass with constant skirt gain: its peak gain is `q`.
    void designBandPass(float f0, float fs, float q);

    int32_t process(int32_t x) { return section_.process(x); }

private:
    Q24BiquadSection<Q24Rounding::EachProduct> section_;
};

}  // namespace PlimoPlayer
