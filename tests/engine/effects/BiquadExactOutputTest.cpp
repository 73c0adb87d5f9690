// Pins every second-order section's output to the bit: a change in the
// order of the sums, in a rounding or in how coefficients are stored shows
// up here even where the response tests still pass. The digests of the
// designer cases were taken with glibc's libm (sin, cos, pow, sinh).
#include "engine/effects/dsp/APMultiBiquad.h"
#include "engine/effects/dsp/BiquadX.h"
#include "engine/effects/dsp/DBCVBandPassFilter.h"
#include "engine/effects/dsp/DBCVCSpecialBiquad.h"
#include "engine/effects/dsp/DBCVPeakingFilter.h"
#include "engine/effects/dsp/Q24Biquad.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace PlimoPlayer {
namespace {

/// Full-scale noise from a fixed seed followed by silence, so that both the
/// driven response and the decay (the float sections' flush) are pinned.
/// Made from integers only, so the input itself owes nothing to libm.
template <typename Sample>
std::vector<Sample> noiseThenSilence(std::uint32_t seed, int noise, int silence) {
    // The standard fixes the mt19937 sequence for a seed, so the numbers are the same on every
    // platform. Its distributions carry no such guarantee, so the scaling is done by hand.
    std::mt19937 random(seed);
    std::vector<Sample> samples;
    for (int i = 0; i < noise; ++i) {
        const auto r = static_cast<std::int32_t>(random());
        // The shift by 8 leaves 24 bits with the sign, which a float holds without rounding. The
        // shift by 7 keeps one bit more, for a scale where 1.0 is 1 << 24. The lowest value,
        // -2^31, becomes -1.0 in both.
        if constexpr (std::is_same_v<Sample, float>) {
            samples.push_back(static_cast<float>(r >> 8) * 0x1p-23f);  // [-1, 1), exact
        } else {
            samples.push_back(r >> 7);  // [-1, 1) in Q24
        }
    }
    samples.resize(samples.size() + silence, Sample{});
    return samples;
}

// The warm-ups have seeds of their own, so they never replay the start of the input. The pinned
// digests depend on these seeds and lengths: 3000 samples of noise, then 6000 of silence.
const std::vector<float> kFloatWarmUp = noiseThenSilence<float>(11, 300, 0);
const std::vector<float> kFloatInput = noiseThenSilence<float>(12, 3000, 6000);
const std::vector<std::int32_t> kQ24WarmUp = noiseThenSilence<std::int32_t>(21, 300, 0);
const std::vector<std::int32_t> kQ24Input = noiseThenSilence<std::int32_t>(22, 3000, 6000);

/// FNV-1a over the samples' bit patterns.
template <typename Sample>
std::uint64_t digest(const std::vector<Sample>& samples) {
    // Hashes bits, not values, so 0.0 and -0.0 give different digests though they compare equal.
    // Bytes are taken in memory order, which ties the pinned numbers to the machine's byte order;
    // the product wraps modulo 2^64.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const Sample sample : samples) {
        unsigned char bytes[sizeof(Sample)];
        std::memcpy(bytes, &sample, sizeof(Sample));
        for (const unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3u;
    }
    return hash;
}

/// Warms a fresh filter up with other noise, so that designing is seen to
/// clear the history, then designs it and digests its output for the input.
template <typename Filter, typename Sample, typename Step>
std::uint64_t run(const std::vector<Sample>& warmUp, const std::vector<Sample>& input,
                  const std::function<void(Filter&)>& design, Step step) {
    Filter filter;
    // An empty design, passed as {} by the fresh cases, skips the warm-up too, so the filter is
    // seen just as constructed.
    if (design) {
        for (const Sample x : warmUp) step(filter, x);
        design(filter);
    }
    std::vector<Sample> out;
    out.reserve(input.size());
    for (const Sample x : input) out.push_back(step(filter, x));
    return digest(out);
}

// Callers name Filter explicitly: it cannot be deduced from a lambda through std::function, but
// once it is named the lambda converts.
template <typename Filter>
std::uint64_t runFloat(const std::function<void(Filter&)>& design) {
    return run<Filter>(kFloatWarmUp, kFloatInput, design, [](Filter& f, float x) { return f.Process(x); });
}

// The step comes from the caller because the fixed-point sections name their per-sample method
// differently: process, ProcessSample or Process.
template <typename Filter, typename Step>
std::uint64_t runQ24(const std::function<void(Filter&)>& design, Step step) {
    return run<Filter>(kQ24WarmUp, kQ24Input, design, step);
}

std::uint64_t runQ24Biquad(const std::function<void(Q24Biquad&)>& design) {
    return runQ24<Q24Biquad>(design, [](Q24Biquad& f, std::int32_t x) { return f.process(x); });
}

std::uint64_t runSpecial(const std::function<void(DBCVCSpecialBiquad&)>& design) {
    return runQ24<DBCVCSpecialBiquad>(design, [](DBCVCSpecialBiquad& f, std::int32_t x) { return f.ProcessSample(x); });
}

std::uint64_t runBandPass(const std::function<void(DBCVBandPassFilter&)>& design) {
    return runQ24<DBCVBandPassFilter>(design, [](DBCVBandPassFilter& f, std::int32_t x) { return f.Process(x); });
}

std::uint64_t runPeaking(const std::function<void(DBCVPeakingFilter&)>& design) {
    return runQ24<DBCVPeakingFilter>(design, [](DBCVPeakingFilter& f, std::int32_t x) { return f.Process(x); });
}

// The work sits in a closure, so building the table filters nothing; the digests are computed in
// the test's last loop.
struct Case {
    std::string name;
    std::uint64_t expected;
    std::function<std::uint64_t()> digest;
};

TEST(BiquadExactOutput, EverySectionKeepsItsOutputToTheBit) {
    // Some digests are equal for a reason. Fresh APMultiBiquad and DBCVBandPassFilter share one
    // although their inputs differ, because both put out only zeros; type 9, outside the types 0
    // to 7 pinned below, is just as silent, even after the warm-up. Fresh Q24Biquad and
    // DBCVCSpecialBiquad agree because the same input gives them the same output.
    std::vector<Case> cases = {
        {"APMultiBiquad fresh", 0x21e90d42eeffafa5u, [] { return runFloat<APMultiBiquad>({}); }},
        {"APMultiBiquad type 9", 0x21e90d42eeffafa5u,
         [] { return runFloat<APMultiBiquad>([](APMultiBiquad& f) { f.design(9, false, 6.0, 1000.0, 44100, 0.7); }); }},
        {"APMultiBiquad engine low-pass", 0x37a4185646294df1u,
         [] { return runFloat<APMultiBiquad>([](APMultiBiquad& f) { f.design(0, false, 0.0, 8000.0, 44100, 1.0); }); }},
        {"BiquadX fresh", 0xa81c48a60300c787u, [] { return runFloat<BiquadX>({}); }},
        {"BiquadX raw", 0x3648ae87bb391c2eu,
         [] { return runFloat<BiquadX>([](BiquadX& f) { f.set(1.25, -1.5, 0.6, 0.1, 0.2, 0.1); }); }},
        {"BiquadX level filter", 0x5ff53d47147ec00eu,
         [] { return runFloat<BiquadX>([](BiquadX& f) { f.setBandPass(2200.0, 44100.0, 0.33); }); }},
        {"BiquadX band-pass Q 4", 0x8a693e15c50ba0edu,
         [] { return runFloat<BiquadX>([](BiquadX& f) { f.setBandPass(100.0, 48000.0, 4.0); }); }},
        {"BiquadX low-pass", 0x414efe6235f8808fu,
         [] { return runFloat<BiquadX>([](BiquadX& f) { f.setLowPass(500.0, 48000.0, 0.707); }); }},
        {"BiquadX high shelf", 0xb80cab5cdcef254au,
         [] { return runFloat<BiquadX>([](BiquadX& f) { f.setHighShelf(3000.0, 44100.0, 6.0, 1.0, -3.0); }); }},
        {"Q24Biquad fresh", 0x8778e2732d75d925u, [] { return runQ24Biquad({}); }},
        {"Q24Biquad raw", 0x0b5495b96686bdb3u,
         [] { return runQ24Biquad([](Q24Biquad& f) { f.setCoefficients(1.2f, -1.9f, 0.75f, 0.3f, -0.1f, 0.05f); }); }},
        {"Q24Biquad level filter", 0xc7199479c9ef3781u,
         [] { return runQ24Biquad([](Q24Biquad& f) { f.designBandPass(2200.0f, 44100.0f, 0.33f); }); }},
        {"Q24Biquad band-pass Q 2", 0xcea4d801ff2f2554u,
         [] { return runQ24Biquad([](Q24Biquad& f) { f.designBandPass(100.0f, 48000.0f, 2.0f); }); }},
        {"DBCVCSpecialBiquad fresh", 0x8778e2732d75d925u, [] { return runSpecial({}); }},
        {"DBCVCSpecialBiquad raw", 0xa67bc186096c7e76u,
         [] {
             // These are the six numbers of the Q24Biquad raw case with the two groups of three
             // exchanged. The digests still differ, so the two classes cannot stand in for each
             // other to the bit.
             return runSpecial([](DBCVCSpecialBiquad& f) { f.set(BiquadDesign{0.3, -0.1, 0.05, 1.2, -1.9, 0.75}); });
         }},
        {"DBCVCSpecialBiquad low-frequency section", 0x0df23ee4ad519429u,
         [] { return runSpecial([](DBCVCSpecialBiquad& f) { f.setLowPass(66.0, 96000.0, 0.717); }); }},
        {"DBCVCSpecialBiquad level filter", 0x00dcfd09c6818141u,
         [] { return runSpecial([](DBCVCSpecialBiquad& f) { f.setBandPass(2200.0, 44100.0, 0.33); }); }},
        {"DBCVCSpecialBiquad cleared", 0xfd447431e6e0066eu,
         [] {
             return runSpecial([](DBCVCSpecialBiquad& f) {
                 f.setBandPass(1000.0, 48000.0, 2.0);
                 // Fifty samples of 0.5 in Q24 refill the history after the design, so whatever
                 // clear() left behind would reach the digest. The digest differs from the fresh
                 // one, so clearing is not a return to the constructed state.
                 for (int i = 0; i < 50; ++i) f.ProcessSample(1 << 23);
                 f.clear();
             });
         }},
        {"DBCVBandPassFilter fresh", 0x21e90d42eeffafa5u, [] { return runBandPass({}); }},
        {"DBCVBandPassFilter 44100 type 0", 0x65f76b4481a6ac24u,
         [] { return runBandPass([](DBCVBandPassFilter& f) { f.SetCoeffs(0.001681f, -0.996599f, 1.996537f); }); }},
        {"DBCVBandPassFilter 48000 type 2", 0x3af178fb6e274f57u,
         [] { return runBandPass([](DBCVBandPassFilter& f) { f.SetCoeffs(0.003144f, -0.993639f, 1.993535f); }); }},
        {"DBCVBandPassFilter reset", 0xafe4dd1da786c8f1u,
         [] {
             return runBandPass([](DBCVBandPassFilter& f) {
                 f.SetCoeffs(0.002318f, -0.995309f, 1.995221f);
                 // Fills the history again before Reset, as in the cleared case above. The result
                 // is not the silence of a fresh filter, so Reset does not restore the constructed
                 // state either.
                 for (int i = 0; i < 50; ++i) f.Process(1 << 23);
                 f.Reset();
             });
         }},
        {"DBCVPeakingFilter 40 Hz +6 dB", 0xac4af6f42d524318u,
         [] { return runPeaking([](DBCVPeakingFilter& f) { f.setBand(40.0, 1.83, 6.0); }); }},
        {"DBCVPeakingFilter 12 kHz at 48000", 0x394090ab0ac9958au,
         [] {
             return runPeaking([](DBCVPeakingFilter& f) {
                 f.setSampleRate(48000);
                 f.setBand(12000.0, 1.67, -4.0);
             });
         }},
    };
    // Every cookbook type by Q and by bandwidth in octaves (the shelves
    // read both as their slope).
    constexpr std::uint64_t kByType[8][2] = {
        {0x4bf7f68585e3cf30u, 0xd8336bec25fe2028u}, {0x03f9603f977ab0e9u, 0x15d15e7f5f5c9234u},
        {0x7b39876abe06aac4u, 0xb27f02a2c5900eabu}, {0x396f4424ecd65636u, 0xab674d9b9059ec82u},
        {0xc2e12a2d1a1f9709u, 0xdd869bf1b496b961u}, {0x23be29658d24e2f7u, 0x93be1ddd4ded2f56u},
        {0xdd6df4ab5b4b8eddu, 0x665b66f147a8d89au}, {0x9c93de879a5082cdu, 0xb5514fd509a86253u},
    };
    // Adds 16 cases; the bool picks the column of kByType, false for Q and true for octaves.
    for (unsigned type = 0; type < 8; ++type) {
        for (const bool bandwidth : {false, true}) {
            cases.push_back({"APMultiBiquad type " + std::to_string(type) + (bandwidth ? " by octaves" : " by Q"),
                             kByType[type][bandwidth], [=] {
                                 // Both closures copy type and bandwidth, because they run in the
                                 // last loop, when these loop variables are gone.
                                 return runFloat<APMultiBiquad>([=](APMultiBiquad& f) {
                                     f.design(type, bandwidth, bandwidth ? -9.0 : 6.0, 1000.0, 44100,
                                              bandwidth ? 1.5 : 0.9);
                                 });
                             }});
        }
    }

    // EXPECT lets the other cases run after a mismatch, so the pattern shows. Raw cases take their
    // coefficients directly, so a failure confined to the designed ones points at the design
    // formulas or libm before the filtering. Mismatches print in decimal, while the table is in
    // hexadecimal.
    for (const Case& c : cases) EXPECT_EQ(c.digest(), c.expected) << c.name;
}

}  // namespace
}  // namespace PlimoPlayer
