/*
 * Resamples a segment one block at a time. A caller loads ratios, which also sets the next index,
 * and each processBlock call takes one ratio, updates the running length error and may replace a
 * unit ratio to reduce that error. Loading new ratios keeps the drift, which only reset clears.
 */
#include "engine/effects/dsp/BlockTransposer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace PlimoPlayer {

namespace {

// A quarter of a semitone up and down.
const float kSqueeze = static_cast<float>(std::pow(2.0, 0.025));
const float kStretch = static_cast<float>(std::pow(2.0, -0.025));

}  // namespace

BlockTransposer::BlockTransposer(int sampleRate, int blocksFactor, int blockLength)
    : sampleRate_(sampleRate),
      blocksFactor_(blocksFactor),
      blockLength_(blockLength),
      ratios_(kRatioStep, 1.0f),
      lastOut_(blockLength) {}

void BlockTransposer::resize(int n) {
    if (n > static_cast<int>(ratios_.size())) {
        // Rounds up to a whole step: 1025 ratios get 2048 places.
        ratios_.resize((n + kRatioStep - 1) / kRatioStep * kRatioStep, 1.0f);
    }
    size_ = std::max(n, 0);
}

void BlockTransposer::setAllOne(int n, int startIndex) {
    resize(n);
    std::fill_n(ratios_.begin(), size_, 1.0f);
    index_ = startIndex;
}

void BlockTransposer::setRatios(const float* ratios, int n) {
    resize(n);
    if (size_ > 0) std::copy_n(ratios, size_, ratios_.begin());
    index_ = 0;
}

void BlockTransposer::reset() {
    resampler_.reset();
    index_ = 0;
    size_ = 0;
    lastOut_ = blockLength_;
    drift_ = 0;
}

int BlockTransposer::processBlock(const int16_t* in, int16_t* out) {
    float ratio = index_ >= 0 && index_ < size_ ? ratios_[index_] : 1.0f;
    ++index_;
    // The length error of the previous block is added here, one call late; with 400-sample blocks,
    // 410 written adds 10, and correction becomes possible once the sum passes 100 either way.
    drift_ += lastOut_ - blockLength_;
    if (std::fabs(ratio - 1.0f) < 1e-6f && std::abs(drift_) > blockLength_ / 4) {
        ratio = drift_ > 0 ? kSqueeze : kStretch;
    }
    // The last block of a segment plays as it is.
    if (index_ >= size_) ratio = 1.0f;
    resampler_.setRate(ratio);
    lastOut_ = resampler_.transpose(in, blockLength_, out, maxOutput(blockLength_));
    return lastOut_;
}

}  // namespace PlimoPlayer
