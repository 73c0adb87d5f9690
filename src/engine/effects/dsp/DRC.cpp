/*
 * Compresses a block by placing the saved history in front of it and measuring each new sample
 * while scaling the one a look-ahead earlier. If a scaled sample still passes the ceiling, a
 * second pass limits the whole block. The unscaled tail becomes the next history. Envelope, peak
 * and both gains carry over between calls, so blocks must arrive in order.
 */
#include "engine/effects/dsp/DRC.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace PlimoPlayer {

namespace {

constexpr int64_t kUnity = 32768;

/// Q15 product, saturated: a gain a step above unity would wrap full scale.
int16_t scale(int sample, uint32_t gain) {
    const int64_t product = (int64_t{sample} * gain) >> 15;
    return static_cast<int16_t>(std::clamp<int64_t>(product, INT16_MIN, INT16_MAX));
}

/// Steps a Q15 gain back up toward unity, where it settles.
uint32_t recover(uint32_t gain) { return uint32_t(int64_t{gain} + 96 - (gain >> 9) - (gain >> 10)); }

}  // namespace

// work_ has room for the history plus the longest accepted block, maxInput + lookahead samples.
DRC::DRC(int sampleRate, int maxInput)
    : lookahead_(sampleRate > 24000 ? 200 : 100),
      previewLength_(sampleRate > 24000 ? 10 : 5),
      history_(lookahead_, 0),
      work_(size_t(std::max(maxInput, 0)) + 2 * lookahead_, 0),
      preview_(previewLength_, 0),
      dropFirst_(lookahead_) {}

// The ceiling is what a full-scale envelope settles at, plus 10 percent. Ratio 2 at -20 dB gives
// power 0.5, threshold 3276.8 and ceiling 11398.
void DRC::setCurve(double ratio, double thresholdDb) {
    power_ = 1.0 - 1.0 / ratio;
    threshold_ = std::pow(10.0, thresholdDb / 20.0) * kUnity;
    ceiling_ = static_cast<int>(std::pow(threshold_ / kUnity, power_) * 1.1 * kUnity);
}

// From 0, a magnitude of 1600 lifts the level by 400 + 100 to 500. Because the divisions truncate,
// a level below 128 no longer falls in silence.
void DRC::follow(uint32_t& level, uint32_t magnitude) {
    const int64_t l = level;
    const int64_t m = magnitude;
    if (l < m) level = uint32_t(l + m / 4 + m / 16 - l / 4 - l / 16);
    else level = uint32_t(l + m / 128 + m / 256 - l / 128 - l / 256);
}

void DRC::stepLimiter() {
    // A peak of twice the ceiling asks for 16384, half of unity.
    const uint32_t target =
        peak_ > uint32_t(ceiling_) ? uint32_t(int64_t{ceiling_} * kUnity / peak_) : uint32_t(kUnity);
    if (target < limGain_) limGain_ = uint32_t(int64_t{limGain_} + target / 32 - limGain_ / 32);
    else limGain_ = recover(limGain_);
}

void DRC::limitAt(int at, int sample) {
    follow(peak_, uint32_t(std::abs(sample)));
    stepLimiter();
    work_[at] = scale(work_[at], limGain_);
}

int DRC::process(int16_t* buffer, int n) {
    const int look = lookahead_;
    const int preview = previewLength_;
    if (buffer == nullptr || n <= 0 || size_t(n) + look > work_.size()) return 0;
    std::copy_n(history_.begin(), look, work_.begin());
    std::copy_n(buffer, n, work_.begin() + look);

    bool over = false;
    for (int i = 0; i < n; ++i) {
        follow(envelope_, uint32_t(std::abs(int{buffer[i]})));
        if (threshold_ < envelope_) {
            // An envelope at four times the threshold with power 0.5 gives x = 0.5; from unity the
            // first step is then 32768 + 512 - 1024 = 32256.
            const double x = std::pow(threshold_ / envelope_, power_);
            compGain_ = uint32_t(int64_t{compGain_} + static_cast<int>(x * kUnity) / 32 - compGain_ / 32);
        } else {
            // The step is 96 - 32 - 16 = 48 at a gain of 16384 and 96 - 64 - 32 = 0 at unity.
            compGain_ = recover(compGain_);
        }
        work_[i] = scale(work_[i], compGain_);
        if (work_[i] > ceiling_ || work_[i] < -ceiling_) over = true;
    }

    if (over && n >= preview) {
        // A limiter that was idle measures the first preview samples and jumps to its gain. One
        // already running was fed them at the end of the previous block.
        if (!limiting_) {
            for (int i = 0; i < preview; ++i) follow(peak_, uint32_t(std::abs(int{work_[i]})));
            limGain_ = peak_ > uint32_t(ceiling_) ? uint32_t(int64_t{ceiling_} * kUnity / peak_) : uint32_t(kUnity);
        }
        for (int i = preview; i < n; ++i) limitAt(i - preview, work_[i]);
        // The samples that follow, still uncompressed, at the present gain.
        for (int i = 0; i < preview; ++i) preview_[i] = scale(work_[n + i], compGain_);
        // The scaled copies stand in for the next samples, because work_ itself must stay
        // uncompressed there to be saved as history.
        for (int i = 0; i < preview; ++i) limitAt(n + i - preview, preview_[i]);
        limiting_ = true;
    } else {
        limiting_ = false;
    }

    std::copy_n(work_.begin() + n, look, history_.begin());
    // A first block of 1024 with a look-ahead of 200 yields 824. The drop is not carried over, so
    // the first block should be longer than the look-ahead.
    const int produced = std::max(n - dropFirst_, 0);
    std::copy_n(work_.begin() + (n - produced), produced, buffer);
    dropFirst_ = 0;
    return produced;
}

}  // namespace PlimoPlayer
