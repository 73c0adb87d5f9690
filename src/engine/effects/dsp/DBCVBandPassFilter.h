#pragma once

#include "engine/effects/dsp/BiquadHistory.h"
#include "engine/effects/dsp/Q24.h"

#include <cstdint>

namespace PlimoPlayer {

/// The bass engine's resonant band-pass in Q24,
/// y[n] = a (x[n] - x[n-2]) + b y[n-2] + c y[n-1], each product rounded on
/// its own. Rounding a (x[n] - x[n-2]) as one product keeps it apart from
/// the general sections.
/// Thread contract: none; its owner serialises the calls.
class DBCVBandPassFilter {
public:
    /// Takes the coefficients as designed and clears the history.
    void SetCoeffs(float a, float b, float c) {
        a_ = q24::fromDouble(a);
        b_ = q24::fromDouble(b);
        c_ = q24::fromDouble(c);
        Reset();
    }

    void Reset() { history_.clear(); }

    int32_t Process(int32_t x) {
        const int32_t y =
            q24::multiply(a_, x - history_.x2) + q24::multiply(b_, history_.y2) + q24::multiply(c_, history_.y1);
        history_.push(x, y);
        return y;
    }

private:
    int32_t a_ = 0;
    int32_t b_ = 0;
    int32_t c_ = 0;
    BiquadHistory<int32_t> history_;
};

}  // namespace PlimoPlayer
