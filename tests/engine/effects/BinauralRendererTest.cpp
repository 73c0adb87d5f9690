// The binaural renderer: its fast convolution against direct convolution,
// the direction choice, the built-in head responses, and what the two ears
// hear from a source on either side.
#include "engine/effects/dsp/FFTFilter.h"
#include "engine/effects/dsp/HRTF3DImpl.h"
#include "engine/effects/dsp/HrirSet.h"
#include "engine/effects/dsp/KrAIT3DRender.h"

#include "Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace PlimoPlayer {
namespace {

using test::Pcm;

constexpr int kBinauralBlock = 128;

std::vector<float> randomFloats(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> out(count);
    for (float& x : out) x = distribution(generator);
    return out;
}

std::vector<double> directConvolution(const std::vector<float>& signal, const std::vector<float>& response) {
    std::vector<double> out(signal.size(), 0.0);
    for (size_t n = 0; n < signal.size(); ++n) {
        for (size_t k = 0; k < response.size() && k <= n; ++k) out[n] += double(signal[n - k]) * response[k];
    }
    return out;
}

TEST(FFTFilter, BlockConvolutionEqualsDirectConvolution) {
    for (const int n : {4, 128}) {
        // The longest response one partition takes: N + 1 taps.
        const std::vector<float> response = randomFloats(size_t(n) + 1, 1);
        std::vector<float> scaled = response;
        for (float& x : scaled) x /= float(n);
        const std::vector<float> signal = randomFloats(size_t(n) * 12, 2);
        const std::vector<double> expected = directConvolution(signal, scaled);

        FFTFilter filter(n);
        filter.SetKernel(scaled);
        std::vector<float> block;
        double worst = 0.0;
        for (size_t at = 0; at < signal.size(); at += size_t(n)) {
            filter.Feed(std::span<const float>(signal).subspan(at, size_t(n)));
            filter.Output(block);
            ASSERT_EQ(block.size(), size_t(n));
            for (size_t i = 0; i < size_t(n); ++i) worst = std::max(worst, std::fabs(block[i] - expected[at + i]));
        }
        EXPECT_LT(worst, 1e-5) << "N = " << n;
    }
}

TEST(FFTFilter, SpectrumOperationsComposeAsConvolution) {
    constexpr int n = 16;
    FFTFilter filter(n);
    const std::vector<float> a = randomFloats(8, 3);
    const std::vector<float> b = randomFloats(8, 4);
    // Round trip: the inverse of the spectrum is the zero-padded signal.
    const std::vector<float> back = filter.InverseSpectrum(filter.Spectrum(a));
    ASSERT_EQ(back.size(), size_t(2 * n));
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], i < a.size() ? a[i] : 0.0f, 1e-6) << i;

    // a * b through ConvolveKernel, and again through MultiplyKernelSpectrum.
    std::vector<double> ab = directConvolution(std::vector<float>(a.begin(), a.end()), b);
    ab.resize(15);
    for (size_t i = 8; i < 15; ++i) {
        for (size_t k = i - 7; k < 8; ++k) ab[i] += double(a[i - k]) * b[k];
    }
    std::vector<float> impulse(n, 0.0f);
    impulse[0] = 1.0f;
    for (const bool viaSpectrum : {false, true}) {
        FFTFilter combined(n);
        combined.SetKernel(a);
        if (viaSpectrum) {
            combined.MultiplyKernelSpectrum(combined.Spectrum(b));
        } else {
            combined.ConvolveKernel(b);
        }
        std::vector<float> out;
        combined.Feed(impulse);
        combined.Output(out);
        for (size_t i = 0; i < 15; ++i) EXPECT_NEAR(out[i], ab[i], 1e-5) << i << (viaSpectrum ? " spectrum" : "");
        // The kernel can also be set from a spectrum.
        combined.SetKernelSpectrum(combined.Spectrum(b));
        combined.Feed(impulse);
        combined.Output(out);
        for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(out[i], b[i], 1e-6) << i;
    }
}

TEST(HRTF3DImpl, SelectChoosesByAzimuthAloneAndMirrorsTheLeft) {
    struct Step {
        float elevation, azimuth;
        bool changed;
        int index;
        bool mirrored;
    };
    // One run of calls on one object: each step depends on the one before.
    const Step steps[] = {
        {0, 0, false, 0, false},                                // the constructor chose azimuth 0
        {-30, 0, false, 0, false},                              // an exact repeat of the table angles
        {0, 30, true, 5, false},                                // 30 is index 5
        {0, -30, false, 5, false},                              // the same index on the other side keeps the right
        {0, -36, true, 6, true},                                // -36: index 6, mirrored
        {0, 3, true, 1, false},                                 // 3 ties 0 and 6: the later index wins
        {0, 3.9f, false, 1, false},                             // truncated to 3
        {0, 185, true, 32, true},                               // wraps to -175: index 32 (175), mirrored
        {0, -175, false, 32, true},                             // the same
        {0, 540, true, 33, false},                              // wraps to 180
        {0, 90, true, 15, false},   {0, 92, false, 15, false},  // 90 is 2 away, 95 is 3
        {0, 93, true, 16, false},                               // 95 is nearer now
        {0, NAN, false, 16, false},                             // not a direction: kept
    };
    HRTF3DImpl hrtf(44100, kBinauralBlock);
    for (const Step& s : steps) {
        EXPECT_EQ(hrtf.Select(s.elevation, s.azimuth), s.changed) << s.azimuth;
        EXPECT_EQ(hrtf.current(), s.index) << s.azimuth;
        EXPECT_EQ(hrtf.mirrored(), s.mirrored) << s.azimuth;
    }
}

