#include "engine/effects/dsp/APMultiBiquad.h"

namespace PlimoPlayer {

void APMultiBiquad::design(unsigned type, bool bandwidth, double gainDb, double frequency, double rate, double q) {
    // An unknown type has a0 = 0; it stays all zeros rather than NaN.
    section_.set(type > 7 ? BiquadCoefficients{}
                          : normalise(designCookbook(type, bandwidth, gainDb, frequency, rate, q)));
}

}  // namespace PlimoPlayer
