#pragma once

namespace PlimoPlayer {

/// Coefficients of one band-pass section of the equaliser bank,
/// y[n] = alpha (x[n] - x[n-2]) + gamma y[n-1] - beta y[n-2].
template <typename T>
struct BandPassCoefficients {
    T beta{};
    T alpha{};
    T gamma{};
};

/// Designs the section for a centre frequency, a width in octaves and a
/// design rate. All three coefficients are 0 when the design has no root,
/// which silences that band. Users store them at the precision they run
/// at (the ten-band core in float, fixed-point tables in Q28).
BandPassCoefficients<double> designBandPass(double centre, double octaves, double rate);

}  // namespace PlimoPlayer
