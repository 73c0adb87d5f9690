#pragma once

#include "engine/effects/dsp/BiquadDesign.h"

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

    float Process(float x) {
        float y = b0_ * x + b1_ * x1_ + b2_ * x2_ + c1_ * y1_ + c2_ * y2_;
        y = flushTiny(y);
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

    BiquadCoefficients coefficients() const { return {b0_, b1_, b2_, c1_, c2_}; }

private:
    float b1_ = 0.0f;
    float b2_ = 0.0f;
    float c1_ = 0.0f;
    float c2_ = 0.0f;
    float b0_ = 0.0f;
    float x1_ = 0.0f;
    float x2_ = 0.0f;
    float y1_ = 0.0f;
    float y2_ = 0.0f;
};

}  // namespace PlimoPlayer
