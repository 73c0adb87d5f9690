/*
 * Reduces steady background noise by scaling each frequency bin according to how far it stands
 * above a tracked noise level. process queues input, takes two half-overlapping frames at a time
 * through the transform, and overlap-adds the results; input short of a pair and the last half
 * frame of output wait for the next call. Within a spectrum each bin goes to polar form, updates
 * its noise estimate, receives its gain and goes back. The bins carry their estimates from frame
 * to frame, so frames must be processed in time order.
 */
#include "engine/effects/dsp/NoiseSuppressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <stdexcept>

namespace PlimoPlayer {

namespace {

constexpr int64_t kAxisGain = 26994;          // CORDIC gain, Q14
constexpr int64_t kInverseGain = 9950;        // 1 / gain, Q14
constexpr int64_t kInverseGainSq = 99002563;  // 1 / gain^2, Q28
constexpr uint16_t kPresent = 49150;
constexpr uint32_t kUnityQ13 = 8192;  // gain 1.0

int16_t saturate16(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

int frameLengthFor(int rate) {
    if (rate <= 16099) return 256;
    if (rate <= 22999) return 512;
    return 1024;
}

// Entry k holds exp(E1(v) / 2) in Q13 for v = (k + 1) / 100. The first, at v = 0.01, is about
// 61690 and still fits 16 bits; the last, at v = 5, is about 8196, close to unity.
std::array<uint16_t, NoiseSuppressor::kGainEntries> makeGainTable() {
    std::array<uint16_t, NoiseSuppressor::kGainEntries> table{};
    for (int k = 0; k < NoiseSuppressor::kGainEntries; ++k) {
        // E1(x) = -Ei(-x) for x > 0.
        const double e1 = -std::expint(-(k + 1) / 100.0);
        table[k] = static_cast<uint16_t>(8192.0 * std::exp(e1 / 2.0));
    }
    return table;
}

// Returns the plain ratio in Q4; applyGain does the squaring. The + 1 keeps a zero noise estimate
// from dividing by zero, and the cap of 112 (7.0) keeps the square, 12544, within the 16 bits of
// previousRatio.
uint32_t ratioSquared(uint32_t magnitude, uint32_t noise) {
    const uint64_t ratio = std::min<uint64_t>(16 * uint64_t{magnitude} / (uint64_t{noise} + 1), 112);
    return static_cast<uint32_t>(ratio);
}

}  // namespace

const std::array<uint16_t, NoiseSuppressor::kGainEntries>& NoiseSuppressor::gainTable() {
    static const auto table = makeGainTable();
    return table;
}

int NoiseSuppressor::init(int rate, int channels) {
    // Stays false until everything is built, so a failed init leaves process copying its input.
    enabled_ = false;
    if (rate <= 0 || channels < 1 || channels > 2) return -1;
    channels_ = channels;
    frameLength_ = frameLengthFor(rate);
    const int n = frameLength_;
    lowBins_ = n * 4000 / rate;
    // Zero makes the next spectrum seed the minimum tracking in trackNoise.
    frameCount_ = 0;
    try {
        fft_ = std::make_unique<FixedFft>(n);
        window_.resize(n);
        for (int i = 0; i < n; ++i) {
            // The window is applied after the inverse transform only. Halves of neighbouring
            // frames overlap, and their weights add up to nearly one.
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
            window_[i] = static_cast<int16_t>(w * 32767.0);
        }
        frameA_.assign(n, {});
        frameB_.assign(n, {});
        bins_.assign(n / 2 + 1, {});
        pending_.clear();
        pending_.reserve(n + n / 2 + n);
        pendingOutput_.assign(n / 2, 0);
        output_.reserve(2 * n + n / 2);
        gainTable();
    } catch (const std::exception&) {
        fft_.reset();
        return -1;
    }
    enabled_ = true;
    return 0;
}

void NoiseSuppressor::clearPending() {
    pending_.clear();
    // Zeroed rather than emptied: process stores half a frame back into it and relies on its size.
    std::fill(pendingOutput_.begin(), pendingOutput_.end(), 0);
}

namespace {

// A pair of frames spans one and a half frame lengths but consumes only one. Exactly one and a
// half is still held back: with n = 1024, 1536 samples give no pair, 1537 give one and 2560 give
// two.
int pairsFor(int samples, int n) { return samples > n + n / 2 ? (samples - n - n / 2) / n + 1 : 0; }

}  // namespace

int NoiseSuppressor::outputSamples(int n) const {
    if (!enabled_) return std::max(n, 0);
    if (n < 0) return 0;
    // The same count as in process, so it must be asked before process changes the pending input.
    const int pairs = pairsFor(pendingInput() + n / channels_, frameLength_);
    return pairs * frameLength_ * channels_;
}

int NoiseSuppressor::process(const int16_t* in, int n, int16_t* dst, int* written) {
    *written = 0;
    if (!enabled_) {
        if (n > 0) std::memcpy(dst, in, sizeof(int16_t) * size_t(n));
        *written = std::max(n, 0);
        return 1;
    }
    // Mono needs no pairs, so only stereo refuses an odd count.
    if (n < 0 || (channels_ == 2 && n % 2 != 0)) return -1;
    const int len = frameLength_;
    const int half = len / 2;
    const int incoming = n / channels_;
    // Grows only while the caller's blocks grow.
    pending_.reserve(pending_.size() + incoming);
    for (int i = 0; i < incoming; ++i) pending_.push_back(in[i * channels_]);

    const int pairs = pairsFor(pendingInput(), len);
    // The extra half frame takes the tail of the last frame. The start receives the tail saved by
    // the previous call, to which the first new frame is added.
    output_.assign(size_t(pairs) * len + half, 0);
    std::copy(pendingOutput_.begin(), pendingOutput_.end(), output_.begin());
    for (int b = 0; b < pairs; ++b) {
        const int o = b * len;
        for (int j = 0; j < len; ++j) {
            frameA_[j] = {pending_[o + j], 0};
            frameB_[j] = {pending_[o + half + j], 0};
        }
        fft_->forwardPair(frameA_.data(), frameB_.data());
        // The earlier frame goes first because both update the same bins.
        processSpectrum(frameA_.data());
        processSpectrum(frameB_.data());
        fft_->inversePair(frameA_.data(), frameB_.data());
        // In this order a frame's second half lands on its successor's
        // first half, which the next iteration's addition then finds.
        for (int j = 0; j < len; ++j) {
            // With half = 512, j = 0 stores the second frame's first sample at o + 512, and j =
            // 512 adds the first frame's sample to it. Finishing the first frame in a loop of its
            // own would lose its second half, since the other statement assigns.
            output_[o + j] = saturate16(output_[o + j] + ((int64_t{frameA_[j].re} * window_[j]) >> 15));
            // Saturated as well: near full scale the transforms' rounding
            // can pass 32767, and a wrap would click.
            output_[o + half + j] = saturate16((int64_t{frameB_[j].re} * window_[j]) >> 15);
        }
    }
    const int done = pairs * len;
    if (pairs > 0) {
        // The last half frame that was read stays queued, because it is also the first half of the
        // next pair's first frame.
        pending_.erase(pending_.begin(), pending_.begin() + done);
        std::copy(output_.begin() + done, output_.begin() + done + half, pendingOutput_.begin());
    }
    for (int i = 0; i < done; ++i) {
        for (int c = 0; c < channels_; ++c) dst[i * channels_ + c] = output_[i];
    }
    *written = done * channels_;
    return 1;
}

void NoiseSuppressor::processSpectrum(FixedComplex* x) {
    // Read before the increment, so trackNoise sees the first spectrum as frame 1.
    const bool first = frameCount_ == 0;
    ++frameCount_;
    const int half = frameLength_ / 2;
    for (int i = 0; i <= half; ++i) {
        Bin& bin = bins_[i];
        toPolar(x[i], bin);
        // Must precede applyGain, which overwrites the magnitude; the noise estimate has to follow
        // the unsuppressed input.
        trackNoise(bin, first);
        applyGain(bin);
        x[i] = toCartesian(bin);
    }
    // Restores the conjugate symmetry of a real signal's spectrum. Bins 0 and half have no mirror
    // partner.
    for (int i = 1; i < half; ++i) x[frameLength_ - i] = {x[i].re, -x[i].im};
}

// Turns the vector (|re|, |im|) onto the x axis by shift-and-add steps, summing the angle in 1/256
// degree (11520 is 45 degrees). The steps lengthen the vector about 1.6476 times and that gain
// stays in the magnitude. Codes 1 to 4 name the quadrant, -1 to -4 an axis.
void NoiseSuppressor::toPolar(const FixedComplex& value, Bin& bin) const {
    const int32_t re = value.re;
    const int32_t im = value.im;
    bin.angle = 0;
    if (im == 0) {
        // Axis values skip the rotation and are multiplied by its gain to share the scale of the
        // other bins: 300 becomes 494, and toCartesian brings it back to 300.
        bin.magnitude = static_cast<uint32_t>((std::abs(int64_t{re}) * kAxisGain) >> 14);
        bin.code = re > 0 ? -1 : -3;
        return;
    }
    if (re == 0) {
        bin.magnitude = static_cast<uint32_t>((std::abs(int64_t{im}) * kAxisGain) >> 14);
        bin.code = im > 0 ? -2 : -4;
        return;
    }
    if (re > 0) {
        bin.code = im > 0 ? 1 : 4;
    } else {
        bin.code = im > 0 ? 2 : 3;
    }
    int64_t x = std::abs(int64_t{re});
    int64_t y = std::abs(int64_t{im});
    int32_t angle = 0;
    for (int j = 0; j < static_cast<int>(kAtan.size()); ++j) {
        const int64_t dx = y >> j;
        const int64_t dy = x >> j;
        // A y of exactly zero is still rotated, since the fixed gain correction holds only if
        // every step is taken.
        if (y <= 0) {
            angle -= kAtan[j];
            x -= dx;
            y += dy;
        } else {
            angle += kAtan[j];
            x += dx;
            y -= dy;
        }
    }
    bin.angle = angle;
    bin.magnitude = static_cast<uint32_t>(std::max<int64_t>(x, 0));
}

void NoiseSuppressor::trackNoise(Bin& bin, bool first) const {
    const uint64_t m = bin.magnitude;
    if (first) {
        bin.smoothed = bin.minimum = bin.candidate = bin.magnitude;
    }
    bin.smoothed = static_cast<uint32_t>(3 * uint64_t{bin.smoothed} / 4 + m / 4);
    // The minimum restarts from the candidate at each period's end, so an old low value is
    // forgotten and a risen noise floor can be followed. Short periods at first let the estimate
    // settle quickly.
    const uint32_t period = frameCount_ < 60 ? 20 : frameCount_ < 520 ? 150 : 1000;
    if (frameCount_ % period != 0) {
        bin.minimum = std::min(bin.minimum, bin.smoothed);
        bin.candidate = std::min(bin.candidate, bin.smoothed);
    } else {
        bin.minimum = std::min(bin.candidate, bin.smoothed);
        bin.candidate = bin.smoothed;
    }
    const bool speech = 2 * uint64_t{bin.smoothed} > 5 * uint64_t{bin.minimum};
    // Repeated speech frames drive this to 65533 at most (65533 / 4 + 49150), so it fits 16 bits
    // and 65535 - p below cannot go negative.
    bin.presence = static_cast<uint16_t>(bin.presence / 4 + (speech ? kPresent : 0));
    // In 64 bits: a bin above about 65000 would wrap these products.
    const uint64_t p = bin.presence;
    const uint64_t nz = bin.noise;
    // Presence decides how far the estimate may move. With noise 1600 and magnitude 3200, presence
    // 0 gives 1699, while 49150 gives 1624; near 65533 it almost stands still.
    bin.noise = static_cast<uint32_t>((p * nz + (65535 - p) * ((15 * nz + m) >> 4)) >> 16);
}

void NoiseSuppressor::applyGain(Bin& bin) const {
    const uint32_t g = ratioSquared(bin.magnitude, bin.noise);
    const uint32_t gamma = std::max<uint32_t>(g, 16) * std::max<uint32_t>(g, 16);
    const uint32_t excess = gamma > 256 ? gamma - 256 : 0;
    // Mixes 63 parts of the last frame's suppressed ratio with one part of the current excess, all
    // in Q8, so single noisy frames barely open the gain. Magnitude 400 over noise 99 with no
    // history gives g = 64, xi = 60 and a gain near 0.19; the same input again gives xi = 201 and
    // about 0.44.
    const uint32_t xi = std::max<uint32_t>((63 * uint32_t{bin.previousRatio} + excess) >> 6, 2);
    const uint32_t v = xi * gamma / (xi + 256);
    uint32_t f = kUnityQ13;
    if (v < 1280) {
        // v = 1278 and 1279 would read one past the table; the last entry
        // is next to the unity gain used from 1280 on.
        const uint32_t index = std::min<uint32_t>(((v * 100) >> 8) + 1, kGainEntries - 1);
        f = gainTable()[index];
    }
    // Capped at unity, so a bin is never amplified.
    const uint32_t gain = std::min<uint32_t>(xi * f / (xi + 256), kUnityQ13);
    bin.magnitude = static_cast<uint32_t>((uint64_t{bin.magnitude} * gain) >> 13);
    const uint32_t after = ratioSquared(bin.magnitude, bin.noise);
    bin.previousRatio = static_cast<uint16_t>(after * after);
}

FixedComplex NoiseSuppressor::toCartesian(const Bin& bin) const {
    const int64_t m = bin.magnitude;
    const auto axis = static_cast<int32_t>((m * kInverseGain) >> 14);
    const auto negativeAxis = static_cast<int32_t>((-(m * kInverseGain)) >> 14);
    switch (bin.code) {
        case -1: return {axis, 0};
        case -2: return {0, axis};
        case -3: return {negativeAxis, 0};
        case -4: return {0, negativeAxis};
        default: break;
    }
    int64_t x = m;
    int64_t y = 0;
    int32_t angle = bin.angle;
    for (int j = 0; j < static_cast<int>(kAtan.size()); ++j) {
        const int64_t dx = y >> j;
        const int64_t dy = x >> j;
        if (angle < 0) {
            angle += kAtan[j];
            x += dx;
            y -= dy;
        } else {
            angle -= kAtan[j];
            x -= dx;
            y += dy;
        }
    }
    // Rotating back lengthens the vector a second time, hence the squared inverse gain.
    auto re = static_cast<int32_t>((x * kInverseGainSq) >> 28);
    auto im = static_cast<int32_t>((y * kInverseGainSq) >> 28);
    if (bin.code == 2 || bin.code == 3) re = -re;
    if (bin.code == 3 || bin.code == 4) im = -im;
    return {re, im};
}

}  // namespace PlimoPlayer
