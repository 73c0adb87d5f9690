// The bass effect on real signals, against the engine's response computed
// by bass_response.py from the coefficient table and formulas.
#include "EqResponse.h"
#include "Signal.h"

#include "engine/effects/AudioEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace PlimoPlayer {
namespace {

using test::ParamRecord;
using test::Pcm;

constexpr int kRate = 44100;
constexpr int kLimiterDelay = 255;
// The limiters' gain with no peaks, 0.0999 / 0.1001.
constexpr double kRestingGain = 0.0999 / 0.1001;
// A full-scale 16-bit amplitude lowered by 30 dB: 32768 * 10^(-30/20) is about 1036. Expectations
// built on it use kRestingGain, which holds only while the boosted tone stays too quiet for the
// limiters to pull down.
constexpr double kMinus30Db = 32768.0 * 0.031622776601683794;

// In frames: one chunk of a tenth of a second, then the limiters. At 44100 Hz that is 4410 + 255 =
// 4665; the division drops fractions, so 44105 Hz has the same delay.
int latencyAt(int rate) { return rate / 10 + kLimiterDelay; }

// With empty keys no record is sent and the effect keeps its initial settings. ASSERT cannot be
// used here, as it returns without a value.
std::unique_ptr<AudioEffect> openBass(int rate, const std::vector<int32_t>& keys, const std::vector<int32_t>& values) {
    auto effect = AudioEffect::create(EffectType::Bass);
    EXPECT_EQ(effect->open(rate, 2), 0);
    if (!keys.empty()) {
        const ParamRecord record(keys, values);
        EXPECT_EQ(effect->setParameter(record.get()), 0);
    }
    return effect;
}

// Runs the signal through in blocks of `frames`, as the output pulls it.
Pcm played(AudioEffect& effect, Pcm pcm, int frames = 1024) {
    // A block is frames * 2 samples, so this serves stereo only; the last block may be shorter.
    // The result is as long as the input, so whatever the effect delays past the end stays inside
    // it for the next call.
    for (size_t begin = 0; begin < pcm.size(); begin += size_t(frames) * 2) {
        Pcm part(pcm.begin() + begin, pcm.begin() + std::min(pcm.size(), begin + size_t(frames) * 2));
        test::runInPlace(effect, part);
        std::copy(part.begin(), part.end(), pcm.begin() + begin);
    }
    return pcm;
}

// Two seconds go in, and measuring starts after the delay plus half a second, at frame 26715 of
// 88200 for 44100 Hz, to leave out the filters' onset. The effect keeps its state, so callers open
// a new one for each frequency.
double sineGainDb(AudioEffect& effect, int rate, double frequency) {
    const Pcm input = test::sine(rate, 2, 2 * rate, frequency, kMinus30Db);
    return test::steadyGainDb(input, played(effect, input), 2, 0, rate, frequency, latencyAt(rate) + rate / 2);
}

// Writes one object per rate with the same path and probes, so results are indexed by rate, then
// probe. The path goes in unescaped and must hold no quotes or backslashes.
std::string casesJson(const std::string& path, const std::vector<int>& rates, const std::vector<double>& probes) {
    std::ostringstream json;
    json << '[';
    for (size_t k = 0; k < rates.size(); ++k) {
        json << (k == 0 ? "" : ",") << R"({"path": ")" << path << R"(", "type": 1, "rate": )" << rates[k]
             << R"(, "probes": )" << test::jsonList(probes) << '}';
    }
    json << ']';
    return json.str();
}

TEST(BassEffect, RefusesMonoAndLowRatesAndStaysBypassed) {
    struct Case {
        int rate, channels;
    };
    for (const Case c : {Case{44100, 1}, Case{22050, 2}, Case{44099, 2}, Case{48000, 3}}) {
        auto effect = AudioEffect::create(EffectType::Bass);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(std::string(effect->name()), "BassEffect");
        EXPECT_EQ(effect->open(c.rate, c.channels), -1) << c.rate << "/" << c.channels;
        // Both switches are asked for after the failed open, so an effect that merely had nothing
        // turned on would not prove the bypass.
        const ParamRecord on({0, 1}, {1, 1});
        effect->setParameter(on.get());
        const Pcm input = test::noise(c.channels, 4096, 12000, 1);
        // Uses runInPlace directly because played steps by two samples per frame, while these
        // cases also have one or three channels.
        Pcm block = input;
        test::runInPlace(*effect, block);
        EXPECT_EQ(block, input) << c.rate << "/" << c.channels;
    }
}

TEST(BassEffect, LagsByOneChunkAndTheLimiterWhateverTheBlockSize) {
    // 44105 Hz makes a chunk of 17642 bytes, half a frame more than 100 ms:
    // pieces must still start on whole frames.
    for (const int rate : {44100, 44105, 48000}) {
        // Counts the chunk in bytes, then in stereo frames of 4 bytes: 44105 * 4 / 10 = 17642, and
        // 17642 / 4 = 4410 whole frames.
        const int latency = (rate * 4 / 10 / 4) + kLimiterDelay;
        const Pcm input = test::noise(2, rate, 20000, 2);
        auto reference = openBass(rate, {}, {});
        const Pcm output = played(*reference, input);
        for (int f = 0; f < latency; ++f) {
            ASSERT_EQ(output[2 * f], 0) << rate << " Hz, frame " << f;
            ASSERT_EQ(output[2 * f + 1], 0) << rate << " Hz, frame " << f;
        }
        for (size_t i = size_t(latency) * 2; i < output.size(); ++i) {
            ASSERT_NEAR(output[i], input[i - size_t(latency) * 2] * kRestingGain, 1.0) << rate << " Hz, sample " << i;
        }
        // 50 ms, 250 ms (three pieces) and odd sizes give the same stream.
        for (const int frames : {rate / 20, rate / 4, 333}) {
            auto effect = openBass(rate, {}, {});
            EXPECT_EQ(played(*effect, input, frames), output) << rate << " Hz in blocks of " << frames;
        }
    }
}

TEST(BassEffect, ImpulseComesOutAfterTheConstantDelayAtTheRestingGain) {
    Pcm input(size_t(kRate) * 2, 0);
    constexpr int kAt = 3000;
    input[2 * kAt] = 16000;
    input[2 * kAt + 1] = -16000;
    auto effect = openBass(kRate, {0, 1}, {0, 0});
    const Pcm output = played(*effect, input);
    const int at = kAt + latencyAt(kRate);
    EXPECT_EQ(at, 7665);
    // Every other frame must be exactly zero, which rules out ringing or a second copy. The
    // opposite signs of the two channels would expose a swap or a mix.
    for (size_t f = 0; f < output.size() / 2; ++f) {
        if (int(f) == at) continue;
        ASSERT_EQ(output[2 * f], 0) << f;
        ASSERT_EQ(output[2 * f + 1], 0) << f;
    }
    EXPECT_NEAR(output[2 * at], 16000 * kRestingGain, 1.0);
    EXPECT_NEAR(output[2 * at + 1], -16000 * kRestingGain, 1.0);
}

TEST(BassEffect, DynamicBassFollowsTheTableAndPeaksNearSixtyFourHertz) {
    const std::vector<double> probes = {30, 45, 54, 64, 74, 100, 200, 1000, 5000};
    const auto expected = test::bassResponse(casesJson("bass", {kRate}, probes));
    ASSERT_EQ(expected.size(), 1u);
    for (size_t p = 0; p < probes.size(); ++p) {
        auto effect = openBass(kRate, {0}, {1});
        // The computed response is a linear magnitude without the limiters, so their gain, about
        // -0.017 dB, is multiplied in before the conversion to decibels.
        EXPECT_NEAR(sineGainDb(*effect, kRate, probes[p]), 20.0 * std::log10(expected[0][p] * kRestingGain), 0.3)
            << probes[p] << " Hz";
    }

    // Sweeps 50 to 80 Hz in steps of 2, keeping the lower frequency on a tie; a peak from 60 to 68
    // Hz passes.
    double loudest = -100.0;
    int peak = 0;
    for (int frequency = 50; frequency <= 80; frequency += 2) {
        auto effect = openBass(kRate, {0}, {1});
        const double gain = sineGainDb(*effect, kRate, frequency);
        if (gain > loudest) {
            loudest = gain;
            peak = frequency;
        }
    }
    EXPECT_NEAR(peak, 64, 4);
}

TEST(BassEffect, ClearVoiceIsTheFiveBandCascade) {
    const std::vector<double> probes = {40, 100, 200, 800, 2600, 4000, 5600, 8000, 12000, 16000};
    const std::vector<int> rates = {44100, 48000};
    const auto expected = test::bassResponse(casesJson("equaliser", rates, probes));
    ASSERT_EQ(expected.size(), rates.size());
    for (size_t r = 0; r < rates.size(); ++r) {
        for (size_t p = 0; p < probes.size(); ++p) {
            auto effect = openBass(rates[r], {1}, {1});
            EXPECT_NEAR(sineGainDb(*effect, rates[r], probes[p]), 20.0 * std::log10(expected[r][p] * kRestingGain), 0.3)
                << rates[r] << " Hz rate, " << probes[p] << " Hz";
        }
    }
}

TEST(BassEffect, RecordsWalkTheirKeysInOrder) {
    const auto bass = test::bassResponse(casesJson("bass", {kRate}, {40.0}));
    const auto voice = test::bassResponse(casesJson("equaliser", {kRate}, {40.0}));
    ASSERT_EQ(bass.size(), 1u);
    ASSERT_EQ(voice.size(), 1u);
    const double off = 1.0;
    const double b = bass[0][0];
    const double v = voice[0][0];
    struct Case {
        std::vector<int32_t> keys, values;
        double gain;
    };
    // Values are handed out to keys from left to right. In {7, 0} with {1}, key 7 consumes nothing
    // and the 1 reaches key 0; in {0, 1} with {1}, key 1 finds no value left and stays off; in {0,
    // 0} with {1, 0}, the later value wins. With both filters on, their magnitudes multiply.
    const Case cases[] = {
        {{0}, {1}, b},
        {{1}, {1}, v},
        // Clear voice on, then dynamic bass off.
        {{1, 0}, {1, 0}, v},
        {{0, 1}, {1, 1}, b * v},
        // Other keys take no value.
        {{7, 0}, {1}, b},
        {{0, 1}, {1}, b},
        {{5}, {}, off},
        {{0, 0}, {1, 0}, off},
    };
    for (const Case& c : cases) {
        auto effect = openBass(kRate, c.keys, c.values);
        EXPECT_NEAR(sineGainDb(*effect, kRate, 40.0), 20.0 * std::log10(c.gain * kRestingGain), 0.3)
            << ::testing::PrintToString(c.keys) << " " << ::testing::PrintToString(c.values);
    }
    auto effect = AudioEffect::create(EffectType::Bass);
    const effect_param_t empty{4, 4, nullptr};
    EXPECT_EQ(effect->open(kRate, 2), 0);
    EXPECT_EQ(effect->setParameter(&empty), -1);
}

TEST(BassEffect, NeverPlaysAudioHeldFromBeforeASwitchOrAFlush) {
    const Pcm toneA = test::sine(kRate, 2, kRate, 1000.0, 12000.0);
    const Pcm toneB = test::sine(kRate, 2, kRate / 2, 3000.0, 12000.0);
    const Pcm after = test::sine(kRate, 2, kRate, 500.0, 12000.0);
    struct Case {
        const char* what;
        void (*between)(AudioEffect&, const Pcm&);
    };
    const Case cases[] = {
        {"switched off and on",
         [](AudioEffect& e, const Pcm& b) {
             // Switched off, the effect must pass samples through unchanged and without delay,
             // while the end of toneA may still be queued inside it.
             e.setEnable(false);
             EXPECT_EQ(played(e, b), b);
             e.setEnable(true);
         }},
        {"flushed", [](AudioEffect& e, const Pcm&) { EXPECT_EQ(e.flush(), 0); }},
    };
    for (const Case& c : cases) {
        auto effect = openBass(kRate, {0, 1}, {1, 1});
        played(*effect, toneA);
        c.between(*effect, toneB);
        // Silence while the queues hand out what they were primed with, then
        // the new tone, as late as ever.
        const Pcm output = played(*effect, after);
        const int latency = latencyAt(kRate);
        for (int f = 0; f < latency; ++f) ASSERT_EQ(output[2 * f], 0) << c.what << ", frame " << f;
        // This is frame 100 of the new tone on the left channel, a little over one 88-frame cycle
        // of 500 Hz, so an output that stays silent fails.
        EXPECT_NE(output[2 * latency + 200], 0) << c.what;
    }
}

}  // namespace
}  // namespace PlimoPlayer
