/*
 * Tests the ten-band player equaliser on two levels: the Iireq10 effect, driven by records of ten
 * values, and TenBandEqualizer, the core behind it. Effects of this type work on one core shared
 * by the whole process, started by the first instance and released with the last, so an instance
 * left alive in one test would carry its gains into the next. The core tests build their own
 * TenBandEqualizer, where init_equalizer comes first and eq_update_enabled follows the gain
 * changes. Expected responses come from test::eqResponse.
 */
#include "EqResponse.h"
#include "Signal.h"

#include "engine/effects/AudioEffect.h"
#include "engine/effects/dsp/TenBandEqualizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace PlimoPlayer {
namespace {

using test::ParamRecord;
using test::Pcm;

const std::vector<double> kCentres = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
// A tenth of full scale. Even 12 dB more is only about 13000, still below the limiter's threshold
// of 18426.
const double kMinus20Dbfs = 32768.0 * 0.1;

// Key 0 takes ten values, where 100 stands for 12 dB. The shared core means that opening a second
// equaliser changes the gains of one that is still open.
std::unique_ptr<AudioEffect> openEqualiser(int rate, int channels, const std::vector<int32_t>& segments) {
    auto effect = AudioEffect::create(EffectType::Iireq10);
    EXPECT_EQ(effect->open(rate, channels), 0);
    const ParamRecord record({0}, segments);
    EXPECT_EQ(effect->setParameter(record.get()), 0);
    return effect;
}

// The band centres and the points halfway between them on a log scale.
std::vector<double> probeFrequencies() {
    std::vector<double> frequencies;
    for (size_t b = 0; b < kCentres.size(); ++b) {
        frequencies.push_back(kCentres[b]);
        if (b + 1 < kCentres.size()) frequencies.push_back(std::sqrt(kCentres[b] * kCentres[b + 1]));
    }
    return frequencies;
}

TEST(Iireq10Effect, MeasuredResponseMatchesTheFilterDesign) {
    std::vector<std::vector<int32_t>> presets;
    for (int band = 0; band < 10; ++band) {
        // A single raised band shows errors in that band's coefficients, while the two presets
        // after the loop show how the bands add up.
        std::vector<int32_t> one(10, 0);
        one[band] = 100;
        presets.push_back(one);
    }
    presets.push_back(std::vector<int32_t>(10, 100));
    presets.push_back({100, 60, 20, -30, -80, -100, -40, 0, 50, 90});

    const std::vector<double> frequencies = probeFrequencies();
    std::ostringstream cases;
    cases << '[';
    for (const int rate : {44100, 48000}) {
        for (const auto& preset : presets) {
            std::vector<double> levels;
            // Converts to dB as the model expects, so 60 becomes 7.2. The value is narrowed to
            // float first, so the model starts from a level of float precision.
            for (const int32_t value : preset) levels.push_back(static_cast<float>(value / 100.0 * 12.0));
            // The model has to be told the band set: 5 at 48000 and 4 at 44100, the same choice
            // that the core's own band set test demands.
            cases << (cases.tellp() > 1 ? "," : "") << R"({"kind": "core", "set": )" << (rate == 48000 ? 5 : 4)
                  << R"(, "rate": )" << rate << R"(, "levels": )" << test::jsonList(levels) << R"(, "freqs": )"
                  << test::jsonList(frequencies) << '}';
        }
    }
    cases << ']';
    const auto expected = test::eqResponse(cases.str());
    ASSERT_EQ(expected.size(), 2 * presets.size());

    size_t row = 0;
    for (const int rate : {44100, 48000}) {
        for (const auto& preset : presets) {
            // Takes the rows in the order they were written, rate outside and preset inside; a
            // different nesting would compare against another preset's curve.
            const auto& magnitudes = expected[row++];
            ASSERT_EQ(magnitudes.size(), frequencies.size());
            for (size_t f = 0; f < frequencies.size(); ++f) {
                // Half a second: even the 31 Hz band has settled after 0.2 s.
                const Pcm input = test::sine(rate, 2, rate / 2, frequencies[f], kMinus20Dbfs);
                Pcm output = input;
                // Starts each tone with a new effect, which as the only instance also starts the
                // shared core afresh.
                auto effect = openEqualiser(rate, 2, preset);
                test::runInBlocks(*effect, output, rate, 2);
                const double want = 20.0 * std::log10(magnitudes[f]);
                for (const int channel : {0, 1}) {
                    EXPECT_NEAR(test::steadyGainDb(input, output, 2, channel, rate, frequencies[f], rate / 5), want,
                                0.1)
                        << rate << " Hz, preset row " << row - 1 << ", " << frequencies[f] << " Hz, channel "
                        << channel;
                }
            }
        }
    }
}

// Counts from the sample index from, channels interleaved, so that the start of a tone can be left
// out. Full scale is 32768; silence would give minus infinity.
double peakDbfs(const Pcm& pcm, size_t from) {
    int peak = 0;
    for (size_t i = from; i < pcm.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
    return 20.0 * std::log10(peak / 32768.0);
}

TEST(Iireq10Effect, SoftLimiterCapsFullScaleAndLeavesQuieterTonesAlone) {
    constexpr int kRate = 44100;
    // A value of 1 is only 0.12 dB, nearly flat, but not ten zeros, which would pass the block
    // through without reaching the limiter.
    const std::vector<int32_t> preset = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    // Full scale maps to half the -5 dB threshold.
    Pcm loud = test::sine(kRate, 2, kRate, 1000.0, 32767.0);
    test::runInBlocks(*openEqualiser(kRate, 2, preset), loud, kRate, 2);
    // Looks at the second half only, after the filters and the limiter have settled.
    EXPECT_NEAR(peakDbfs(loud, loud.size() / 2), -2.5, 0.3);

    // Ten dB below full scale is about 10362, under the threshold of 18426, so here the plain
    // filter response must come out.
    const double level = 32768.0 * std::pow(10.0, -10.0 / 20.0);
    const auto expected = test::eqResponse(R"([{"kind": "core", "set": 4, "rate": 44100, "levels": )" +
                                           test::jsonList({static_cast<float>(0.12), 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
                                           R"(, "freqs": [1000]}])");
    ASSERT_EQ(expected.size(), 1u);
    const Pcm input = test::sine(kRate, 2, kRate, 1000.0, level);
    Pcm quiet = input;
    test::runInBlocks(*openEqualiser(kRate, 2, preset), quiet, kRate, 2);
    EXPECT_NEAR(test::steadyGainDb(input, quiet, 2, 0, kRate, 1000.0, kRate / 2), 20.0 * std::log10(expected[0][0]),
                0.1);
}

TEST(Iireq10Effect, TenZerosPassBlocksBitExact) {
    constexpr int kRate = 48000;
    const Pcm input = test::noise(2, kRate / 5, 20000, 5);
    // Runs with raised bands first, so that the same effect has filter history when the zeros
    // arrive; even then the next block must come out unchanged.
    auto effect = openEqualiser(kRate, 2, std::vector<int32_t>(10, 40));
    Pcm shaped = input;
    test::runInBlocks(*effect, shaped, kRate, 2);
    EXPECT_NE(shaped, input);

    const ParamRecord zeros({0}, std::vector<int32_t>(10, 0));
    ASSERT_EQ(effect->setParameter(zeros.get()), 0);
    Pcm pcm = input;
    test::runInBlocks(*effect, pcm, kRate, 2);
    EXPECT_EQ(pcm, input);
}

TEST(Iireq10Effect, RecordsOfOtherLengthsChangeNothing) {
    auto effect = openEqualiser(44100, 2, {100, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const TenBandEqualizer& core = TenBandEqualizer::shared();
    // Read before the odd records are sent, so that any change made by them shows up as a
    // difference.
    const float boosted = core.bandGain(0, 0);
    EXPECT_NEAR(boosted, 0.40788, 1e-5);
    for (const size_t count : {0u, 1u, 9u, 11u, 20u}) {
        // Filled with 50, so a record wrongly accepted would move band 1 off zero and band 0 off
        // its boost. The length is not treated as an error: the call returns 0.
        const ParamRecord record({0}, std::vector<int32_t>(count, 50));
        EXPECT_EQ(effect->setParameter(record.get()), 0) << count;
        EXPECT_EQ(core.bandGain(0, 0), boosted) << count;
        EXPECT_LT(std::abs(core.bandGain(1, 1)), 1e-9) << count;
    }
    // Sizes for one key and ten values without data are an error, unlike a wrong count.
    effect_param_t empty{4, 40, nullptr};
    EXPECT_EQ(effect->setParameter(&empty), -1);
}

TEST(Iireq10Effect, InstancesShareOneCoreStartedByTheFirstAndReleasedByTheLast) {
    const TenBandEqualizer& core = TenBandEqualizer::shared();
    {
        auto first = openEqualiser(44100, 2, {0, 0, 0, 100, 0, 0, 0, 0, 0, 0});
        // Creating an effect is enough to become a user of the core; open is not called on this
        // one.
        auto second = AudioEffect::create(EffectType::Iireq10);
        // The second user does not restart the core: the first one's gain stays.
        EXPECT_NEAR(core.bandGain(3, 1), 0.40788, 1e-5);
        // Drops the instance that set the gain while the second still holds the core, so the gain
        // must remain.
        first.reset();
        EXPECT_NEAR(core.bandGain(3, 1), 0.40788, 1e-5);
    }
    // The last one went: the next first user starts afresh.
    auto fresh = AudioEffect::create(EffectType::Iireq10);
    // A band gain near 0 is the unity state, and a preamp of 4 is the start value, so nothing of
    // the first pair is left.
    EXPECT_LT(std::abs(core.bandGain(3, 1)), 1e-9);
    EXPECT_FLOAT_EQ(core.preamp(0), 4.0f);
}

TEST(Iireq10Effect, ChannelsPastTheSecondAreLeftAlone) {
    constexpr int kRate = 44100;
    const Pcm input = test::sine(kRate, 3, kRate / 5, 125.0, kMinus20Dbfs);
    Pcm pcm = input;
    test::runInBlocks(*openEqualiser(kRate, 3, {0, 0, 100, 0, 0, 0, 0, 0, 0, 0}), pcm, kRate, 3);
    // Index 2 and a step of 3 walk the third channel, which must be sample-exact.
    for (size_t i = 2; i < pcm.size(); i += 3) ASSERT_EQ(pcm[i], input[i]) << i;
    EXPECT_GT(test::rms(pcm, 3, 0), test::rms(input, 3, 0) * 2.0);
    // Both filtered channels carry the same tone and the same gains, so even their rms must be
    // equal.
    EXPECT_EQ(test::rms(pcm, 3, 0), test::rms(pcm, 3, 1));
}

TEST(TenBandEqualizer, StartsWithUnityBandsPreamp4AndTheMinus5DbLimiter) {
    TenBandEqualizer core;
    ASSERT_TRUE(core.init_equalizer(10));
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_FLOAT_EQ(core.preamp(ch), 4.0f);
        for (int band = 0; band < 10; ++band) EXPECT_LT(std::abs(core.bandGain(band, ch)), 1e-9);
    }
    // No block has been processed yet, so no rate is known; 4 is the starting set.
    EXPECT_EQ(core.setIndex(), 4);
    EXPECT_EQ(core.limiter().threshold(), 18426);
    EXPECT_TRUE(core.enabled());

    core.eq_set_gain(4, 1, 12.0f);
    EXPECT_NEAR(core.bandGain(4, 1), 0.40788, 1e-5);
    // Starting again does not recompute the enabled flag.
    core.eq_update_enabled();
    // Setting the gain back to 0 leaves the flag alone, and so does init_equalizer. Only
    // eq_update_enabled looks at the gains again and switches the core off.
    core.eq_set_gain(4, 1, 0.0f);
    ASSERT_TRUE(core.init_equalizer(10));
    EXPECT_TRUE(core.enabled());
    core.eq_update_enabled();
    EXPECT_FALSE(core.enabled());

    // The accepted band counts end at 10; a refused count returns false.
    for (const int bands : {0, -1, 11, 31}) EXPECT_FALSE(core.init_equalizer(bands)) << bands;
    for (const int bands : {1, 5, 10}) EXPECT_TRUE(core.init_equalizer(bands)) << bands;
}

TEST(TenBandEqualizer, BeforeAnyGainRecordItRunsAtUnityWithDitherAndLimiter) {
    constexpr int kRate = 44100;
    TenBandEqualizer core;
    ASSERT_TRUE(core.init_equalizer(10));
    const Pcm input = test::noise(2, kRate / 10, 10000, 9);
    Pcm pcm = input;
    // The return value is the number of bytes processed, here the whole block.
    ASSERT_EQ(core.eq_process(pcm.data(), test::byteSize(pcm), kRate, 2), test::byteSize(pcm));
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_LE(std::abs(pcm[i] - input[i]), 1) << i;
}

TEST(TenBandEqualizer, ChoosesTheBandSetByBandCountAndRate) {
    struct Case {
        int bands;
        int rate;
        int set;
        int bandCount;
    };
    // Five bands use set 12 at both rates, and 11025 Hz brings ten bands even when three were
    // asked for. The remaining rates here share set 4 and keep the requested count, seven at 8000
    // Hz.
    const Case cases[] = {
        {5, 44100, 12, 5},  {5, 48000, 12, 5},  {10, 11025, 0, 10}, {3, 11025, 0, 10},  {10, 22050, 1, 10},
        {10, 48000, 5, 10}, {10, 44100, 4, 10}, {10, 32000, 4, 10}, {10, 96000, 4, 10}, {7, 8000, 4, 7},
    };
    for (const Case& c : cases) {
        TenBandEqualizer core;
        ASSERT_TRUE(core.init_equalizer(c.bands));
        core.eq_set_gain(0, 0, 3.0f);
        core.eq_update_enabled();
        Pcm pcm = test::noise(2, 300, 1000, 1);
        // The rate arrives only with the block, so the set is chosen here and not by
        // init_equalizer.
        core.eq_process(pcm.data(), test::byteSize(pcm), c.rate, 2);
        EXPECT_EQ(core.setIndex(), c.set) << c.bands << " bands at " << c.rate;
        EXPECT_EQ(core.bandCount(), c.bandCount) << c.bands << " bands at " << c.rate;
        EXPECT_EQ(core.limiter().threshold(), 18426);
    }
}

TEST(TenBandEqualizer, RateChangeClearsTheHistoryBeforeTheFirstBlockAtTheNewRate) {
    auto started = [] {
        auto core = std::make_unique<TenBandEqualizer>();
        core->init_equalizer(10);
        // Alternating boosts and cuts keep the filters busy, so leftover history would be visible
        // in the output.
        for (int band = 0; band < 10; ++band) core->eq_set_gain(band, 0, band % 2 == 0 ? 9.0f : -6.0f);
        core->eq_update_enabled();
        return core;
    };
    // A multiple of three frames keeps the rotating indices where a fresh
    // core has them, so the only difference left would be the history.
    Pcm loud = test::noise(2, 4410, 30000, 2);
    auto used = started();
    used->eq_process(loud.data(), test::byteSize(loud), 44100, 2);

    const Pcm input = test::noise(2, 4800, 8000, 3);
    Pcm afterUse = input;
    // Moves the used core from set 4 to set 5. Samples remembered from the loud 44100 Hz block
    // would make this differ from the fresh core's output.
    used->eq_process(afterUse.data(), test::byteSize(afterUse), 48000, 2);
    Pcm fresh = input;
    started()->eq_process(fresh.data(), test::byteSize(fresh), 48000, 2);
    EXPECT_EQ(used->setIndex(), 5);
    EXPECT_EQ(afterUse, fresh);
}

TEST(TenBandEqualizer, DitherStaysWithinMinus2To1) {
    TenBandEqualizer core;
    core.init_equalizer(10);
    for (int round = 0; round < 50; ++round) {
        const auto& dither = core.dither();
        for (const int32_t value : dither) ASSERT_TRUE(value >= -2 && value <= 1) << value;
        // The extremes must actually occur: a table stuck at one value would satisfy the range
        // check alone.
        EXPECT_EQ(*std::min_element(dither.begin(), dither.end()), -2);
        EXPECT_EQ(*std::max_element(dither.begin(), dither.end()), 1);
        // Releases the core between rounds without starting it again, so the range must hold after
        // a release too.
        core.eq_release();
    }
}

}  // namespace
}  // namespace PlimoPlayer
