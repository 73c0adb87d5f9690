#include "EqResponse.h"
#include "Signal.h"

#include "engine/core/Allocation.h"
#include "engine/effects/AudioEffect.h"
#include "engine/effects/EngineChainEffect.h"
#include "engine/effects/dsp/EffectEngineApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace PlimoPlayer {
namespace {

using test::ParamRecord;
using test::Pcm;

constexpr int kRoomRate = 44100;
constexpr int kRoomBlock = 1024;
// The engine's output limiters with no peak to hold back.
constexpr double kRoomRestingGain = 0.0999 / 0.1001;

std::unique_ptr<AudioEffect> openRoomEffect(EffectType type) {
    auto effect = AudioEffect::create(type);
    EXPECT_NE(effect, nullptr);
    if (effect) {
        EXPECT_EQ(effect->open(kRoomRate, 2), 0);
    }
    return effect;
}

const EngineChainEffect& chainOf(const AudioEffect& effect) { return dynamic_cast<const EngineChainEffect&>(effect); }

/// Runs a stereo signal through in blocks and joins what comes out, checking
/// that every block is answered in place in whole frames.
Pcm runRoomBlocks(AudioEffect& effect, const Pcm& pcm, int frames = kRoomBlock) {
    Pcm joined;
    const size_t block = size_t(frames) * 2;
    for (size_t begin = 0; begin < pcm.size(); begin += block) {
        Pcm part(pcm.begin() + begin, pcm.begin() + std::min(pcm.size(), begin + block));
        char* out = nullptr;
        int outSize = -1;
        effect.run(part.data(), test::byteSize(part), &out, &outSize);
        EXPECT_EQ(out, nullptr);
        EXPECT_GE(outSize, 0);
        EXPECT_EQ(outSize % 4, 0);
        joined.insert(joined.end(), part.begin(), part.begin() + std::clamp(outSize / 2, 0, int(part.size())));
    }
    return joined;
}

TEST(ReverbEffect, InitBuildsTheRoomStageOrRefusesTheFormat) {
    for (const EffectType type : {EffectType::Reverb, EffectType::AGC}) {
        const auto effect = AudioEffect::create(type);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(chainOf(*effect).frameBytes(), 2);
        struct Format {
            int rate;
            int channels;
            int expected;
        };
        for (const Format f : {Format{22049, 2, -2}, Format{44100, 1, -2}, Format{44100, 6, -2}, Format{22050, 2, 0}}) {
            EXPECT_EQ(effect->open(f.rate, f.channels), f.expected)
                << effect->name() << " " << f.rate << "/" << f.channels;
        }
        EXPECT_EQ(chainOf(*effect).frameBytes(), 4);
        EffectEngine* engine = chainOf(*effect).engine();
        const bool reverb = type == EffectType::Reverb;
        EXPECT_EQ(engine->enabled(kEngineReverbB), reverb);
        EXPECT_EQ(engine->enabled(kEngineAutoGainB), !reverb);
        if (reverb) {
            EXPECT_FLOAT_EQ(engine->reverbB().dryGain(), 1.0f);
            EXPECT_FLOAT_EQ(engine->reverbB().wetGain(), 0.0f);
        }
    }
}

TEST(ReverbEffect, RefusedFormatsPassUnchanged) {
    struct Case {
        EffectType type;
        int rate;
        int channels;
    };
    for (const Case c : {Case{EffectType::Reverb, 44100, 1}, Case{EffectType::Reverb, 22049, 2},
                         Case{EffectType::AGC, 44100, 1}, Case{EffectType::AGC, 22049, 2}}) {
        const auto effect = AudioEffect::create(c.type);
        ASSERT_EQ(effect->open(c.rate, c.channels), -2);
        Pcm pcm = test::noise(c.channels, 2048, 20000, 3);
        const Pcm original = pcm;
        test::runInPlace(*effect, pcm);
        EXPECT_EQ(pcm, original) << effect->name() << " " << c.rate << "/" << c.channels;
    }
}

TEST(ReverbEffect, ProcessAnswersNothingWhileTheRoomFillsItsFirstBlock) {
    const auto effect = openRoomEffect(EffectType::Reverb);
    // The fourth block completes the room's first 4096 frames.
    const Pcm out = runRoomBlocks(*effect, test::noise(2, 3 * kRoomBlock, 8000, 5));
    EXPECT_TRUE(out.empty()) << out.size();
    const Pcm more = runRoomBlocks(*effect, test::noise(2, 3 * kRoomBlock, 8000, 6));
    EXPECT_EQ(more.size(), size_t(3 * kRoomBlock * 2));
}

TEST(ReverbEffect, RoomModesLoadTheirPresetsAndOverrides) {
    struct Mode {
        int mode;
        int preset;
        float dry;
        float wet;
        float gainHF;
        float decayTime;
        float decayHFRatio;
        float lateReverbGain;
    };
    // 0 keeps the preset's value.
    const Mode modes[] = {
        {1, 20, 1.0f, 1.2f, 0, 0.9f, 1.2f, 0},    {2, 52, 0.9f, 0.8f, 0, 1.5f, 0, 0},
        {3, 8, 1.0f, 1.26f, 0, 2.5f, 0.9f, 0.5f}, {4, 10, 1.15f, 0.92f, 0.5f, 5.0f, 0.3f, 0},
        {5, 52, 1.0f, 0.88f, 0, 1.5f, 0, 0},
    };
    const auto effect = openRoomEffect(EffectType::Reverb);
    EffectEngine* engine = chainOf(*effect).engine();
    for (const Mode& m : modes) {
        // Another mode first, so that each starts from the switch being off.
        effect->setParameter(ParamRecord({0}, {0}).get());
        EXPECT_FALSE(engine->enabled(kEngineReverbB));
        ASSERT_EQ(effect->setParameter(ParamRecord({0}, {m.mode}).get()), 0);
        EXPECT_TRUE(engine->enabled(kEngineReverbB)) << m.mode;
        ReverbProperties expected = kReverbPresets[m.preset];
        if (m.gainHF > 0) expected.gainHF = m.gainHF;
        if (m.decayTime > 0) expected.decayTime = m.decayTime;
        if (m.decayHFRatio > 0) expected.decayHFRatio = m.decayHFRatio;
        if (m.lateReverbGain > 0) expected.lateReverbGain = m.lateReverbGain;
        ReverbProperties read{};
        ASSERT_EQ(effect_engine_get_reverb_properties_b(&read, engine), 0);
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << m.mode;
        EXPECT_FLOAT_EQ(engine->reverbB().dryGain(), m.dry) << m.mode;
        EXPECT_FLOAT_EQ(engine->reverbB().wetGain(), m.wet) << m.mode;
    }
    for (const int off : {0, 6, -1}) {
        effect->setParameter(ParamRecord({0}, {1}).get());
        effect->setParameter(ParamRecord({0}, {off}).get());
        EXPECT_FALSE(engine->enabled(kEngineReverbB)) << off;
    }
}

TEST(ReverbEffect, HarmonicRecordsWalkTheirKeysAndValues) {
    const auto effect = openRoomEffect(EffectType::Reverb);
    EffectEngine* engine = chainOf(*effect).engine();
    EXPECT_FALSE(engine->enabled(kEngineHarmonicsB));
    // Key 1 takes the count, the next two keys their levels; key 0 after
    // them still takes the next value; key 7 takes none.
    ASSERT_EQ(effect->setParameter(ParamRecord({1, 3, 5, 7, 0}, {2, 50, 20, 0}).get()), 0);
    EXPECT_TRUE(engine->enabled(kEngineHarmonicsB));
    EXPECT_FALSE(engine->enabled(kEngineReverbB));
    // An index outside 0-9 uses its value up and writes nothing.
    EXPECT_EQ(effect->setParameter(ParamRecord({1, 12, 2, 0}, {2, 90, 40, 3}).get()), 0);
    EXPECT_TRUE(engine->enabled(kEngineReverbB));
    EXPECT_FLOAT_EQ(engine->reverbB().wetGain(), 1.26f);
    // A count past the end of the keys stops there.
    EXPECT_EQ(effect->setParameter(ParamRecord({1, 4}, {9, 30}).get()), 0);
}

/// Energy of 10 ms windows of the left channel, in dB.
std::vector<double> windowLevels(const Pcm& pcm) {
    const int window = kRoomRate / 100;
    std::vector<double> levels;
    for (size_t at = 0; at + size_t(window) * 2 <= pcm.size(); at += size_t(window) * 2) {
        double energy = 0.0;
        for (int i = 0; i < window; ++i) energy += double(pcm[at + 2 * i]) * pcm[at + 2 * i];
        levels.push_back(10.0 * std::log10(energy + 1e-9));
    }
    return levels;
}

/// Reverberation time by interrupted noise: one second of noise, then
/// silence; the windows' decay between 5 and 35 dB below the level at the
/// cut, fitted by least squares, extended to 60 dB.
double reverbTime(int mode) {
    const auto effect = openRoomEffect(EffectType::Reverb);
    effect->setParameter(ParamRecord({0}, {mode}).get());
    // -12 dBFS RMS: uniform noise of peak sqrt(3) times that.
    Pcm signal = test::noise(2, kRoomRate, int(32767 * std::pow(10.0, -12.0 / 20.0) * std::sqrt(3.0)), 17);
    signal.resize(signal.size() + size_t(kRoomRate) * 2 * 5, 0);
    const Pcm out = runRoomBlocks(*effect, signal);
    const std::vector<double> levels = windowLevels(out);
    // The cut is where the level first falls well below the noise's.
    const double steady = levels.size() > 60 ? levels[50] : 0.0;
    size_t cut = 50;
    while (cut < levels.size() && levels[cut] > steady - 3.0) ++cut;
    const double atCut = levels[cut - 1];
    double sumT = 0, sumL = 0, sumTT = 0, sumTL = 0;
    int n = 0;
    for (size_t w = cut; w < levels.size(); ++w) {
        const double below = atCut - levels[w];
        if (below < 5.0) continue;
        if (below > 35.0) break;
        const double t = w * 0.01;
        sumT += t;
        sumL += levels[w];
        sumTT += t * t;
        sumTL += t * levels[w];
        ++n;
    }
    if (n < 3) return 0.0;
    const double slope = (n * sumTL - sumT * sumL) / (n * sumTT - sumT * sumT);
    return -60.0 / slope;
}

TEST(ReverbEffect, RoomsDecayInTheirReverberationTimes) {
    const double rt1 = reverbTime(1);
    const double rt2 = reverbTime(2);
    const double rt3 = reverbTime(3);
    EXPECT_NEAR(rt1, 0.9, 0.9 * 0.15);
    EXPECT_NEAR(rt2, 1.5, 1.5 * 0.15);
    EXPECT_GT(rt3, rt2 * 1.2);
}

TEST(ReverbEffect, RoomOffEndsTheReverberationAtOnce) {
    const auto effect = openRoomEffect(EffectType::Reverb);
    effect->setParameter(ParamRecord({0}, {1}).get());
    runRoomBlocks(*effect, test::noise(2, kRoomRate, 12000, 8));
    effect->setParameter(ParamRecord({0}, {0}).get());
    const Pcm out = runRoomBlocks(*effect, Pcm(size_t(8) * kRoomBlock * 2, 0));
    ASSERT_EQ(out.size(), size_t(8) * kRoomBlock * 2);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

/// Amplitude of frequency bin `bin` of one channel over `frames` frames
/// from `first`, relative to 16-bit full scale.
double binAmplitude(const Pcm& pcm, size_t first, int frames, int bin) {
    double re = 0.0;
    double im = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double x = pcm[(first + i) * 2] / 32767.0;
        const double phase = 2.0 * std::numbers::pi * double(bin) * i / frames;
        re += x * std::cos(phase);
        im -= x * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / frames;
}

TEST(ReverbEffect, HarmonicsColourAFullScaleTone) {
    const auto effect = openRoomEffect(EffectType::Reverb);
    effect->setParameter(ParamRecord({0, 1, 3, 5}, {0, 2, 50, 20}).get());
    // 100 cycles of 1 kHz in 4410 frames: every harmonic sits on a bin.
    const Pcm out = runRoomBlocks(*effect, test::sine(kRoomRate, 2, 20 * kRoomBlock, 1000.0, 32767.0));
    constexpr int kWindow = 4410;
    const size_t first = 12288;
    ASSERT_GE(out.size() / 2, first + kWindow);
    const double expected[] = {1.0 / 1.7, 0.0, 0.0, 0.5 / 1.7, 0.0, 0.2 / 1.7};
    for (int bin = 1; bin < kWindow / 2; ++bin) {
        const double db = 20.0 * std::log10(binAmplitude(out, first, kWindow, bin) + 1e-12);
        const int harmonic = bin % 100 == 0 ? bin / 100 : 0;
        if (harmonic >= 1 && harmonic <= 6 && expected[harmonic - 1] > 0.0) {
            EXPECT_NEAR(db, 20.0 * std::log10(expected[harmonic - 1] * kRoomRestingGain), 0.3) << harmonic;
        } else {
            EXPECT_LT(db, -60.0) << bin * 10 << " Hz";
        }
    }
}

TEST(ReverbEffect, FlushDropsTheAudioBeforeIt) {
    const auto effect = openRoomEffect(EffectType::Reverb);
    effect->setParameter(ParamRecord({0}, {2}).get());
    // Tone A fills the room, the flush drops it; tone B alone comes after.
    // Kept, A would come out at about 0.5 of full scale; B's onset in the
    // room spreads a little energy over every bin.
    runRoomBlocks(*effect, test::sine(kRoomRate, 2, 16 * kRoomBlock, 440.0, 16000.0));
    ASSERT_EQ(effect->flush(), 0);
    const Pcm out = runRoomBlocks(*effect, test::sine(kRoomRate, 2, 24 * kRoomBlock, 3000.0, 16000.0));
    ASSERT_GE(out.size(), size_t(16384) * 2);
    constexpr int kWindow = 4410;  // 440 Hz and 3 kHz both on bins
    for (size_t first = 0; first + kWindow <= out.size() / 2; first += kWindow) {
        EXPECT_LT(binAmplitude(out, first, kWindow, 44), 2e-3) << first;
    }
    // Opening again (the next song) flushes too.
    runRoomBlocks(*effect, test::sine(kRoomRate, 2, 16 * kRoomBlock, 440.0, 16000.0));
    ASSERT_EQ(effect->open(kRoomRate, 2), 0);
    effect->setParameter(ParamRecord({0}, {2}).get());
    const Pcm next = runRoomBlocks(*effect, test::sine(kRoomRate, 2, 24 * kRoomBlock, 3000.0, 16000.0));
    for (size_t first = 0; first + kWindow <= next.size() / 2; first += kWindow) {
        EXPECT_LT(binAmplitude(next, first, kWindow, 44), 2e-3) << first;
    }
}

TEST(AGCEffect, TakesNoParameters) {
    const auto effect = openRoomEffect(EffectType::AGC);
    EXPECT_EQ(effect->setParameter(ParamRecord({0}, {3}).get()), 0);
}

/// RMS of the left channel over frames [first, end), relative to full scale.
double agcRms(const Pcm& pcm, size_t first) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = first * 2; i < pcm.size(); i += 2, ++n) sum += double(pcm[i]) * pcm[i];
    return n > 0 ? std::sqrt(sum / n) / 32767.0 : 0.0;
}

