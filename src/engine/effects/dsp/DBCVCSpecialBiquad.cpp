/*
 * Turns a double-precision filter design into the five Q24 coefficients of the section; both named
 * shapes go through set(), so choosing either also clears the history.
 */
#include "engine/effects/dsp/DBCVCSpecialBiquad.h"

namespace PlimoPlayer {

void DBCVCSpecialBiquad::set(const BiquadDesign& design) {
    // Normalised and negated in double before rounding, unlike `Q24Biquad`.
    section_.set({q24::fromDouble(design.b0 / design.a0), q24::fromDouble(design.b1 / design.a0),
                  q24::fromDouble(design.b2 / design.a0), q24::fromDouble(-design.a1 / design.a0),
                  q24::fromDouble(-design.a2 / design.a0)});
}

// The false marks the last argument as a Q; the peaking filter passes true there and gives a width
// in octaves.
void DBCVCSpecialBiquad::setLowPass(double frequency, double rate, double q) {
    set(designCookbook(0, false, 0.0, frequency, rate, q));
}

void DBCVCSpecialBiquad::setBandPass(double frequency, double rate, double q) {
    set(designSkirtBandPass(frequency, rate, q));
}

}  // namespace PlimoPlayer
