/*
 * Filters each input sample into a side buffer, then keeps one result in every two or four. The
 * constructor expands half a tap set into Q13 integers. `process` joins the saved history to the
 * start of the block for the first results, filters the rest straight from the block, and writes
 * the kept ones back over it.
 */
#include "engine/effects/dsp/FirDecimator.h"

#include <algorithm>

namespace PlimoPlayer {

namespace {

// First half of each symmetric set, the middle tap last.
constexpr std::array<double, 7> kByFour = {-0.044461639830364, -0.0475355108479933, -0.0112410402381895,
                                           0.0636995996503973, 0.156170021615383,   0.232470839218264,
                                           0.261999966296555};
constexpr std::array<double, 4> kByTwo = {-0.0974311888868657, -0.00287656811851628, 0.315373581597609,
                                          0.502994511332837};

template <std::size_t Half>
int mirror(const std::array<double, Half>& half, std::array<int32_t, FirDecimator::kMaxTaps>& taps) {
    const int order = 2 * static_cast<int>(Half) - 2;
    for (int m = 0; m <= order; ++m) {
        const int k = m < static_cast<int>(Half) ? m : order - m;
        // The cast drops the fraction: 0.502994511332837 * 8192 = 4120.53 becomes 4120.
        taps[m] = static_cast<int32_t>(half[k] * 8192.0);
    }
    return order;
}

// The taps' absolute sum is 1.37 times full scale: a loud input would wrap
// a 16-bit sum, so the sum is kept in 32 bits and saturated once.
int16_t filteredSample(const std::array<int32_t, FirDecimator::kMaxTaps>& taps, int order, const int16_t* oldest) {
    int32_t sum = 0;
    // Each product is shifted before it is added, so every term rounds down separately; shifting
    // the sum instead would change output bits.
    for (int m = 0; m <= order; ++m) sum += (taps[m] * oldest[m]) >> 13;
    return static_cast<int16_t>(std::clamp<int32_t>(sum, INT16_MIN, INT16_MAX));
}

}  // namespace

FirDecimator::FirDecimator(int factor, int capacity)
    : factor_(factor == 4 ? 4 : 2), shift_(factor == 4 ? 2 : 1), capacity_(std::max(capacity, 0)) {
    order_ = factor == 4 ? mirror(kByFour, coefficients_) : mirror(kByTwo, coefficients_);
    history_.assign(order_, 0);
    filtered_.assign(capacity_, 0);
}

int FirDecimator::process(int16_t* samples, int n) {
    if (filtered_.empty() || n < 0 || n > capacity_ || (n > 0 && samples == nullptr)) return -1;
    // The first outputs reach back into the previous call's inputs.
    const int early = std::min(order_, n);
    std::array<int16_t, 2 * kMaxTaps> joined{};
    std::copy(history_.begin(), history_.end(), joined.begin());
    std::copy(samples, samples + early, joined.begin() + order_);
    for (int j = 0; j < early; ++j) filtered_[j] = filteredSample(coefficients_, order_, joined.data() + j);
    for (int i = 0; i + order_ < n; ++i) filtered_[i + order_] = filteredSample(coefficients_, order_, samples + i);

    // The history must be saved before the outputs overwrite the front of `samples`. A block
    // shorter than the order keeps part of the old history, so it is taken from `joined`.
    if (n >= order_) {
        std::copy(samples + n - order_, samples + n, history_.begin());
    } else {
        std::copy(joined.begin() + n, joined.begin() + n + order_, history_.begin());
    }

    // `phase_` counts the inputs since the last kept one, 0 to factor - 1. By 4 with phase 2 and n
    // = 6, two outputs come from filtered_[1] and filtered_[5], and the phase returns to 0.
    const int out = (n + phase_) / factor_;
    for (int j = 0; j < out; ++j) samples[j] = filtered_[((j + 1) << shift_) - phase_ - 1];
    phase_ += n - (out << shift_);
    return out;
}

}  // namespace PlimoPlayer
