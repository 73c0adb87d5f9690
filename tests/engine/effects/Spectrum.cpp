/*
 * Measures a tone in one channel of interleaved samples in two independent ways: correlation with
 * a cosine and a sine gives its amplitude, and the spacing of rising zero crossings gives its
 * frequency. Both return 0 when there is too little to measure.
 */
#include "Spectrum.h"

#include <cmath>
#include <numbers>

namespace test {

double toneAmplitude(const std::vector<float>& interleaved, int channels, int channel, double frequency, int rate) {
    const std::size_t frames = interleaved.size() / channels;
    // A single frame would make the window's divisor, frames - 1, zero.
    if (frames < 2) return 0.0;
    double re = 0.0;
    double im = 0.0;
    double windowSum = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (frames - 1));
        const double x = interleaved[i * channels + channel] * window;
        const double phase = 2.0 * std::numbers::pi * frequency * i / rate;
        re += x * std::cos(phase);
        im -= x * std::sin(phase);
        windowSum += window;
    }
    // A sine of amplitude A sums to about A * windowSum / 2, hence the factor 2.
    return 2.0 * std::hypot(re, im) / windowSum;
}

double zeroCrossingFrequency(const std::vector<float>& interleaved, int channels, int channel, std::size_t first,
                             int rate) {
    const std::size_t frames = interleaved.size() / channels;
    double firstCrossing = -1.0;
    double lastCrossing = -1.0;
    int crossings = 0;
    for (std::size_t i = first + 1; i < frames; ++i) {
        const double a = interleaved[(i - 1) * channels + channel];
        const double b = interleaved[i * channels + channel];
        if (a < 0.0 && b >= 0.0) {
            // With a = -1 and b = 3 the crossing lies a quarter of the way from frame i - 1 to
            // frame i.
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (firstCrossing < 0.0) firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    // n crossings enclose n - 1 whole periods.
    return (crossings - 1) * rate / (lastCrossing - firstCrossing);
}

}  // namespace test
