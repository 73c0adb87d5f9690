#pragma once

namespace PlimoPlayer {

/// One second-order section as designed, before normalising by a0:
/// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2).
struct BiquadDesign {
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a0 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

/// The coefficients a float section runs with: b0..b2 divided by a0, and the
/// feedback terms c1 = -a1/a0, c2 = -a2/a0.
struct BiquadCoefficients {
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float c1 = 0.0f;
    float c2 = 0.0f;
};

/// Audio-EQ cookbook designs: 0 low-pass, 1 high-pass, 2 band-pass (0 dB
/// peak), 3 notch, 4 all-pass, 5 peaking, 6 low shelf, 7 high shelf. For the
/// shelves `q` is the slope S; otherwise it is a bandwidth in octaves when
/// `bandwidth` is set, else the quality factor. Any other type gives all
/// zeros.
BiquadDesign designCookbook(unsigned type, bool bandwidth, double gainDb, double frequency, double rate, double q);

/// Cookbook band-pass with constant skirt gain: its peak gain is `q`.
BiquadDesign designSkirtBandPass(double frequency, double rate, double q);

BiquadCoefficients normalise(const BiquadDesign& design);

/// Flushes magnitudes far below float resolution to zero, so that a decaying
/// section ends at 0 instead of crawling through denormals, which are slow
/// on most processors.
inline float flushTiny(float y) {
    constexpr float kFloor = 1e-18f;
    return (y + kFloor) - kFloor;
}

}  // namespace PlimoPlayer