TEST(HRTF3DImpl, MirroredDirectionsExchangeTheEars) {
    HRTF3DImpl hrtf(44100, kBinauralBlock);
    ASSERT_TRUE(hrtf.Select(0, 84));
    const std::vector<float> left = hrtf.LeftSpectrum();
    const std::vector<float> right = hrtf.RightSpectrum();
    ASSERT_EQ(left.size(), size_t(2 * kBinauralBlock + 2));
    EXPECT_NE(left, right);
    // By way of another direction: the same one on the other side would
    // count as no change.
    ASSERT_TRUE(hrtf.Select(0, 90));
    ASSERT_TRUE(hrtf.Select(0, -84));
    EXPECT_EQ(hrtf.LeftSpectrum(), right);
    EXPECT_EQ(hrtf.RightSpectrum(), left);
}

TEST(HrirSet, MedianRowsAreSymmetricAndTheSideRowLeadsOnTheRight) {
    const auto ear = [](int index, int which) {
        const int16_t* begin = kHrirSet.data + size_t(index) * 2 * kHrirTaps + size_t(which) * kHrirTaps;
        return std::vector<int>(begin, begin + kHrirTaps);
    };
    const auto peakAt = [](const std::vector<int>& h) {
        return int(std::max_element(h.begin(), h.end(), [](int a, int b) { return std::abs(a) < std::abs(b); }) -
                   h.begin());
    };
    const auto energy = [](const std::vector<int>& h) {
        double sum = 0.0;
        for (const int x : h) sum += double(x) * x;
        return sum;
    };
    ASSERT_EQ(kHrirSet.directionCount, 34);
    EXPECT_EQ(kHrirSet.directions[15][0], 0);
    EXPECT_EQ(kHrirSet.directions[15][1], 90);
    EXPECT_EQ(ear(0, 0), ear(0, 1));
    EXPECT_EQ(ear(33, 0), ear(33, 1));
    EXPECT_EQ(std::abs(ear(0, 0)[size_t(peakAt(ear(0, 0)))]), 13776);
    EXPECT_LT(peakAt(ear(15, 1)) + 10, peakAt(ear(15, 0)));
    EXPECT_GT(energy(ear(15, 1)), 4.0 * energy(ear(15, 0)));
}

TEST(KrAIT3DRender, InitTakesOnly44100AndPowerOfTwoBlocksTheResponsesFit) {
    struct Case {
        int rate, block;
        bool accepted;
    };
    const Case cases[] = {{44100, 128, true}, {44100, 256, true},  {48000, 128, false}, {44100, 0, false},
                          {44100, 1, false},  {44100, 100, false}, {44100, 64, false},  {44100, -128, false}};
    for (const Case c : cases) {
        KrAIT3DRenderHandle render = makeKrAIT3DRender();
        ASSERT_NE(render, nullptr);
        Pcm block(size_t(std::max(c.block, 2)) * 2, 100);
        EXPECT_FALSE(render->Process(block.data(), block.data()));
        EXPECT_EQ(render->Init(c.rate, c.block), c.accepted) << c.rate << " " << c.block;
        EXPECT_EQ(render->Process(block.data(), block.data()), c.accepted) << c.rate << " " << c.block;
    }
}

// Runs a whole signal through in blocks; frames past the last whole block
// are dropped.
Pcm renderAll(IKrAIT3DRender& render, const Pcm& input) {
    Pcm out(input.size());
    for (size_t at = 0; at + 2 * kBinauralBlock <= input.size(); at += 2 * kBinauralBlock) {
        EXPECT_TRUE(render.Process(input.data() + at, out.data() + at));
    }
    return out;
}

