/*
 * Compares the integer FixedFft with kissfft's float transforms on random 16-bit input, then
 * checks the inverse by round trips and by spectra whose result is known in closed form.
 * Transforms overwrite their argument, so the input is kept aside for the reference. The pair
 * calls handle two real signals at once, and their expected spectra come from kissReal, one signal
 * at a time.
 */
#include "engine/effects/dsp/FixedFft.h"

#include <gtest/gtest.h>
#include <kissfft/kiss_fft.h>
#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

namespace PlimoPlayer {
namespace {

// Covers the full 16-bit range in both parts; the fixed seed makes a failure repeatable.
std::vector<FixedComplex> randomComplex16(int n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<FixedComplex> x(n);
    for (auto& value : x) value = {sample(generator), sample(generator)};
    return x;
}

// The float transform of the outside library is the reference.
std::vector<std::complex<double>> kissForward(const std::vector<FixedComplex>& x) {
    const int n = static_cast<int>(x.size());
    // The 0 selects the forward direction. kissfft allocates the configuration itself here, so it
    // has to be freed after use.
    kiss_fft_cfg cfg = kiss_fft_alloc(n, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> in(n);
    std::vector<kiss_fft_cpx> out(n);
    for (int i = 0; i < n; ++i) in[i] = {static_cast<float>(x[i].re), static_cast<float>(x[i].im)};
    kiss_fft(cfg, in.data(), out.data());
    kiss_fft_free(cfg);
    std::vector<std::complex<double>> result(n);
    for (int i = 0; i < n; ++i) result[i] = {out[i].r, out[i].i};
    return result;
}

std::vector<std::complex<double>> kissReal(const std::vector<FixedComplex>& x, bool imaginaryPart) {
    const int n = static_cast<int>(x.size());
    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    std::vector<float> in(n);
    std::vector<kiss_fft_cpx> out(n / 2 + 1);
    for (int i = 0; i < n; ++i) in[i] = static_cast<float>(imaginaryPart ? x[i].im : x[i].re);
    kiss_fftr(cfg, in.data(), out.data());
    kiss_fftr_free(cfg);
    std::vector<std::complex<double>> result(n);
    for (int k = 0; k <= n / 2; ++k) result[k] = {out[k].r, out[k].i};
    // kiss_fftr returns only bins 0 to n / 2. A real signal's upper bins mirror the lower ones as
    // conjugates: for n = 8, bin 5 is the conjugate of bin 3.
    for (int k = n / 2 + 1; k < n; ++k) result[k] = std::conj(result[n - k]);
    return result;
}

void expectAgrees(const std::vector<FixedComplex>& got, const std::vector<std::complex<double>>& want, int n) {
    double largest = 0.0;
    for (const auto& value : want) largest = std::max(largest, std::abs(value));
    // The relative part covers rounding that grows with the spectrum, the constant covers small
    // spectra: a largest magnitude of 100000 allows an error of 12.
    const double bound = 1e-4 * largest + 2.0;
    double worst = 0.0;
    for (int k = 0; k < n; ++k) {
        worst = std::max(worst, std::abs(std::complex<double>(got[k].re, got[k].im) - want[k]));
    }
    EXPECT_LE(worst, bound) << "n " << n << ", largest magnitude " << largest;
}

TEST(FixedFft, ForwardAgreesWithTheFloatReference) {
    for (const int n : {4, 8, 64, 256, 1024, 2048}) {
        const auto input = randomComplex16(n, 97u + n);
        auto x = input;
        FixedFft fft(n);
        fft.forward(x.data());
        expectAgrees(x, kissForward(input), n);
    }
}

TEST(FixedFft, ForwardPairAgreesWithTwoRealTransforms) {
    for (const int n : {4, 8, 64, 256, 1024, 2048}) {
        // One complex input supplies both real signals, the real parts for a and the imaginary
        // parts for b; the flag of kissReal picks the same one again.
        const auto input = randomComplex16(n, 7u * n);
        std::vector<FixedComplex> a(n);
        std::vector<FixedComplex> b(n);
        // Imaginary parts hold garbage the pair transform must not read.
        for (int i = 0; i < n; ++i) {
            a[i] = {input[i].re, 12345};
            b[i] = {input[i].im, -777};
        }
        FixedFft fft(n);
        fft.forwardPair(a.data(), b.data());
        expectAgrees(a, kissReal(input, false), n);
        expectAgrees(b, kissReal(input, true), n);
    }
}

TEST(FixedFft, InverseScalingRoundTripAndPairs) {
    struct Case {
        const char* what;
        int n;
    };
    for (const Case& c : {Case{"round trip", 512}, Case{"round trip, smallest scaled size", 4},
                          Case{"round trip, largest scaled size", 2048}}) {
        const auto input = randomComplex16(c.n, 5u);
        auto x = input;
        FixedFft fft(c.n);
        fft.forward(x.data());
        fft.inverse(x.data());
        for (int i = 0; i < c.n; ++i) {
            ASSERT_LE(std::abs(x[i].re - input[i].re), 2) << c.what << " at " << i;
            ASSERT_LE(std::abs(x[i].im - input[i].im), 2) << c.what << " at " << i;
        }
    }
    // Sizes outside 4 ... 2048 are halved only: a flat spectrum of height
    // h comes back as an impulse of n h / 2 instead of h.
    for (const int n : {2, 4096}) {
        // For n = 2 both scalings give 100, so 4096 is the size that tells them apart: 204800
        // instead of 100.
        constexpr int kHeight = 100;
        std::vector<FixedComplex> x(n, FixedComplex{kHeight, 0});
        FixedFft(n).inverse(x.data());
        EXPECT_NEAR(x[0].re, n * kHeight / 2, 2) << n;
        for (int i = 1; i < n; ++i) ASSERT_LE(std::abs(x[i].re), 2) << n << " at " << i;
    }
    // A real impulse at index 0: a flat spectrum in A, nothing in B, and
    // back again through the inverse pair.
    constexpr int kImpulse = 20000;
    std::vector<FixedComplex> a(512);
    std::vector<FixedComplex> b(512);
    a[0].re = kImpulse;
    FixedFft fft(512);
    fft.forwardPair(a.data(), b.data());
    for (int k = 0; k < 512; ++k) {
        // Each bin of an impulse at index 0 is the impulse itself, so equality is exact here,
        // unlike after the inverse.
        ASSERT_EQ(a[k].re, kImpulse) << k;
        ASSERT_EQ(a[k].im, 0) << k;
        ASSERT_EQ(b[k].re, 0) << k;
        ASSERT_EQ(b[k].im, 0) << k;
    }
    fft.inversePair(a.data(), b.data());
    EXPECT_NEAR(a[0].re, kImpulse, 2);
    for (int i = 1; i < 512; ++i) ASSERT_LE(std::abs(a[i].re) + std::abs(b[i].re), 2) << i;
}

TEST(FixedFft, RefusesSizesThatAreNotPowersOfTwo) {
    // The size 1 is refused as well, although it is a power of two. Braces are needed: FixedFft(n)
    // as a statement would declare a new variable n instead of constructing from the value.
    for (const int n : {0, 1, 3, 6, 1000, -4}) EXPECT_THROW(FixedFft{n}, std::invalid_argument) << n;
}

}  // namespace
}  // namespace PlimoPlayer
