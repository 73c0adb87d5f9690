#include "engine/effects/dsp/Q24Biquad.h"

#include <cmath>

namespace PlimoPlayer {

void Q24Biquad::setCoefficients(float a0, float a1, float a2, float b0, float b1, float b2) {
    // Normalised in single precision, the feedback negated after rounding
    // to Q24; the bass engine's sections do both in double before rounding,
    // which can differ in the last bit.
    section_.set({q24::fromDouble(b0 / a0), q24::fromDouble(b1 / a0), q24::fromDouble(b2 / a0),
                  -q24::fromDouble(a1 / a0), -q24::fromDouble(a2 / a0)});
}

void Q24Biquad::designBandPass(float f0, float fs, float q) {
    // 2 pi in single precision, as the stored coefficients were made.
    const float w = 6.2831855f * f0 / fs;
    const float sn = std::sin(w);
    const float alpha = sn / (2.0f * q);
    setCoefficients(1.0f + alpha, -2.0f * std::cos(w), 1.0f - alpha, sn / 2.0f, 0.0f, -sn / 2.0f);
}

}  // namespace PlimoPlayer
