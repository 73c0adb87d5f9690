#pragma once

#include "engine/effects/dsp/BiquadDesign.h"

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
    void set(const BiquadDesign& design);

    float x1_ = 0.0f;
    float x2_ = 0.0f;
    float y1_ = 0.0f;
    float y2_ = 0.0f;
    float b0_ = 1.0f;
    float b1_ = 0.0f;
    float b2_ = 0.0f;
    float c1_ = 0.0f;
    float c2_ = 0.0f;
};

}  // namespace PlimoPlayer
