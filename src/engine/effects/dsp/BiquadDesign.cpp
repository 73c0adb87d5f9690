/*
 * Turns filter specifications into second-order coefficients. Both designers work from the angle
 * w0 of the frequency at the given rate and a width term alpha, and return an unscaled section.
 * normalise then divides by a0 and converts to float, the form a running section takes.
 */
#include "engine/effects/dsp/BiquadDesign.h"

#include <cmath>
#include <numbers>

namespace PlimoPlayer {

BiquadDesign designCookbook(unsigned type, bool bandwidth, double gainDb, double frequency, double rate, double q) {
    if (type > 7) return {};
    const bool shelf = type == 6 || type == 7;
    // Peaking and shelves apply a twice, so there it is the square root of the linear gain: 6 dB
    // gives about 1.41, and a * a about 2.
    const double a = std::pow(10.0, gainDb / (type >= 5 ? 40.0 : 20.0));
    const double w0 = 2.0 * std::numbers::pi * frequency / rate;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    double alpha = 0.0;
    if (shelf) {
        // A slope of 1 removes the gain from the root, leaving sn / 2 * sqrt(2).
        alpha = sn / 2.0 * std::sqrt((a + 1.0 / a) * (1.0 / q - 1.0) + 2.0);
    } else if (bandwidth) {
        alpha = sn * std::sinh(std::numbers::ln2 / 2.0 * q * w0 / sn);
    } else {
        alpha = sn / (2.0 * q);
    }
    const double beta = 2.0 * std::sqrt(a) * alpha;

    switch (type) {
        case 0: return {(1.0 - cs) / 2.0, 1.0 - cs, (1.0 - cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
        case 1: return {(1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
        case 2: return {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
        case 3: return {1.0, -2.0 * cs, 1.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
        case 4: return {1.0 - alpha, -2.0 * cs, 1.0 + alpha, 1.0 + alpha, -2.0 * cs, 1.0 - alpha};
        case 5: return {1.0 + alpha * a, -2.0 * cs, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cs, 1.0 - alpha / a};
        case 6:
            return {a * ((a + 1.0) - (a - 1.0) * cs + beta), 2.0 * a * ((a - 1.0) - (a + 1.0) * cs),
                    a * ((a + 1.0) - (a - 1.0) * cs - beta), (a + 1.0) + (a - 1.0) * cs + beta,
                    -2.0 * ((a - 1.0) + (a + 1.0) * cs),     (a + 1.0) + (a - 1.0) * cs - beta};
        // Only type 7 gets here, since larger types returned above.
        default:
            return {a * ((a + 1.0) + (a - 1.0) * cs + beta), -2.0 * a * ((a - 1.0) + (a + 1.0) * cs),
                    a * ((a + 1.0) + (a - 1.0) * cs - beta), (a + 1.0) - (a - 1.0) * cs + beta,
                    2.0 * ((a - 1.0) - (a + 1.0) * cs),      (a + 1.0) - (a - 1.0) * cs - beta};
    }
}

BiquadDesign designSkirtBandPass(double frequency, double rate, double q) {
    const double w0 = 2.0 * std::numbers::pi * frequency / rate;
    const double sn = std::sin(w0);
    const double alpha = sn / (2.0 * q);
    // sn / 2 equals q * alpha, so at the centre the response is q * alpha / alpha = q.
    return {sn / 2.0, 0.0, -sn / 2.0, 1.0 + alpha, -2.0 * std::cos(w0), 1.0 - alpha};
}

BiquadCoefficients normalise(const BiquadDesign& design) {
    // The feedback signs flip here, so a section adds the c1 and c2 terms instead of subtracting
    // them.
    return {static_cast<float>(design.b0 / design.a0), static_cast<float>(design.b1 / design.a0),
            static_cast<float>(design.b2 / design.a0), static_cast<float>(-design.a1 / design.a0),
            static_cast<float>(-design.a2 / design.a0)};
}

}  // namespace PlimoPlayer
