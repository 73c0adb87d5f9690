#pragma once

#include "engine/effects/dsp/BiquadHistory.h"
#include "engine/effects/dsp/Q24.h"

#include <cstdint>

namespace PlimoPlayer {

/// Coefficients of a Q24 section, divided by a0, with the feedback terms
/// stored negated (c1 = -a1/a0, c2 = -a2/a0). The defaults are the
/// identity.
struct Q24BiquadCoefficients {
    int32_t b0 = q24::kOne;
    int32_t b1 = 0;
    int32_t b2 = 0;
    int32_t c1 = 0;
    int32_t c2 = 0;
};

/// Where a Q24 step brings its products back to Q24. The two are not
/// interchangeable: the sections that use them were tuned with their own.
enum class Q24Rounding {
    EachProduct,  // every product rounded on its own, summed in 32 bits
    OnceOverSum,  // the products summed in 64 bits, then rounded once
};

/// A single-channel section in Q24, direct form I. A fresh section is the
/// identity.
/// Thread contract: none; its owner serialises the calls.
template <Q24Rounding rounding>
class Q24BiquadSection {
public:
    /// Takes new coefficients and clears the history.
    void set(const Q24BiquadCoefficients& coefficients) {
        c_ = coefficients;
        history_.clear();
    }

    void clear() { history_.clear(); }

    int32_t process(int32_t x) {
        const BiquadHistory<int32_t>& h = history_;
        int32_t y = 0;
        if constexpr (rounding == Q24Rounding::EachProduct) {
            y = q24::multiply(c_.b0, x) + q24::multiply(c_.b1, h.x1) + q24::multiply(c_.b2, h.x2) +
                q24::multiply(c_.c1, h.y1) + q24::multiply(c_.c2, h.y2);
        } else {
            y = q24::round(int64_t{c_.b0} * x + int64_t{c_.b1} * h.x1 + int64_t{c_.b2} * h.x2 + int64_t{c_.c1} * h.y1 +
                           int64_t{c_.c2} * h.y2);
        }
        history_.push(x, y);
        return y;
    }

private:
    Q24BiquadCoefficients c_;
    BiquadHistory<int32_t> history_;
};

}  // namespace PlimoPlayer
