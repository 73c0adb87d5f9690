/*
 * Tests the five-band IIREqualizer: its Q28 coefficient rows against designBandPass, its measured
 * gain against test::eqResponse, and the cases in which a block leaves untouched. openFiveBand
 * sends one record in which key 0 takes ten segment values and key 1 takes the preamp step.
 * Neighbouring segments are averaged into one band, and the effect filters only once key 0 has
 * switched it on. The last test guards the separate ten-band core that the player's equaliser
 * shares.
 */
#include "EqResponse.h"
#include "Signal.h"

#include "engine/effects/IIREqualizer.h"
#include "engine/effects/dsp/BandPassDesign.h"
#include "engine/effects/dsp/TenBandEqualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace PlimoPlayer {
namespace {

using test::ParamRecord;
using test::Pcm;

// The values follow the order of the keys, ten segments and then the preamp step. The gains
// measured below fit 1 + step / 128: 64 gives 1.5 and 128 gives 2.
std::unique_ptr<AudioEffect> openFiveBand(int rate, int channels, const std::vector<int32_t>& segments,
                                          int preampStep = 0) {
    auto effect = AudioEffect::create(EffectType::IIREqualizer);
    EXPECT_EQ(effect->open(rate, channels), 0);
    const ParamRecord record({0, 1}, [&] {
        auto values = segments;
        values.push_back(preampStep);
        return values;
    }());
    EXPECT_EQ(effect->setParameter(record.get()), 0);
    return effect;
}

TEST(IIREqualizer, The44100RowIsTheBandPassDesignInQ28) {
    const double centres[] = {60, 310, 1000, 6000, 12000};
    const IIREqualizer::Row& row = IIREqualizer::coefficientsFor(44100);
    for (int b = 0; b < IIREqualizer::kBands; ++b) {
        const auto c = designBandPass(centres[b], 1.0, 44100);
        // 268435456 is 2^28. The cast truncates toward zero and the comparison is exact, so a
        // table rounded to nearest would fail.
        EXPECT_EQ(row[b].beta, static_cast<int32_t>(c.beta * 268435456.0)) << centres[b];
        EXPECT_EQ(row[b].alpha, static_cast<int32_t>(c.alpha * 268435456.0)) << centres[b];
        EXPECT_EQ(row[b].gamma, static_cast<int32_t>(c.gamma * 268435456.0)) << centres[b];
    }
    // The exact rate chooses its row; any other rate takes the 44100 one.
    for (const int rate : {8000, 11025, 16000, 22050, 32000, 48000}) {
        // Compares addresses, not contents: a listed rate must have a row of its own, and the
        // fallback must return the very same 44100 row.
        EXPECT_NE(&IIREqualizer::coefficientsFor(rate), &row) << rate;
    }
    for (const int rate : {44100, 96000, 44099, 0}) EXPECT_EQ(&IIREqualizer::coefficientsFor(rate), &row) << rate;
}

TEST(IIREqualizer, MeasuredResponseMatchesItsCoefficientTables) {
    struct Case {
        std::vector<int32_t> segments;
        int preampStep;
    };
    std::vector<Case> cases;
    for (int segment = 0; segment < 10; ++segment) {
        std::vector<int32_t> one(10, 0);
        // One segment at 100 beside a neighbour at 0 averages to 50 for the band, so these cases
        // cover both halves of each pair.
        one[segment] = 100;
        cases.push_back({one, 0});
    }
    cases.push_back({std::vector<int32_t>(10, 100), 0});
    cases.push_back({{100, 60, 20, -30, -80, -100, -40, 0, 50, 90}, -20});

    const std::vector<double> frequencies = {60, 136, 310, 557, 1000, 2449, 6000, 8485, 12000};
    std::ostringstream json;
    json << '[';
    for (const int rate : {44100, 48000}) {
        for (const Case& c : cases) {
            // Rows are matched to cases by position, so the order of rate and case has to be the
            // same here and in the measuring loops.
            json << (json.tellp() > 1 ? "," : "") << R"({"kind": "q28", "rate": )" << rate << R"(, "segments": )"
                 << test::jsonList(std::vector<double>(c.segments.begin(), c.segments.end())) << R"(, "preamp_step": )"
                 << c.preampStep << R"(, "freqs": )" << test::jsonList(frequencies) << '}';
        }
    }
    json << ']';
    const auto expected = test::eqResponse(json.str());
    ASSERT_EQ(expected.size(), 2 * cases.size());

    size_t row = 0;
    for (const int rate : {44100, 48000}) {
        for (const Case& c : cases) {
            const auto& magnitudes = expected[row++];
            ASSERT_EQ(magnitudes.size(), frequencies.size());
            for (size_t f = 0; f < frequencies.size(); ++f) {
                // The tone is 20 dB below full scale, which leaves room for boosts and keeps the
                // block away from the clipping rule tested further down.
                const Pcm input = test::sine(rate, 2, rate / 2, frequencies[f], 3276.8);
                Pcm output = input;
                // A new effect per tone, so that the ringing of the last frequency does not enter
                // the measurement.
                auto effect = openFiveBand(rate, 2, c.segments, c.preampStep);
                test::runInPlace(*effect, output);
                EXPECT_NEAR(test::steadyGainDb(input, output, 2, 1, rate, frequencies[f], rate / 5),
                            20.0 * std::log10(magnitudes[f]), 0.3)
                    << rate << " Hz, case " << row - 1 << ", " << frequencies[f] << " Hz";
            }
        }
    }
}

TEST(IIREqualizer, BlocksThatWouldMostlyClipLeaveUnfiltered) {
    struct Case {
        double loudShare;
        bool unchanged;
    };
    // The limit lies between the first two cases: 1700 loud samples of 2000 leave the block alone,
    // 1600 still let it be filtered.
    for (const Case c : {Case{0.85, true}, Case{0.80, false}, Case{0.75, false}}) {
        constexpr int kFrames = 1000;
        Pcm input(2 * kFrames, 1000);
        for (int i = 0; i < static_cast<int>(c.loudShare * 2 * kFrames); ++i) input[i] = 30000;
        Pcm pcm = input;
        // Preamp x2: every loud sample clips, no quiet one does.
        test::runInPlace(*openFiveBand(44100, 2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 128), pcm);
        if (c.unchanged) {
            EXPECT_EQ(pcm, input) << c.loudShare;
        } else {
            // Doubling 30000 gives 60000, which saturates.
            EXPECT_EQ(pcm[0], 32767) << c.loudShare;
            // Twice the quiet level, give or take the bands' ringing after the step.
            EXPECT_NEAR(pcm.back(), 2000, 300) << c.loudShare;
        }
    }
}

TEST(IIREqualizer, SkipsBlocksWhileOffOrFlat) {
    const Pcm input = test::noise(2, 4410, 8000, 4);
    auto run = [&](AudioEffect& effect) {
        Pcm pcm = input;
        test::runInPlace(effect, pcm);
        return pcm;
    };
    // Never switched on by key 0: the preamp alone does nothing.
    auto off = AudioEffect::create(EffectType::IIREqualizer);
    ASSERT_EQ(off->open(44100, 2), 0);
    // Key 1 takes a single value. The step of 64 would raise the level by half if the effect were
    // on.
    const ParamRecord preamp({1}, {64});
    ASSERT_EQ(off->setParameter(preamp.get()), 0);
    EXPECT_EQ(run(*off), input);

    EXPECT_EQ(run(*openFiveBand(44100, 2, std::vector<int32_t>(10, 0), 0)), input);
    // Flat bands with a preamp still run: 1.5 times louder.
    const Pcm louder = run(*openFiveBand(44100, 2, std::vector<int32_t>(10, 0), 64));
    EXPECT_NEAR(test::rms(louder, 2, 0) / test::rms(input, 2, 0), 1.5, 0.001);
    // Segments 0 and 1 average to one band: +100 and -100 cancel out.
    EXPECT_EQ(run(*openFiveBand(44100, 2, {100, -100, 0, 0, 0, 0, 0, 0, 0, 0}, 0)), input);
}

TEST(IIREqualizer, KeysAreWalkedInOrderEachTakingItsValues) {
    const Pcm input = test::noise(2, 4410, 6000, 8);
    const std::vector<int32_t> segments = {0, 0, 80, 80, 0, 0, -50, -50, 0, 0};
    Pcm combined = input;
    test::runInPlace(*openFiveBand(44100, 2, segments, -10), combined);

    auto effect = AudioEffect::create(EffectType::IIREqualizer);
    ASSERT_EQ(effect->open(44100, 2), 0);
    // Key 1 now comes before key 0, so its value has to come before the segments. If key 7 took a
    // value, everything after it would shift by one.
    std::vector<int32_t> values = {-10};
    values.insert(values.end(), segments.begin(), segments.end());
    // An unknown key takes no values.
    const ParamRecord reversed({7, 1, 0}, values);
    ASSERT_EQ(effect->setParameter(reversed.get()), 0);
    Pcm pcm = input;
    test::runInPlace(*effect, pcm);
    // Makes sure the settings do something; otherwise the equality below could hold for two
    // unfiltered blocks.
    EXPECT_NE(combined, input);
    EXPECT_EQ(pcm, combined);

    // Sizes for one key and ten int32 values but no data: the call must fail with -1.
    effect_param_t empty{4, 40, nullptr};
    EXPECT_EQ(effect->setParameter(&empty), -1);
}

TEST(IIREqualizer, OpeningLeavesThePlayerEqualiserAlone) {
    // Not used by name, but it must stay alive: it is what starts the shared core whose limiter is
    // read below.
    auto player = AudioEffect::create(EffectType::Iireq10);
    for (const int rate : {8000, 44100, 48000}) {
        auto effect = AudioEffect::create(EffectType::IIREqualizer);
        ASSERT_EQ(effect->open(rate, 2), 0);
        // 18426 is 32768 times 10^(-5/20), truncated: the threshold of -5 dB that the shared core
        // starts with.
        EXPECT_EQ(TenBandEqualizer::shared().limiter().threshold(), 18426) << rate;
    }
}

}  // namespace
}  // namespace PlimoPlayer
