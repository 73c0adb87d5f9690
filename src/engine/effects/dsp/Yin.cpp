/*
 * Estimates the pitch of a frame with the YIN method in fixed point. process() first rejects quiet
 * frames, then scales loud ones down, combines energies and an FFT autocorrelation into a
 * difference per lag, and passes it through normalise() and choose(). The steps share difference_
 * and spectrumA_ and overwrite them in place, so their order matters.
 */
#include "engine/effects/dsp/Yin.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace PlimoPlayer {

namespace {

// Above this energy the correlation's transforms would leave 32 bits.
constexpr int32_t kEnergyLimit = 1 << 20;

int32_t squareSum(int16_t a, int16_t b) { return static_cast<int32_t>((int64_t{a} * a + int64_t{b} * b) >> 15); }

int32_t q15(int64_t product) { return static_cast<int32_t>(product >> 15); }

}  // namespace

// The max keeps a negative size from reaching difference_ as a huge length; the throw beside fft_
// is what refuses frames that are too short.
Yin::Yin(int frameSize, int sampleRate, double threshold)
    : difference_(std::max(frameSize / 2, 0)),
      fft_(frameSize >= 4 ? frameSize : throw std::invalid_argument("Yin frame must hold at least 4 samples")),
      spectrumA_(frameSize),
      spectrumB_(frameSize),
      energy_(frameSize / 2),
      scaled_(frameSize),
      frameSize_(frameSize),
      sampleRate_(sampleRate),
      threshold_(static_cast<int>(threshold * 32768.0)),
      halfSize_(frameSize / 2) {}

int32_t Yin::frameEnergy(const int16_t* x) const {
    int32_t e = 0;
    for (int i = 0; i < halfSize_; i += 2) e += squareSum(x[i], x[i + 1]);
    return e;
}

double Yin::process(const int16_t* frame) {
    const int32_t e0 = frameEnergy(frame);
    // voiced_ reports this energy gate alone: a frame that passes it can still end with pitch 0
    // when choose() finds no lag.
    voiced_ = e0 / static_cast<double>(halfSize_) >= kEnergyGate;
    if (!voiced_) {
        tau_ = 0;
        pitch_ = 0.0;
        return 0.0;
    }
    // Scaling leaves the normalised difference as it is; it keeps loud
    // frames inside 32 bits through the transforms.
    int shift = 0;
    while ((e0 >> (2 * shift)) > kEnergyLimit) ++shift;
    // Each step halves the samples and quarters the energy: an e0 of 5000000 needs a shift of 2,
    // which brings it to 312500.
    for (int i = 0; i < frameSize_; ++i) scaled_[i] = static_cast<int16_t>(frame[i] >> shift);
    const int16_t* x = scaled_.data();

    energy_[0] = shift == 0 ? e0 : frameEnergy(x);
    for (int i = 1; i < halfSize_; ++i) energy_[i] = energy_[i - 1] - squareSum(x[i - 1], x[i + halfSize_ - 1]);
    correlate(x);
    // The correlation at lag t sits at t + halfSize - 1 of spectrumA.
    for (int t = 0; t < halfSize_; ++t) {
        difference_[t] = energy_[0] + energy_[t] - 2 * spectrumA_[t + halfSize_ - 1].re;
    }
    normalise();
    choose();
    return pitch_;
}

void Yin::correlate(const int16_t* x) {
    for (int i = 0; i < frameSize_; ++i) {
        // The zeroed second half leaves room for the whole convolution, 2 * halfSize - 1 values,
        // so that the circular transform does not wrap lags onto each other.
        spectrumA_[i] = {i < halfSize_ ? x[i] : 0, 0};
        spectrumB_[i] = {i < halfSize_ ? x[halfSize_ - 1 - i] : 0, 0};
    }
    fft_.forwardPair(spectrumA_.data(), spectrumB_.data());
    // A times B is the spectrum of x convolved with x reversed, that is the
    // autocorrelation shifted by halfSize - 1.
    spectrumA_[0] = {q15(int64_t{spectrumA_[0].re} * spectrumB_[0].re), 0};
    // Bins 0 and halfSize are purely real for real input and have no mirror partner, so they stay
    // outside the loop.
    spectrumA_[halfSize_] = {q15(int64_t{spectrumA_[halfSize_].re} * spectrumB_[halfSize_].re), 0};
    for (int i = 1; i < halfSize_; ++i) {
        const FixedComplex a = spectrumA_[i];
        const FixedComplex b = spectrumB_[i];
        const int32_t re = q15(int64_t{a.re} * b.re - int64_t{a.im} * b.im);
        const int32_t im = q15(int64_t{a.re} * b.im + int64_t{a.im} * b.re);
        spectrumA_[i] = {re, im};
        // The conjugate mirror makes the inverse transform come out real.
        spectrumA_[frameSize_ - i] = {re, -im};
    }
    fft_.inverse(spectrumA_.data());
}

void Yin::normalise() {
    difference_[0] = 32768;
    int64_t sum = 0;
    for (int t = 1; t < halfSize_; ++t) {
        sum += difference_[t];
        // Divides each difference by the mean of those up to its lag, in Q15. Differences of 100
        // and 300 at lags 1 and 2 give 32768 and 2 * 32768 * 300 / 400 = 49152.
        difference_[t] = sum == 0 ? 32768 : static_cast<int32_t>(int64_t{t} * 32768 * difference_[t] / sum);
    }
}

void Yin::choose() {
    const std::vector<int32_t>& d = difference_;
    // Looks for the first lag under the threshold, then follows the dip down to its lowest point.
    // Taking the first dip rather than the deepest avoids settling on a multiple of the period.
    int t = 2;
    while (t < halfSize_ && d[t] >= threshold_) ++t;
    if (t == halfSize_) {
        tau_ = 0;
        pitch_ = 0.0;
        return;
    }
    while (t + 1 < halfSize_ && d[t + 1] < d[t]) ++t;
    tau_ = t;
    // The last lag has no right neighbour for the interpolation below, so no pitch is given,
    // though tau_ keeps the lag.
    if (tau_ >= halfSize_ - 1) {
        pitch_ = 0.0;
        return;
    }
    const double a = d[tau_ + 1];
    const double b = d[tau_ - 1];
    // Vertex of the parabola through the minimum and its neighbours. With 1400, 1000 and 2000
    // around lag 100, delta is 600 / -2800, about -0.21, so at 44100 Hz the pitch is about 442 Hz
    // instead of 441.
    double delta = (a - b) / (2.0 * (2.0 * d[tau_] - a - b));
    // A flat neighbourhood divides by zero; the whole lag stands then.
    if (!(std::abs(delta) <= 1.0)) delta = 0.0;
    pitch_ = sampleRate_ / (tau_ + delta);
}

}  // namespace PlimoPlayer
