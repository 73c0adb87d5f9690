#include "engine/effects/dsp/InterpolateLinear.h"

#include <algorithm>

namespace PlimoPlayer {

namespace {

int16_t between(int left, int right, int fraction) {
    const int64_t mixed = int64_t{65536 - fraction} * left + int64_t{fraction} * right;
    return static_cast<int16_t>(mixed / 65536);
}

}  // namespace

void InterpolateLinear::reset() {
    // Just short of the first sample, so a unit rate reproduces the input.
    fraction_ = 0xFFFF;
    rate_ = kOne;
    carry_ = 0;
    lastSample_ = 0;
}

void InterpolateLinear::setRate(double ratio) { rate_ = ratio > 0.0 ? static_cast<int>(kOne * ratio + 0.5) : kOne; }

int InterpolateLinear::transpose(const int16_t* in, int n, int16_t* out, int room) {
    if (in == nullptr || n <= 0) return 0;
    // `left` is the index of the sample before the output, -1 for the last
    // sample of the previous block.
    int left = carry_ - 1;
    int count = 0;
    while (left < n - 1 && count < room) {
        const int before = left < 0 ? lastSample_ : in[left];
        out[count++] = between(before, in[left + 1], fraction_);
        fraction_ += rate_;
        left += fraction_ >> 16;
        fraction_ &= 0xFFFF;
    }
    // Outputs refused for want of room are skipped, not owed.
    carry_ = std::max(left - n + 1, 0);
    lastSample_ = in[n - 1];
    return count;
}

}  // namespace PlimoPlayer
