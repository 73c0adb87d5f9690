#pragma once

#include "engine/effects/dsp/BiquadDesign.h"
#include "engine/effects/dsp/BiquadHistory.h"

namespace PlimoPlayer {

/// A single-channel section in single precision, direct form I: the five
/// products are accumulated in float in a fixed order and the sum is
/// flushed of denormals, so that every float section gives the same bits.
/// Thread contract: none; its owner serialises the calls.
class FloatBiquadSection {
public:
    explicit FloatBiquadSection(const BiquadCoefficients& coefficients) : c_(coefficients) {}

    /// Takes new coefficients and clears the history.
    void set(const BiquadCoefficients& coefficients) {
        c_ = coefficients;
        history_.clear();
    }

    float process(float x) {
        const float y = flushTiny(c_.b0 * x + c_.b1 * history_.x1 + c_.b2 * history_.x2 + c_.c1 * history_.y1 +
                                  c_.c2 * history_.y2);
        history_.push(x, y);
        return y;
    }

    const BiquadCoefficients& coefficients() const { return c_; }

private:
    BiquadCoefficients c_;
    BiquadHistory<float> history_;
};

}  // namespace PlimoPlayer