/// The automatic gain's target in double: the band-limited mean square of
/// the louder channel (band-pass at 2.2 kHz, Q 0.33), 0 dB there being
/// about -23 dBFS, corrected by ratio 5 and shaped.
double agcLawGain(const Pcm& pcm) {
    static const std::vector<std::vector<double>> rows =
        test::biquadResponse(R"([{"design": "band_pass", "freq": 2200, "rate": 44100, "q": 0.33, "probes": []}])");
    EXPECT_EQ(rows.size(), 1u);
    if (rows.size() != 1 || rows[0].size() != 5) return 0.0;
    const std::vector<double>& c = rows[0];
    double power = 0.0;
    for (int channel = 0; channel < 2; ++channel) {
        double h[4] = {};
        double sum = 0.0;
        const size_t frames = pcm.size() / 2;
        for (size_t i = 0; i < frames; ++i) {
            const double x = pcm[i * 2 + channel] / 32767.0;
            const double y = c[0] * x + c[1] * h[0] + c[2] * h[1] + c[3] * h[2] + c[4] * h[3];
            h[1] = h[0];
            h[0] = x;
            h[3] = h[2];
            h[2] = y;
            sum += y * y;
        }
        power = std::max(power, sum / frames);
    }
    const double level = 23.0 + 10.0 * std::log10(power + 1e-10);
    const double correction = level / (1.0 + 5.0) - level;
    const double shaped = correction - 50.0 * (correction / 100.0) * (correction / 100.0);
    return std::min(std::pow(10.0, shaped / 20.0), 2.0);
}