TEST(KrAIT3DRender, SilenceStaysSilent) {
    KrAIT3DRenderHandle render = makeKrAIT3DRender();
    ASSERT_TRUE(render->Init(44100, kBinauralBlock));
    const Pcm out = renderAll(*render, Pcm(size_t(kBinauralBlock) * 2 * 20, 0));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

TEST(KrAIT3DRender, ImpulseAhead255FramesLateIsTheFrontResponseOnBothEars) {
    KrAIT3DRenderHandle render = makeKrAIT3DRender();
    // Straight ahead at 1.4 (gain 1); the right channel is silent and far.
    render->SetSourcePositions(0, 0, 1.4f, 0, 90, 20.0f);
    ASSERT_TRUE(render->Init(44100, kBinauralBlock));
    Pcm input(size_t(kBinauralBlock) * 2 * 4, 0);
    input[0] = 32767;
    const Pcm out = renderAll(*render, input);
    const double in = 32767.0 / 32768.0;
    for (int earIndex = 0; earIndex < 2; ++earIndex) {
        // The response, scaled by the input and by a limiter gain that rests
        // just under 1; every output sample is then truncated.
        double sumXy = 0.0, sumXx = 0.0;
        for (int t = 0; t < kHrirTaps; ++t) {
            const double x = kHrirSet.data[t] / 32767.0 * in * 32767.0;
            sumXy += x * out[size_t(2 * (255 + t) + earIndex)];
            sumXx += x * x;
        }
        const double gain = sumXy / sumXx;
        EXPECT_GT(gain, 0.995) << earIndex;
        EXPECT_LE(gain, 1.0) << earIndex;
        for (int t = 0; t < kHrirTaps; ++t) {
            const double expected = kHrirSet.data[t] / 32767.0 * in * gain * 32767.0;
            EXPECT_NEAR(out[size_t(2 * (255 + t) + earIndex)], expected, 1.5) << "ear " << earIndex << " tap " << t;
        }
        for (int f = 0; f < 255; ++f) ASSERT_EQ(out[size_t(2 * f + earIndex)], 0) << f;
    }
}

double earRms(const Pcm& pcm, int ear) { return test::rms(pcm, 2, ear, 1024); }

/// The lag, in frames, by which the right ear trails the left: the peak of
/// their cross-correlation.
int rightLag(const Pcm& pcm) {
    int best = 0;
    double bestValue = -1e300;
    for (int lag = -40; lag <= 40; ++lag) {
        double sum = 0.0;
        for (size_t f = 1024; f + 40 < pcm.size() / 2; ++f)
            sum += double(pcm[2 * f]) * pcm[2 * size_t(int(f) + lag) + 1];
        if (sum > bestValue) {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

TEST(KrAIT3DRender, TheEarOnTheSourcesSideIsLouderAndLeads) {
    Pcm input = test::noise(2, 44100, 8000, 31);
    test::silence(input, 2, 1);
    for (const float azimuth : {-90.0f, 90.0f}) {
        KrAIT3DRenderHandle render = makeKrAIT3DRender();
        render->SetSourcePositions(0, azimuth, 1.4f, 0, 0, 1.4f);
        ASSERT_TRUE(render->Init(44100, kBinauralBlock));
        const Pcm out = renderAll(*render, input);
        const double nearDb = 20.0 * std::log10(earRms(out, azimuth < 0 ? 0 : 1));
        const double farDb = 20.0 * std::log10(earRms(out, azimuth < 0 ? 1 : 0));
        EXPECT_GT(nearDb - farDb, 6.0) << azimuth;
        const int lag = rightLag(out);
        // Right ear trails (positive lag) when the source is on the left.
        if (azimuth < 0) {
            EXPECT_GT(lag, 5) << azimuth;
        } else {
            EXPECT_LT(lag, -5) << azimuth;
        }
    }
}

TEST(KrAIT3DRender, ADirectionChangeMidStreamLeavesNoStep) {
    Pcm input = test::sine(44100, 2, 44100 / 2, 300.0, 12000.0);
    test::silence(input, 2, 1);
    KrAIT3DRenderHandle render = makeKrAIT3DRender();
    render->SetSourcePositions(0, 30, 1.4f, 0, 0, 1.4f);
    ASSERT_TRUE(render->Init(44100, kBinauralBlock));
    Pcm out(input.size());
    const size_t blockSamples = 2 * kBinauralBlock;
    const size_t changeBlock = 60;
    for (size_t b = 0; (b + 1) * blockSamples <= input.size(); ++b) {
        if (b == changeBlock) render->SetSourcePositions(0, -60, 1.4f, 0, 0, 1.4f);
        ASSERT_TRUE(render->Process(input.data() + b * blockSamples, out.data() + b * blockSamples));
    }
    const auto largestJump = [&](size_t firstFrame, size_t lastFrame) {
        int jump = 0;
        for (size_t f = firstFrame; f < lastFrame; ++f) {
            for (size_t c = 0; c < 2; ++c) jump = std::max(jump, std::abs(out[2 * (f + 1) + c] - out[2 * f + c]));
        }
        return jump;
    };
    // The output of the change block leaves the limiters 255 frames later.
    const size_t changeFrame = changeBlock * kBinauralBlock + 255;
    const int steady = std::max(largestJump(4 * kBinauralBlock, changeFrame - kBinauralBlock),
                                largestJump(changeFrame + 3 * kBinauralBlock, out.size() / 2 - kBinauralBlock - 1));
    const int around = largestJump(changeFrame - kBinauralBlock, changeFrame + 3 * kBinauralBlock);
    // A cross-fade of two smooth signals may add a sliver; a step would add
    // thousands.
    EXPECT_LE(around, steady * 11 / 10) << "steady " << steady;
}

}  // namespace
}  // namespace PlimoPlayer
