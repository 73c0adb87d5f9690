#include "engine/effects/dsp/DBCVCSpecialBiquad.h"

#include <cmath>
#include <numbers>

namespace PlimoPlayer {

void DBCVCSpecialBiquad::set(const BiquadDesign& design) {
    b0_ = q24::fromDouble(design.b0 / design.a0);
    b1_ = q24::fromDouble(design.b1 / design.a0);
    b2_ = q24::fromDouble(design.b2 / design.a0);
    c1_ = q24::fromDouble(-design.a1 / design.a0);
    c2_ = q24::fromDouble(-design.a2 / design.a0);
    clear();
}

void DBCVCSpecialBiquad::setLowPass(double frequency, double rate, double q) {
    set(designCookbook(0, false, 0.0, frequency, rate, q));
}

void DBCVCSpecialBiquad::setBandPass(double frequency, double rate, double q) {
    const double w0 = 2.0 * std::numbers::pi * frequency / rate;
    const double sn = std::sin(w0);
    const double alpha = sn / (2.0 * q);
    set(BiquadDesign{sn / 2.0, 0.0, -sn / 2.0, 1.0 + alpha, -2.0 * std::cos(w0), 1.0 - alpha});
}

}  // namespace PlimoPlayer