TEST(AGCEffect, SettlesQuietAndLoudNoiseWhereTheLawSays) {
    struct Case {
        double rmsDb;
        double toleranceDb;
    };
    for (const Case c : {Case{-40.0, 0.3}, Case{-10.0, 0.5}}) {
        const auto effect = openRoomEffect(EffectType::AGC);
        const int amplitude = int(std::lround(32767 * std::pow(10.0, c.rmsDb / 20.0) * std::sqrt(3.0)));
        const Pcm in = test::noise(2, 12 * kRoomRate, amplitude, 21);
        const Pcm out = runRoomBlocks(*effect, in);
        ASSERT_EQ(out.size(), in.size());
        const size_t settled = size_t(9) * kRoomRate;
        const double gainDb = 20.0 * std::log10(agcRms(out, settled) / agcRms(in, settled));
        const double lawDb = 20.0 * std::log10(agcLawGain(in) * kRoomRestingGain);
        EXPECT_NEAR(gainDb, lawDb, c.toleranceDb) << c.rmsDb;
        if (c.rmsDb == -40.0) {
            EXPECT_NEAR(gainDb, 6.0, 0.3);
        }
    }
}

TEST(AGCEffect, NoSampleRisesAboveTheLimiterThreshold) {
    const auto effect = openRoomEffect(EffectType::AGC);
    Pcm in = test::noise(2, 4 * kRoomRate, 32767, 23);
    // Loud, then quiet long enough for the gain to rise, then loud again.
    std::fill(in.begin() + size_t(kRoomRate) * 2, in.begin() + size_t(3) * kRoomRate * 2, int16_t{0});
    for (size_t i = size_t(kRoomRate) * 2; i < size_t(3) * kRoomRate * 2; ++i) in[i] = int16_t((i * 7919) % 601 - 300);
    const Pcm out = runRoomBlocks(*effect, in);
    const int threshold = int(std::ceil(0.9999 * 32767));
    for (const int16_t s : out) ASSERT_LE(std::abs(int{s}), threshold);
}

}  // namespace
}  // namespace PlimoPlayer
