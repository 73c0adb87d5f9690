// The bass engine through its operations table, against the response its
// coefficient table and formulas give (bass_response.py).
#include "EqResponse.h"
#include "Signal.h"

#include "engine/effects/dsp/DBCVModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

namespace PlimoPlayer {
namespace {

using test::Pcm;

constexpr int kRate = 44100;
// The limiters' gain with no peaks, 0.0999 / 0.1001.
constexpr double kRestingGain = 0.0999 / 0.1001;
// In frames. An index into interleaved stereo needs twice as much.
constexpr int kLimiterDelay = 255;
// The largest float below 1, so an output that meets this bound stays short of full scale.
constexpr double kThreshold = 16777215.0 / 16777216.0;

struct ModuleRelease {
    // The module is released through its own table, which also gives back the table itself, so
    // nothing else may delete the pointer.
    void operator()(_DSPModule* module) const { module->dbcv_release(module); }
};
using Module = std::unique_ptr<_DSPModule, ModuleRelease>;

// The order matters: the other slots answer 0 until dbcv_create has given the module its state.
Module makeEngine(int rate = kRate) {
    Module module(dbcvNewModule());
    EXPECT_TRUE(module);
    EXPECT_EQ(module->dbcv_create(module.get()), 1);
    EXPECT_EQ(module->dbcv_set_format(module.get(), rate, 2), 1);
    return module;
}

// The defaults leave bass and equaliser off, so a test names only what it turns on.
struct Setting {
    int bass = 0;
    int equaliser = 0;
    int type = 1;
    int mode = 0;
    float level = 0.0f;
};

// Sets all five values, so nothing from an earlier setting remains.
void apply(_DSPModule* m, const Setting& s) {
    m->dbcv_set_mode(m, s.mode);
    m->dbcv_set_level(m, s.level);
    m->dbcv_set_bass_type(m, s.type);
    m->dbcv_set_bass(m, s.bass);
    m->dbcv_set_equaliser(m, s.equaliser);
}

/// Runs the signal through in calls of `frames` and gives back what the
/// engine answered, in order, without the calls that answered 0.
template <typename Sample>
std::vector<Sample> played(_DSPModule* m, std::vector<Sample> pcm, int frames = 1024) {
    std::vector<Sample> out;
    // Steps by whole calls of stereo frames. A rest shorter than one call is dropped, so the
    // output can be shorter than the input even when each call answers.
    for (size_t begin = 0; begin + size_t(frames) * 2 <= pcm.size(); begin += size_t(frames) * 2) {
        Sample* const piece = pcm.data() + begin;
        // The engine writes its output over the input, which is why the signal is taken by value.
        // The answer counts frames, and only that many are kept.
        int answered = 0;
        if constexpr (std::is_same_v<Sample, float>) {
            answered = m->dbcv_process_f32(m, piece, frames);
        } else {
            answered = m->dbcv_process_s16(m, piece, frames);
        }
        out.insert(out.end(), piece, piece + size_t(answered) * 2);
    }
    return out;
}

std::string probesJson(const std::vector<double>& probes) { return test::jsonList(probes); }

// Covers two cases: a table whose state was never created, and a null module. In both the buffers
// must stay as they were.
TEST(DBCVEngine, SlotsWithoutStateOrTableDoNothingAndAnswerZero) {
    Module module(dbcvNewModule());
    ASSERT_TRUE(module);
    for (_DSPModule* m : {module.get(), static_cast<_DSPModule*>(nullptr)}) {
        // The slots are reached through the real table, so null is passed only as an argument and
        // never followed here.
        _DSPModule& table = *module;
        int16_t pcm[2048] = {1};
        float floats[2048] = {0.5f};
        EXPECT_EQ(table.dbcv_set_format(m, kRate, 2), 0);
        EXPECT_EQ(table.dbcv_set_bass(m, 1), 0);
        EXPECT_EQ(table.dbcv_set_mode(m, 1), 0);
        EXPECT_EQ(table.dbcv_set_level(m, 0.5f), 0);
        EXPECT_EQ(table.dbcv_set_bass_type(m, 0), 0);
        EXPECT_EQ(table.dbcv_set_equaliser(m, 1), 0);
        EXPECT_EQ(table.dbcv_process_s16(m, pcm, 1024), 0);
        EXPECT_EQ(table.dbcv_process_f32(m, floats, 1024), 0);
        EXPECT_EQ(pcm[0], 1);
        EXPECT_EQ(floats[0], 0.5f);
    }
    EXPECT_EQ(module->dbcv_create(nullptr), 0);
    EXPECT_EQ(module->dbcv_release(nullptr), 0);
    // Releasing a table that never got a state frees the table (the
    // sanitizer build would report it otherwise).
    _DSPModule* bare = dbcvNewModule();
    ASSERT_NE(bare, nullptr);
    bare->dbcv_release(bare);
}

TEST(DBCVEngine, FormatTable) {
    struct Case {
        int rate, channels, answer;
    };
    // Refused are channel counts other than two and the rates 44099 and 22050. Accepted are stereo
    // at 44100, 48000 and 96000 Hz.
    const Case cases[] = {{44100, 1, 0}, {44100, 3, 0}, {44099, 2, 0}, {22050, 2, 0},
                          {44100, 2, 1}, {48000, 2, 1}, {96000, 2, 1}};
    for (const Case& c : cases) {
        Module m(dbcvNewModule());
        ASSERT_EQ(m->dbcv_create(m.get()), 1);
        // Half a block queued: a refused format must leave it there.
        Pcm pcm = test::noise(2, 512, 1000, 1);
        // Works without a call to dbcv_set_format, since dbcv_create already leaves a usable
        // format.
        ASSERT_EQ(m->dbcv_process_s16(m.get(), pcm.data(), 512), 0);
        // The answer alone would not show whether the queue was touched, so the next call of 512
        // frames tells the two outcomes apart.
        EXPECT_EQ(m->dbcv_set_format(m.get(), c.rate, c.channels), c.answer) << c.rate << "/" << c.channels;
        // Refused: the 512 frames still wait, so 512 more make a block.
        // Accepted: the queues were emptied and the engine waits again.
        EXPECT_EQ(m->dbcv_process_s16(m.get(), pcm.data(), 512), c.answer == 0 ? 512 : 0) << c.rate;
    }
}

// The engine works in blocks of 1024 frames. The first 512 only wait; the second 512 complete a
// block, of which 512 frames are handed out and 512 kept for the next call. From then on there is
// enough for each call.
TEST(DBCVEngine, HalfBlockCallsAnswerZeroOnceThenAlwaysTheirSize) {
    Module m = makeEngine();
    apply(m.get(), {.bass = 1, .equaliser = 1});
    Pcm pcm = test::noise(2, 512, 8000, 2);
    const Pcm untouched = pcm;
    EXPECT_EQ(m->dbcv_process_s16(m.get(), pcm.data(), 512), 0);
    // A call that answers 0 must leave the caller's buffer alone.
    EXPECT_EQ(pcm, untouched);
    for (int call = 0; call < 40; ++call) {
        pcm = test::noise(2, 512, 8000, 3 + call);
        ASSERT_EQ(m->dbcv_process_s16(m.get(), pcm.data(), 512), 512) << call;
    }
    // Other sizes (512 frames wait, so 600 more make a block) and nothing.
    EXPECT_EQ(m->dbcv_process_s16(m.get(), pcm.data(), 0), 0);
    // Neither an empty call nor a null buffer may disturb the queue, or the next call could not
    // answer in full.
    EXPECT_EQ(m->dbcv_process_s16(m.get(), nullptr, 512), 0);
    pcm = test::noise(2, 600, 8000, 99);
    // 512 waiting frames and 600 new ones make 1112, enough for one block of 1024. Of that, 600 go
    // out and 424 stay for later.
    EXPECT_EQ(m->dbcv_process_s16(m.get(), pcm.data(), 600), 600);
}

TEST(DBCVEngine, AllOffIsTheInputDelayedByTheLimiterTimesItsRestingGain) {
    for (const int rate : {44100, 96000}) {
        Module m = makeEngine(rate);
        const Pcm input = test::noise(2, 20 * 1024, 20000, 4);
        const Pcm output = played(m.get(), input, 512);
        // The first call answers 0 and adds nothing, so 512 frames, or 1024 samples, are missing
        // from the end.
        ASSERT_EQ(output.size(), input.size() - 1024);
        for (size_t i = 2000 * 2; i < output.size(); ++i) {
            // The half block of waiting does not shift the signal here, because played joins the
            // answers without a gap. Only the limiter's 255 frames remain as delay.
            const double want = input[i - kLimiterDelay * 2] * kRestingGain;
            ASSERT_NEAR(output[i], want, 1.0) << rate << " Hz, sample " << i;
        }
        // Until the delay line has filled, the output is silence.
        for (size_t i = 0; i < kLimiterDelay * 2; ++i) ASSERT_EQ(output[i], 0) << i;
    }
}

// Steady-state gain in dB of a -30 dBFS sine, both channels alike.
double sineGainDb(_DSPModule* m, int rate, double frequency) {
    // -30 dBFS is an amplitude of about 1036, low enough to keep the limiters at their resting
    // gain, which the expected values rely on.
    const Pcm input = test::sine(rate, 2, rate * 3 / 2, frequency, 32768.0 * std::pow(10.0, -30.0 / 20.0));
    const Pcm output = played(m, input);
    // played drops an incomplete last block, so the input is cut to the same length before the two
    // are compared.
    const Pcm aligned(input.begin(), input.begin() + output.size());
    return test::steadyGainDb(aligned, output, 2, 0, rate, frequency, rate / 2);
}

TEST(DBCVEngine, DynamicBassOfEachTypeFollowsTheCoefficientTable) {
    const std::vector<double> probes = {30, 50, 56, 64, 74, 90, 150, 400, 1000};
    struct Case {
        int type, rate;
    };
    // Any type other than 0 and 1 is the third set.
    const Case cases[] = {{0, 44100}, {1, 44100}, {7, 44100}, {0, 48000}, {1, 48000}, {-1, 48000}};
    std::ostringstream json;
    json << '[';
    for (const Case& c : cases) {
        // The engine gets 7 and -1 as they are, while the oracle is asked for set 2, which both
        // should select.
        json << (&c == cases ? "" : ",") << R"({"path": "bass", "type": )" << (c.type == 0 || c.type == 1 ? c.type : 2)
             << R"(, "rate": )" << c.rate << R"(, "probes": )" << probesJson(probes) << '}';
    }
    json << ']';
    const auto expected = test::bassResponse(json.str());
    ASSERT_EQ(expected.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        for (size_t p = 0; p < probes.size(); ++p) {
            // A new engine for each probe, so no filter carries over the previous tone.
            Module m = makeEngine(cases[k].rate);
            apply(m.get(), {.bass = 1, .type = cases[k].type});
            // The oracle leaves out the limiters, so their resting gain, about -0.017 dB, is
            // multiplied in.
            const double want = 20.0 * std::log10(expected[k][p] * kRestingGain);
            EXPECT_NEAR(sineGainDb(m.get(), cases[k].rate, probes[p]), want, 0.3)
                << "type " << cases[k].type << " at " << cases[k].rate << " Hz, " << probes[p] << " Hz";
        }
    }
}

TEST(DBCVEngine, AboveFortyEightKilohertzALeftOnlyToneAddsOneBassComponentToBoth) {
    constexpr int kHigh = 96000;
    const auto expected = test::bassResponse(R"([{"path": "low", "type": 1, "rate": 96000, "probes": [60]}])");
    ASSERT_EQ(expected.size(), 1u);
    Module m = makeEngine(kHigh);
    apply(m.get(), {.bass = 1});
    Pcm input = test::sine(kHigh, 2, kHigh * 2, 60.0, 1000.0);
    // With the right input silent, whatever comes out on the right must have been made from the
    // left.
    test::silence(input, 2, 1);
    const Pcm output = played(m.get(), input);
    // The first second is left out so the bass filters can settle.
    const int first = kHigh;
    // The right channel is the bass component alone; the left is its dry
    // tone plus the same component.
    const double right = test::rms(output, 2, 1, first);
    // The RMS of a steady tone does not depend on the delay, so the input needs no shift here.
    const double dry = test::rms(input, 2, 0, first);
    EXPECT_NEAR(20.0 * std::log10(right / dry), 20.0 * std::log10(expected[0][0] * kRestingGain), 0.3);
    // The bass component is equal on both sides and cancels in the difference, which leaves the
    // delayed dry tone. Two rounded samples go into it, hence the bound of 2.
    for (size_t i = size_t(first) * 2; i < output.size(); i += 2) {
        const double leftMinusRight = output[i] - output[i + 1];
        ASSERT_NEAR(leftMinusRight, input[i - kLimiterDelay * 2] * kRestingGain, 2.0) << i;
    }
}

TEST(DBCVEngine, LevelLowersTheDrySignalOrTheAutomaticGainsTarget) {
    // Plain mode: far above the resonance the output is the dry part.
    Module plain = makeEngine();
    apply(plain.get(), {.bass = 1, .level = 0.5f});
    // Level 0.5 halves the dry part, so with the limiters' resting gain about -6.04 dB is
    // expected.
    EXPECT_NEAR(sineGainDb(plain.get(), kRate, 5000.0), 20.0 * std::log10(0.5 * kRestingGain), 0.05);

    // Automatic-gain mode: the target is 1 - level, so once the gains have
    // settled, level 0.5 is half of level 0 on a loud tone.
    const Pcm loud = test::sine(kRate, 2, kRate * 5, 2200.0, 16000.0);
    std::vector<Pcm> outputs;
    for (const float level : {0.0f, 0.5f}) {
        Module m = makeEngine();
        apply(m.get(), {.bass = 1, .mode = 1, .level = level});
        outputs.push_back(played(m.get(), loud));
    }
    // Only the fifth second is measured, after the gains have had four seconds to settle.
    const int last = kRate * 4;
    // A ratio of two outputs, so the limiters' resting gain cancels and needs no factor.
    const double ratio = test::rms(outputs[1], 2, 0, last) / test::rms(outputs[0], 2, 0, last);
    EXPECT_NEAR(20.0 * std::log10(ratio), 20.0 * std::log10(0.5), 0.05);
    // Makes sure the automatic gain really turned the tone down. Otherwise the halving above could
    // come from plain scaling of the dry signal.
    EXPECT_LT(test::rms(outputs[0], 2, 0, last), test::rms(loud, 2, 0, last) * 0.9);
}

TEST(DBCVEngine, FullScaleStaysUnderTheThresholdAndSixteenBitsMatchFloats) {
    struct Case {
        const char* what;
        int rate;
        Setting setting;
    };
    const Case cases[] = {
        {"bass", 44100, {.bass = 1}},
        {"bass and equaliser", 44100, {.bass = 1, .equaliser = 1}},
        {"lowest type, 48 kHz", 48000, {.bass = 1, .equaliser = 1, .type = 0}},
        {"mono bass, 96 kHz", 96000, {.bass = 1, .equaliser = 1}},
        {"automatic gain", 44100, {.bass = 1, .equaliser = 1, .mode = 1, .level = 0.2f}},
    };
    for (const Case& c : cases) {
        const Pcm square = test::square(2, c.rate * 2, c.rate / 50, 32767);
        std::vector<float> floats(square.size());
        // The same scale as between the two outputs below, so both engines get the same signal:
        // 32767 becomes 32767 / 32768.
        std::transform(square.begin(), square.end(), floats.begin(), [](int16_t s) { return s / 32768.0f; });
        // Two engines, because queues, filters and limiters keep state and one cannot play both
        // versions from the same start.
        Module s16 = makeEngine(c.rate);
        Module f32 = makeEngine(c.rate);
        apply(s16.get(), c.setting);
        apply(f32.get(), c.setting);
        const Pcm out16 = played(s16.get(), square);
        const std::vector<float> outFloat = played(f32.get(), floats);
        ASSERT_EQ(out16.size(), outFloat.size());
        float peak = 0.0f;
        for (size_t i = 0; i < outFloat.size(); ++i) {
            ASSERT_LE(std::fabs(outFloat[i]), kThreshold) << c.what << ", sample " << i;
            // Compared in steps of 16 bits, with room for four of them.
            ASSERT_NEAR(out16[i], outFloat[i] * 32768.0, 4.0) << c.what << ", sample " << i;
            peak = std::max(peak, std::fabs(outFloat[i]));
        }
        // The limiter worked: the path drives the square well past full scale.
        EXPECT_GT(peak, 0.99f) << c.what;
    }
}

TEST(DBCVEngine, CreateAgainStartsOverWithTheDefaults) {
    const Pcm input = test::noise(2, 8 * 1024, 12000, 9);
    // This engine never gets a format, so it stands for the defaults that dbcv_create sets.
    Module fresh(dbcvNewModule());
    ASSERT_EQ(fresh->dbcv_create(fresh.get()), 1);
    fresh->dbcv_set_bass(fresh.get(), 1);

    Module reused = makeEngine(48000);
    apply(reused.get(), {.bass = 1, .equaliser = 1, .type = 0, .mode = 1, .level = 0.3f});
    // The output does not matter here. The run fills filters, gains and limiters with history that
    // dbcv_create has to clear.
    played(reused.get(), input);
    ASSERT_EQ(reused->dbcv_create(reused.get()), 1);
    reused->dbcv_set_bass(reused.get(), 1);

    // Exact equality: any setting, rate or filter memory left from before would show up in the
    // samples.
    EXPECT_EQ(played(reused.get(), input, 512), played(fresh.get(), input, 512));
}

TEST(DBCVEngine, SettingTheSameFormatAgainClearsEveryFilter) {
    const Pcm input = test::noise(2, 8 * 1024, 12000, 10);
    const Setting all{.bass = 1, .equaliser = 1, .mode = 1, .level = 0.1f};
    Module once = makeEngine(48000);
    apply(once.get(), all);
    const Pcm first = played(once.get(), input);
    // The settings are not applied again afterwards, so the equal second run also shows that a new
    // format keeps them and clears only the signal history.
    ASSERT_EQ(once->dbcv_set_format(once.get(), 48000, 2), 1);
    EXPECT_EQ(played(once.get(), input), first);
}

}  // namespace
}  // namespace PlimoPlayer
