#pragma once

#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// One complex value of the integer transform.
struct FixedComplex {
    int32_t re = 0;
    int32_t im = 0;
};

/// An integer complex FFT for power-of-two sizes with Q30 twiddles:
/// split-radix decimation in frequency, in place. The forward transform is
/// unscaled; the inverse divides by n for n = 4 ... 2048 and by 2 for any
/// other size. Twiddle products round to nearest; the inverse's final
/// shift truncates, biasing its results toward minus infinity.
/// Thread contract: `forward` and `inverse` are const and may run
/// concurrently; the pair transforms use the shared work buffer.
class FixedFft {
public:
    /// Throws std::invalid_argument unless n is a power of two of at least 2.
    explicit FixedFft(int n);

    int size() const { return size_; }

    void forward(FixedComplex* x) const;
    void inverse(FixedComplex* x) const;
    /// Reads only the real parts of `a` and `b` (n values each) and leaves
    /// there the spectra of those two real signals.
    void forwardPair(FixedComplex* a, FixedComplex* b);
    /// Rebuilds the two real signals of spectra `a` and `b` into their real
    /// parts; the imaginary parts are left as they were.
    void inversePair(FixedComplex* a, FixedComplex* b);

private:
    std::vector<int32_t> cos_;
    std::vector<int32_t> sin_;
    std::vector<int32_t> rev_;
    int size_ = 0;
    std::vector<FixedComplex> work_;
};

}  // namespace PlimoPlayer
