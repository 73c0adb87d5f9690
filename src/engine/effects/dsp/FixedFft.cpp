/*
 * Computes integer FFTs in place from tables built once in the constructor. `forward` runs
 * split-radix stages of shrinking span, then two-point butterflies, then a bit-reversal
 * reordering; `inverse` wraps it in conjugations and a scaling shift. The pair methods pack two
 * real signals into the real and imaginary parts of `work_`, so one complex transform serves both.
 */
#include "engine/effects/dsp/FixedFft.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace PlimoPlayer {

namespace {

constexpr double kQ30 = 1073741824.0;
// Added before the shift by 30, this turns 1.5 into 2 and -1.5 into -1: ties go up.
constexpr int64_t kHalfQ30 = int64_t{1} << 29;

// The sums are formed in 64 bits so that no input can overflow a signed
// int; 16-bit signals up to 2048 points never come near 32 bits. Products
// round to nearest: a truncating shift biases every twiddled value by
// about -1/2, and the later stages gather that bias into single bins,
// growing with n (some 500 units at 2048 points instead of under 40).
int32_t twiddled(int64_t value, int32_t factor) { return static_cast<int32_t>((value * factor + kHalfQ30) >> 30); }

void conjugate(FixedComplex* x, int n) {
    // Negating in 64 bits keeps INT32_MIN from overflowing.
    for (int i = 0; i < n; ++i) x[i].im = static_cast<int32_t>(-int64_t{x[i].im});
}

}  // namespace

FixedFft::FixedFft(int n) : size_(n) {
    if (n < 2 || !std::has_single_bit(static_cast<unsigned>(n))) {
        throw std::invalid_argument("FixedFft size must be a power of two of at least 2");
    }
    cos_.resize(n);
    sin_.resize(n);
    rev_.resize(n);
    work_.resize(n);
    // `forward` also reads the tables at 3t, which reaches nearly 3n/4, so half a turn would be
    // too short.
    for (int i = 0; i < n; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / n;
        cos_[i] = static_cast<int32_t>(std::cos(angle) * kQ30);
        sin_[i] = static_cast<int32_t>(std::sin(angle) * kQ30);
    }
    // Counts in bit-reversed order by adding at the top bit and carrying downward: for n = 8 the
    // entries are 0, 4, 2, 6, 1, 5, 3, 7.
    int j = 0;
    for (int i = 1; i < n; ++i) {
        int b = n / 2;
        while (b <= j) {
            j -= b;
            b /= 2;
        }
        j += b;
        rev_[i] = j;
    }
}

