#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// A symmetric Q13 FIR low-pass that decimates 16-bit mono by 4 (13 taps)
/// or by 2 (7 taps, chosen for any factor other than 4). The filter history
/// and the decimation phase carry across calls, so a signal split into any
/// calls decimates to the same samples as in one call.
/// Thread contract: none; its owner serialises the calls.
class FirDecimator {
public:
    static constexpr int kMaxTaps = 13;

    /// `capacity` is the largest count one `process` accepts.
    FirDecimator(int factor, int capacity);

    /// Filters and decimates `n` samples, writing the output back to the
    /// front of `samples`. Returns the output count, or -1 (nothing
    /// changed) without a filter buffer, for a negative count or for more
    /// than `capacity` samples.
    int process(int16_t* samples, int n);

    int factor() const { return factor_; }
    int order() const { return order_; }
    int capacity() const { return capacity_; }
    const std::array<int32_t, kMaxTaps>& coefficients() const { return coefficients_; }

private:
    std::array<int32_t, kMaxTaps> coefficients_{};
    std::vector<int16_t> history_;
    std::vector<int16_t> filtered_;
    int phase_ = 0;
    int factor_ = 2;
    int shift_ = 1;
    int order_ = 0;
    int capacity_ = 0;
};

}  // namespace PlimoPlayer
