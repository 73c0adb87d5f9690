#include "engine/effects/dsp/APMultiBiquad.h"

namespace PlimoPlayer {

void APMultiBiquad::design(unsigned type, bool bandwidth, double gainDb, double frequency, double rate, double q) {
    // An unknown type has a0 = 0; it stays all zeros rather than NaN.
    const BiquadCoefficients c =
        type > 7 ? BiquadCoefficients{} : normalise(designCookbook(type, bandwidth, gainDb, frequency, rate, q));
    b0_ = c.b0;
    b1_ = c.b1;
    b2_ = c.b2;
    c1_ = c.c1;
    c2_ = c.c2;
    x1_ = x2_ = y1_ = y2_ = 0.0f;
}

}  // namespace PlimoPlayer
