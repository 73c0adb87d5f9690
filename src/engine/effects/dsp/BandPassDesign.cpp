/*
 * Solves a quadratic for the section's pole term and derives all three coefficients from its
 * smaller root, using the cosines and sine of the centre and lower edge angles.
 */
#include "engine/effects/dsp/BandPassDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace PlimoPlayer {

BandPassCoefficients<double> designBandPass(double centre, double octaves, double rate) {
    const double lower = centre / std::pow(2.0, octaves / 2.0);
    const double t0 = 2.0 * std::numbers::pi * centre / rate;
    const double t1 = 2.0 * std::numbers::pi * lower / rate;
    const double c0 = std::cos(t0);
    const double c1 = std::cos(t1);
    const double s1 = std::sin(t1);
    const double a = 0.5 * c0 * c0 - c0 * c1 + 0.5 - s1 * s1;
    const double b = c1 * c1 + 0.5 * c0 * c0 - c0 * c1 - 0.5 + s1 * s1;
    const double c = 0.125 * c0 * c0 - 0.25 * c0 * c1 + 0.125 - 0.25 * s1 * s1;

    const double k = c - b * b / (4.0 * a);
    const double h = -b / (2.0 * a);
    if (-(k / a) < 0.0) return {};
    const double spread = std::sqrt(-k / a);
    // x0 is the smaller root of a x^2 + b x + c; a root of 0.4 gives beta 0.8, alpha 0.1 and gamma
    // 1.8 c0.
    const double x0 = std::min(h - spread, h + spread);
    return {2.0 * x0, 2.0 * ((0.5 - x0) / 2.0), 2.0 * (0.5 + x0) * c0};
}

}  // namespace PlimoPlayer
