#pragma once

#include "Signal.h"

#include <string>
#include <utility>
#include <vector>

namespace test {

/// A voice-like test signal made by pitch_reference.py with NumPy.
struct PitchSignalRecipe {
    int rate = 44100;
    int channels = 1;
    double dbfs = -6.0;
    int harmonics = 1;  // 1: a sine; k: harmonics 1..k at amplitude 1/k
    double vibratoHz = 0.0;
    double vibratoCents = 0.0;
    int block = 1024;                              // frames per reference mean
    std::vector<std::pair<double, double>> notes;  // (Hz, seconds), one after another
};

struct PitchSignal {
    Pcm pcm;
    /// Mean instantaneous frequency of each whole block of `block` frames.
    std::vector<double> blockMeans;
    /// The tracker model's pitches of the (first channel of the) signal.
    std::vector<double> modelPitches;
};

PitchSignal makePitchSignal(const PitchSignalRecipe& recipe);

/// One channel of an ffmpeg aevalsrc expression in t, at `rate`, as s16.
Pcm lavfiMono(const std::string& expression, int rate, double seconds);

/// The floating-point detector's answer for one 512-sample frame.
struct YinReference {
    std::vector<double> normalised;
    int tau = 0;
    double pitch = 0.0;
};

/// The NumPy model of the detector over frames of 512 samples.
std::vector<YinReference> yinReference(const std::vector<Pcm>& frames, int rate);

/// The NumPy model of the whole tracker over mono samples at `rate`: one
/// pitch per frame, 0 when unvoiced.
std::vector<double> trackReference(const Pcm& mono, int rate);

/// Distance in cents from `reference` to `frequency`.
double cents(double frequency, double reference);

}  // namespace test
