/*
 * Boosts low frequencies in interleaved PCM with one second-order shelf per filtered channel.
 * Strength and format together decide whether it runs: either setter recomputes the coefficients
 * once all of them are non-zero, and process converts each sample to a common 24-bit scale,
 * filters it and converts it back. The history carries over from block to block, so samples must
 * arrive in stream order.
 */
#include "engine/effects/dsp/BassBoostFilter.h"

#include <algorithm>
#include <cmath>

namespace PlimoPlayer {

namespace {

constexpr double kQ24 = 16777216.0;
// 2 pi x 145 Hz.
constexpr double kShelfOmega = 911.06186954081;

}  // namespace

void BassBoostFilter::configure(int sampleRate, int channels) {
    sampleRate_ = sampleRate;
    channels_ = channels;
    if (!active()) return;

    const double w = kShelfOmega / sampleRate_;
    const double a = std::exp(std::log(10.0) * strength_ * 0.35 / 40.0);
    const double cosW = std::cos(w);
    // The clamp on strength keeps the root real: at 20, a is about 1.496 and the value under the
    // root about 0.22.
    const double t = std::sin(w) * std::sqrt((a * a + 1.0) / 7.0 - (a - 1.0) * (a - 1.0));
    const double a0 = (a + 1.0) + (a - 1.0) * cosW + t;
    b0_ = static_cast<int64_t>(a * ((a + 1.0) - (a - 1.0) * cosW + t) / a0 * kQ24);
    b1_ = static_cast<int64_t>(2.0 * a * ((a - 1.0) - (a + 1.0) * cosW) / a0 * kQ24);
    b2_ = static_cast<int64_t>(a * ((a + 1.0) - (a - 1.0) * cosW - t) / a0 * kQ24);
    a1_ = static_cast<int64_t>(-2.0 * ((a - 1.0) + (a + 1.0) * cosW) / a0 * kQ24);
    a2_ = static_cast<int64_t>(((a + 1.0) + (a - 1.0) * cosW - t) / a0 * kQ24);
    // Old outputs came from other coefficients, so the history restarts from silence.
    state_[0] = State{};
    state_[1] = State{};
}

void BassBoostFilter::setStrength(int strength) {
    strength_ = std::clamp(strength, 0, kMaxStrength);
    configure(sampleRate_, channels_);
}

int32_t BassBoostFilter::filter(State& state, int32_t x) const {
    const int64_t sum = b0_ * x + b1_ * state.x1 + b2_ * state.x2 - a1_ * state.y1 - a2_ * state.y2;
    const auto y = static_cast<int32_t>(sum >> 24);
    state.x2 = state.x1;
    state.x1 = x;
    state.y2 = state.y1;
    // The history takes y before the caller clamps it, so clipping stays out of the feedback.
    state.y1 = y;
    return y;
}

void BassBoostFilter::process(int bitsPerSample, void* data, int bytes) {
    if (!active() || data == nullptr) return;
    const int filtered = std::min(channels_, 2);
    if (bitsPerSample == 16) {
        auto* pcm = static_cast<int16_t*>(data);
        const int frames = bytes / 2 / channels_;
        for (int frame = 0; frame < frames; ++frame) {
            int16_t* sample = pcm + frame * channels_;
            for (int c = 0; c < filtered; ++c) {
                const int32_t y = filter(state_[c], int32_t{sample[c]} * 256);
                sample[c] = static_cast<int16_t>(std::clamp(y >> 8, -32768, 32767));
            }
        }
    } else if (bitsPerSample == 8) {
        auto* pcm = static_cast<uint8_t*>(data);
        const int frames = bytes / channels_;
        for (int frame = 0; frame < frames; ++frame) {
            uint8_t* sample = pcm + frame * channels_;
            for (int c = 0; c < filtered; ++c) {
                // Unsigned 8-bit has its zero at 128: 200 becomes 72 x 65536, and an unchanged y
                // shifts back to 72 + 128 = 200.
                const int32_t y = filter(state_[c], (int32_t{sample[c]} - 128) * 65536);
                sample[c] = static_cast<uint8_t>(std::clamp((y >> 16) + 128, 0, 255));
            }
        }
    }
}

}  // namespace PlimoPlayer
