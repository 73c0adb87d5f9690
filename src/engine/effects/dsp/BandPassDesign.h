#pragma once

namespace PlimoPlayer {

/// Coefficients of one band-pass section of the equaliser bank,
/// y[n] = alpha (x[n] - x[n-2]) + gamma y[n-1] - beta y[n-2].
struct BandPassCoefficients {
    float beta = 0.0f;
    float alpha = 0.0f;
    float gamma = 0.0f;
};

/// Designs the section for a centre frequency, a width in octaves and a
/// design rate. All three coefficients are 0 when the design has no root,
/// which silences that band.
BandPassCoefficients designBandPass(double centre, double octaves, double rate);

}  // namespace PlimoPlayer
