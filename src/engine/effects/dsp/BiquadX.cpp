/*
 * Each setter designs a section in double precision, normalises it and hands the floats to the one
 * section that Process runs.
 */
#include "engine/effects/dsp/BiquadX.h"

#include <cmath>

namespace PlimoPlayer {

void BiquadX::set(double a0, double a1, double a2, double b0, double b1, double b2) {
    section_.set(normalise(BiquadDesign{b0, b1, b2, a0, a1, a2}));
}

void BiquadX::setBandPass(double frequency, double rate, double q) {
    section_.set(normalise(designSkirtBandPass(frequency, rate, q)));
}

void BiquadX::setLowPass(double frequency, double rate, double q) {
    section_.set(normalise(designCookbook(0, false, 0.0, frequency, rate, q)));
}

void BiquadX::setHighShelf(double frequency, double rate, double shelfGainDb, double slope, double outputGainDb) {
    BiquadDesign design = designCookbook(7, false, shelfGainDb, frequency, rate, slope);
    const double r = std::pow(10.0, outputGainDb / 20.0);
    // Scaling only the numerator changes the level but leaves the poles alone; -6 dB multiplies b0
    // to b2 by about 0.501.
    design.b0 *= r;
    design.b1 *= r;
    design.b2 *= r;
    section_.set(normalise(design));
}

}  // namespace PlimoPlayer
