#include "engine/effects/dsp/BiquadX.h"

#include <cmath>
#include <numbers>

namespace PlimoPlayer {

void BiquadX::set(double a0, double a1, double a2, double b0, double b1, double b2) {
    set(BiquadDesign{b0, b1, b2, a0, a1, a2});
}

void BiquadX::set(const BiquadDesign& design) {
    const BiquadCoefficients c = normalise(design);
    b0_ = c.b0;
    b1_ = c.b1;
    b2_ = c.b2;
    c1_ = c.c1;
    c2_ = c.c2;
    x1_ = x2_ = y1_ = y2_ = 0.0f;
}

void BiquadX::setBandPass(double frequency, double rate, double q) {
    const double w0 = 2.0 * std::numbers::pi * frequency / rate;
    const double sn = std::sin(w0);
    const double alpha = sn / (2.0 * q);
    set(BiquadDesign{sn / 2.0, 0.0, -sn / 2.0, 1.0 + alpha, -2.0 * std::cos(w0), 1.0 - alpha});
}

void BiquadX::setLowPass(double frequency, double rate, double q) {
    set(designCookbook(0, false, 0.0, frequency, rate, q));
}

void BiquadX::setHighShelf(double frequency, double rate, double shelfGainDb, double slope, double outputGainDb) {
    BiquadDesign design = designCookbook(7, false, shelfGainDb, frequency, rate, slope);
    const double r = std::pow(10.0, outputGainDb / 20.0);
    design.b0 *= r;
    design.b1 *= r;
    design.b2 *= r;
    set(design);
}

}  // namespace PlimoPlayer
