#pragma once

#include "engine/effects/dsp/BiquadDesign.h"
#include "engine/effects/dsp/Q24.h"

#include <cstdint>

namespace PlimoPlayer {

/// A single-channel second-order section in Q24, direct form I: the five
/// products are summed in 64 bits and rounded once. A fresh section is the
/// identity.
/// Thread contract: none; its owner serialises the calls.
class DBCVCSpecialBiquad {
public:
    /// Stores b/a0 and the negated feedback -a1/a0, -a2/a0 in Q24 and
    /// clears the history.
    void set(const BiquadDesign& design);
    void setLowPass(double frequency, double rate, double q);
    /// Band-pass with constant skirt gain: its peak gain is `q`.
    void setBandPass(double frequency, double rate, double q);
    void clear() { x1_ = x2_ = y1_ = y2_ = 0; }

    int32_t ProcessSample(int32_t x) {
        const int64_t sum = int64_t{b0_} * x + int64_t{b1_} * x1_ + int64_t{b2_} * x2_ + int64_t{c1_} * y1_ +
                            int64_t{c2_} * y2_;
        const int32_t y = q24::round(sum);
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
    int32_t c1_ = 0;
    int32_t c2_ = 0;
};

}  // namespace PlimoPlayer