void FixedFft::forward(FixedComplex* x) const {
    const int n = size_;
    const int stages = std::countr_zero(static_cast<unsigned>(n));
    int span = 2 * n;
    // Each step leaves a half-length transform for the even bins in the first half of its block
    // and two quarter-length ones for the odd bins in the last two quarters. With n = 2 no stage
    // runs.
    for (int stage = 1; stage < stages; ++stage) {
        span /= 2;
        const int quarter = span / 4;
        const int step = n / span;
        for (int j = 0; j < quarter; ++j) {
            const int t = j * step;
            const int32_t cc1 = cos_[t];
            const int32_t ss1 = sin_[t];
            const int32_t cc3 = cos_[3 * t];
            const int32_t ss3 = sin_[3 * t];
            int start = j;
            int stride = 2 * span;
            do {
                for (int i1 = start; i1 < n - 1; i1 += stride) {
                    FixedComplex& a = x[i1];
                    FixedComplex& b = x[i1 + quarter];
                    FixedComplex& c = x[i1 + 2 * quarter];
                    FixedComplex& d = x[i1 + 3 * quarter];
                    const int64_t r1 = int64_t{a.re} - c.re;
                    const int64_t r2 = int64_t{b.re} - d.re;
                    const int64_t s1 = int64_t{a.im} - c.im;
                    const int64_t s2 = int64_t{b.im} - d.im;
                    a.re = static_cast<int32_t>(int64_t{a.re} + c.re);
                    b.re = static_cast<int32_t>(int64_t{b.re} + d.re);
                    a.im = static_cast<int32_t>(int64_t{a.im} + c.im);
                    b.im = static_cast<int32_t>(int64_t{b.im} + d.im);
                    c.re = twiddled(r1 + s2, cc1) - twiddled(r2 - s1, ss1);
                    c.im = twiddled(s1 - r2, cc1) - twiddled(r1 + s2, ss1);
                    d.re = twiddled(r1 - s2, cc3) + twiddled(r2 + s1, ss3);
                    d.im = twiddled(r2 + s1, cc3) - twiddled(r1 - s2, ss3);
                }
                // Blocks already split into quarters skip this span, so the starts are irregular:
                // for n = 16 and span 4, the first pass takes 0 and 8, the next takes 12, and 4 is
                // left out.
                start = 2 * stride - span + j;
                stride *= 4;
            } while (start < n - 1);
        }
    }
    // The remaining two-point blocks are just as irregular: for n = 16 they start at 0, 4, 8 and
    // 12, then at 6.
    int start = 0;
    int stride = 4;
    do {
        for (int c = start; c < n; c += stride) {
            const FixedComplex p = x[c];
            const FixedComplex q = x[c + 1];
            x[c] = {static_cast<int32_t>(int64_t{p.re} + q.re), static_cast<int32_t>(int64_t{p.im} + q.im)};
            x[c + 1] = {static_cast<int32_t>(int64_t{p.re} - q.re), static_cast<int32_t>(int64_t{p.im} - q.im)};
        }
        start = 2 * stride - 2;
        stride *= 4;
    } while (start < n - 1);
    for (int j = 0; j < n - 1; ++j) {
        // The comparison swaps each pair once instead of twice; the last index maps to itself, so
        // the loop may stop before it.
        if (j < rev_[j]) std::swap(x[j], x[rev_[j]]);
    }
}

void FixedFft::inverse(FixedComplex* x) const {
    const int n = size_;
    conjugate(x, n);
    forward(x);
    conjugate(x, n);
    const int shift = (n >= 4 && n <= 2048) ? std::countr_zero(static_cast<unsigned>(n)) : 1;
    for (int i = 0; i < n; ++i) {
        x[i].re >>= shift;
        x[i].im >>= shift;
    }
}

void FixedFft::forwardPair(FixedComplex* a, FixedComplex* b) {
    const int n = size_;
    for (int i = 0; i < n; ++i) work_[i] = {a[i].re, b[i].re};
    forward(work_.data());
    const FixedComplex* z = work_.data();
    const int h = n / 2;
    // Bins 0 and n/2 are their own mirror bins, so their parts are already the two real results.
    a[0] = {z[0].re, 0};
    b[0] = {z[0].im, 0};
    a[h] = {z[h].re, 0};
    b[h] = {z[h].im, 0};
    for (int i = 1; i < h; ++i) {
        // Conjugate symmetry of real signals separates the spectra: p = (10, 4) and q = (2, 8)
        // give a[i] = (6, -2) and b[i] = (6, -4).
        const FixedComplex p = z[i];
        const FixedComplex q = z[n - i];
        a[i] = {static_cast<int32_t>((int64_t{p.re} + q.re) >> 1), static_cast<int32_t>((int64_t{p.im} - q.im) >> 1)};
        b[i] = {static_cast<int32_t>((int64_t{p.im} + q.im) >> 1), static_cast<int32_t>((int64_t{q.re} - p.re) >> 1)};
        a[n - i] = {a[i].re, -a[i].im};
        b[n - i] = {b[i].re, -b[i].im};
    }
}

void FixedFft::inversePair(FixedComplex* a, FixedComplex* b) {
    const int n = size_;
    // Packs a + jb. The signals come apart again only if both spectra are conjugate-symmetric, so
    // a change to bin i needs its match in bin n - i.
    for (int i = 0; i < n; ++i) {
        work_[i] = {static_cast<int32_t>(int64_t{a[i].re} - b[i].im), static_cast<int32_t>(int64_t{a[i].im} + b[i].re)};
    }
    inverse(work_.data());
    for (int i = 0; i < n; ++i) {
        a[i].re = work_[i].re;
        b[i].re = work_[i].im;
    }
}

}  // namespace PlimoPlayer
