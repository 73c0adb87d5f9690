#pragma once

#include "engine/effects/dsp/Q24.h"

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

    int32_t process(int32_t x) {
        const int32_t y = q24::multiply(b0_, x) + q24::multiply(b1_, x1_) + q24::multiply(b2_, x2_) +
                          q24::multiply(na1_, y1_) + q24::multiply(na2_, y2_);
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    int32_t x1_ = 0;
    int32_t x2_ = 0;
    int32_t y1_ = 0;
    int32_t y2_ = 0;
    int32_t b0_ = q24::kOne;
    int32_t b1_ = 0;
    int32_t b2_ = 0;
    int32_t na1_ = 0;
    int32_t na2_ = 0;
};

}  // namespace PlimoPlayer
