/*
 * Checks the numbers a reverb derives from its settings and then the sound it makes. The parameter
 * tests alter a copy of one preset, call `update` and read `parameters()`. The sound tests send a
 * unit impulse through the full or the standard path: `impulseResponse` collects the left channel,
 * `bandPassed` can narrow it to an octave, and `rt60` turns it into a decay time. `update` gets 1
 * before `processFull` and 0 before `processStandard`, so the two calls have to agree. One test
 * calls `distributeGain` directly on a hand-built speaker layout.
 */
#include "engine/effects/dsp/APMultiBiquad.h"
#include "engine/effects/dsp/ReverbPanning.h"
#include "engine/effects/dsp/Reverberator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace PlimoPlayer {
namespace {

constexpr float kDegree = 3.1415927f / 180.0f;
// `impulseResponse`, `rt60` and `bandPassed` all count time at this rate, so a reverb created at
// another rate would be measured wrongly by them.
constexpr int kReverbRate = 44100;
// Output channel for each speaker. With a speaker count of 2 the first two entries matter here;
// the rest fill the array up to nine.
const int kStereoMap[9] = {0, 1, 2, 2, 2, 2, 2, 2, 2};
// Runs parallel to `kStereoMap`: speaker 0 sits at -90 degrees (left), speaker 1 at +90 degrees
// (right), both in radians.
const float kSideAngles[9] = {-90 * kDegree, 90 * kDegree, 0, 0, 0, 0, 0, 0, 0};

// `create` reports a refused layout as null, which is why the tests assert on the result before
// they use it.
std::unique_ptr<Reverberator> sideSpeakers(int rate = kReverbRate) {
    return Reverberator::create(rate, 2, kStereoMap, kSideAngles);
}

// Returned by value, so a test can change fields without touching the shared preset table.
ReverbProperties roomPreset20() { return kReverbPresets[20]; }

/// The left output for a unit impulse, `seconds` long.
std::vector<float> impulseResponse(Reverberator& reverb, bool full, double seconds) {
    const int total = static_cast<int>(seconds * kReverbRate);
    std::vector<float> left;
    // Starts out all zero, so setting sample 0 alone makes the impulse.
    std::vector<float> in(Reverberator::kBlock);
    std::vector<std::vector<float>> out(kReverbMaxChannels, std::vector<float>(Reverberator::kBlock));
    std::array<float*, kReverbMaxChannels> buffers{};
    for (int c = 0; c < kReverbMaxChannels; ++c) buffers[c] = out[c].data();
    in[0] = 1.0f;
    while (static_cast<int>(left.size()) < total) {
        // Cleared before every block so that what is collected belongs to this call alone, whether
        // the reverb adds to its output buffers or overwrites them.
        for (auto& buffer : out) std::fill(buffer.begin(), buffer.end(), 0.0f);
        if (full) reverb.processFull(in.data(), Reverberator::kBlock, buffers);
        else reverb.processStandard(in.data(), Reverberator::kBlock, buffers);
        // From the second block on the input is silence, and what comes out is purely the tail.
        in[0] = 0.0f;
        left.insert(left.end(), out[0].begin(), out[0].end());
    }
    // The loop works in whole blocks and can overshoot; this cuts the response to the exact length
    // asked for.
    left.resize(total);
    return left;
}

/// Twice the time the Schroeder decay curve takes from -5 to -35 dB.
double rt60(const std::vector<float>& response) {
    // The extra zero at the end lets the backward sum read `remaining[n + 1]` at the last sample.
    std::vector<double> remaining(response.size() + 1, 0.0);
    // Summing from the end gives the energy still to come at each sample, a curve that never
    // rises, so the first crossing of a level is well defined.
    for (size_t n = response.size(); n-- > 0;) remaining[n] = remaining[n + 1] + double(response[n]) * response[n];
    // Levels are relative to the total energy: -5 dB is about 0.316 of it. A level not reached
    // within the response yields its length.
    const auto firstBelow = [&](double db) {
        const double level = remaining[0] * std::pow(10.0, db / 10.0);
        for (size_t n = 0; n < response.size(); ++n)
            if (remaining[n] <= level) return static_cast<double>(n);
        return static_cast<double>(response.size());
    };
    // The 30 dB span is doubled to stand for 60 dB. An even 1.5 s decay crosses -5 dB at 0.125 s
    // and -35 dB at 0.875 s: 2 * 0.75 = 1.5.
    return 2.0 * (firstBelow(-35.0) - firstBelow(-5.0)) / kReverbRate;
}

// The filter is built anew on each call, so no state carries over from one band to the next.
std::vector<float> bandPassed(const std::vector<float>& response, double centre) {
    APMultiBiquad band;
    band.design(2, true, 0.0, centre, kReverbRate, 1.0);  // one octave wide
    std::vector<float> out;
    out.reserve(response.size());
    for (const float s : response) out.push_back(band.Process(s));
    return out;
}

TEST(Reverberator, CreateRefusesWhatItCannotLayOut) {
    EXPECT_EQ(Reverberator::create(kReverbRate, 10, kStereoMap, kSideAngles), nullptr);
    EXPECT_EQ(Reverberator::create(kReverbRate, 2, nullptr, kSideAngles), nullptr);
    EXPECT_EQ(Reverberator::create(kReverbRate, 2, kStereoMap, nullptr), nullptr);
    // Channel numbers run from 0 to 8, so the 9 for the second speaker is the first value out of
    // range.
    const int outside[9] = {0, 9, 2, 2, 2, 2, 2, 2, 2};
    EXPECT_EQ(Reverberator::create(kReverbRate, 2, outside, kSideAngles), nullptr);
    const auto reverb = sideSpeakers();
    ASSERT_NE(reverb, nullptr);
    // These are the values straight after creation, before any `update`.
    EXPECT_EQ(reverb->parameters().modulationRange, 1u);
    EXPECT_EQ(reverb->parameters().modulationIndex, 0u);
    EXPECT_EQ(reverb->parameters().masterLowPass, 0.0f);
}

TEST(Reverberator, ConfigureSizesOneMemoryAndKeepsItAcrossRatesOfTheSameSize) {
    auto reverb = sideSpeakers();
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->memoryLength(), 127360u);
    // The exponent scales the coefficient with the sample rate: 100000 / 44100 is about 2.27,
    // giving roughly 0.00102.
    EXPECT_FLOAT_EQ(reverb->parameters().modulationCoeff, std::pow(0.048f, 100000.0f / 44100.0f));
    // (uint)(0.0015 * 44100) = 66, (uint)(0.0151 * 44100) = 665, (uint)(0.0133 * 44100) = 586.
    EXPECT_EQ(reverb->parameters().earlyOffset[0], 66u);
    EXPECT_EQ(reverb->parameters().allPassOffset[0], 665u);
    EXPECT_EQ(reverb->parameters().echoAllPassOffset, 586u);
    ASSERT_TRUE(reverb->configure(48000, 2, kStereoMap, kSideAngles));
    EXPECT_EQ(reverb->memoryLength(), 127360u);
    // Half of 44100 needs exactly half the memory: 127360 / 2 = 63680.
    ASSERT_TRUE(reverb->configure(22050, 2, kStereoMap, kSideAngles));
    EXPECT_EQ(reverb->memoryLength(), 63680u);
    // A refused rate must leave the earlier configuration's memory as it was.
    EXPECT_FALSE(reverb->configure(0, 2, kStereoMap, kSideAngles));
    EXPECT_EQ(reverb->memoryLength(), 63680u);
}

// Each case pairs a change to the preset with a predicate on the resulting parameters. The lambdas
// capture nothing, which is what lets them convert to plain function pointers.
TEST(Reverberator, UpdateDerivesParametersFromTheProperties) {
    struct Case {
        const char* name;
        void (*change)(ReverbProperties&);
        bool (*holds)(const Reverberator::Parameters&);
    };
    const Case cases[] = {
        {"gain HF 1 disables the master low-pass", [](ReverbProperties& p) { p.gainHF = 1.0f; },
         [](const Reverberator::Parameters& q) { return q.masterLowPass == 0.0f; }},
        {"gain HF 0.9999 too", [](ReverbProperties& p) { p.gainHF = 0.9999f; },
         [](const Reverberator::Parameters& q) { return q.masterLowPass == 0.0f; }},
        {"modulation time 0 gives range 1", [](ReverbProperties& p) { p.modulationTime = 0.0f; },
         [](const Reverberator::Parameters& q) { return q.modulationRange == 1u && q.modulationIndex == 0u; }},
        {"modulation 0.25 s", [](ReverbProperties& p) { p.modulationTime = 0.25f; },
         [](const Reverberator::Parameters& q) { return q.modulationRange == 11025u; }},
        {"diffusion 1 mixes at 1", [](ReverbProperties& p) { p.diffusion = 1.0f; },
         [](const Reverberator::Parameters& q) { return std::fabs(q.mixingCoeff - 1.0f) < 1e-5f; }},
        {"diffusion 0 does not mix", [](ReverbProperties& p) { p.diffusion = 0.0f; },
         [](const Reverberator::Parameters& q) { return q.mixingCoeff == 0.0f && q.allPassFeed == 0.0f; }},
        {"decay shorter than a line",
         [](ReverbProperties& p) {
             // A line's length divided by this decay time is the exponent used below: 0.34 / 0.01
             // = 34.
             p.decayTime = 0.01f;
             p.density = 1.0f;
         },
         [](const Reverberator::Parameters& q) {
             // Line 3 is 0.068 * 5 = 0.34 s long: 0.001^34, times x = 0.5.
             return q.lineCoeff[3] < 1e-30f && q.lineCoeff[0] < 1e-5f;
         }},
        {"negative delays read the newest sample",
         [](ReverbProperties& p) {
             p.reflectionsDelay = -1.0f;
             p.lateReverbDelay = -1.0f;
         },
         [](const Reverberator::Parameters& q) { return q.earlyTap == 0u && q.lateTap == 0u; }},
        {"huge times stay within their lines",
         [](ReverbProperties& p) {
             // Seconds times the sample rate would be far beyond any integer here, and converting
             // such a float is undefined, so these offsets have to be limited first. The expected
             // values are those limits.
             p.reflectionsDelay = 1e30f;
             p.echoTime = 1e30f;
             p.modulationTime = 1e30f;
             p.density = 1e30f;
         },
         [](const Reverberator::Parameters& q) {
             return q.earlyTap == 32768u && q.echoOffset == 16384u && q.modulationRange == 16384u &&
                    q.lineOffset[0] == 8192u && q.decorrelatorTap[2] == 4096u;
         }},
    };
    for (const Case& c : cases) {
        // A new reverb per case keeps one case's settings from leaking into the next.
        auto reverb = sideSpeakers();
        ASSERT_NE(reverb, nullptr);
        ReverbProperties properties = roomPreset20();
        c.change(properties);
        reverb->update(properties, 1, 1.0f);
        EXPECT_TRUE(c.holds(reverb->parameters())) << c.name;
    }
}

TEST(Reverberator, LowGainHfIsFlooredAndHfLimitCapsTheDamping) {
    auto reverb = sideSpeakers();
    ASSERT_NE(reverb, nullptr);
    ReverbProperties properties = roomPreset20();
    properties.gainHF = 0.0001f;
    reverb->update(properties, 1, 1.0f);
    const float floored = reverb->parameters().masterLowPass;
    properties.gainHF = 0.001f;
    reverb->update(properties, 1, 1.0f);
    // Both gains, 0.0001 and 0.001, end at the same coefficient, so the floor lies at 0.001 or
    // above. The check against 0.5 rules out that they agree merely because the filter is off.
    EXPECT_EQ(reverb->parameters().masterLowPass, floored);
    EXPECT_GT(floored, 0.5f);

    // Preset 20's ratio 1.5 means no damping unless air absorption caps it.
    properties.decayHFLimit = 0;
    reverb->update(properties, 1, 1.0f);
    EXPECT_EQ(reverb->parameters().lowPassCoeff[0], 0.0f);
    // With the limit on, the air absorption gain of 0.9 takes over from the ratio and damping
    // appears, held to at most 0.98.
    properties.decayHFLimit = 1;
    properties.airAbsorptionGainHF = 0.9f;
    reverb->update(properties, 1, 1.0f);
    EXPECT_GT(reverb->parameters().lowPassCoeff[0], 0.0f);
    EXPECT_LE(reverb->parameters().lowPassCoeff[0], 0.98f);
}

TEST(Reverberator, PansReflectionsByTheirVectorOnSideSpeakers) {
    struct Case {
        float x, z;
        float left, right;
    };
    // Equal power on two speakers: each gain is about 0.707 and the squares add up to 1.
    const float half = std::sqrt(0.5f);
    const Case cases[] = {
        {0, 0, 1, 1}, {1, 0, 0, 1}, {-1, 0, 1, 0}, {0, 1, half, half}, {2, 0, 0, 1},
    };
    for (const Case& c : cases) {
        auto reverb = sideSpeakers();
        ASSERT_NE(reverb, nullptr);
        ReverbProperties properties = roomPreset20();
        properties.reflectionsPan = {c.x, 0, c.z};
        reverb->update(properties, 1, 1.0f);
        // x points right and z forward. No vector at all gives both speakers the ambient gain of
        // 1, straight ahead splits evenly, and a vector of length 2 pans like one of length 1.
        const auto& gains = reverb->parameters().earlyPan;
        EXPECT_NEAR(gains[0], c.left, 1e-3) << c.x << "," << c.z;
        EXPECT_NEAR(gains[1], c.right, 1e-3) << c.x << "," << c.z;
        for (int channel = 2; channel < 9; ++channel) EXPECT_EQ(gains[channel], 0.0f);
        // Zero late vector: ambient sqrt(2/2) on both.
        EXPECT_FLOAT_EQ(reverb->parameters().latePan[0], 1.0f);
        EXPECT_FLOAT_EQ(reverb->parameters().latePan[1], 1.0f);
    }
}

TEST(Reverberator, WideSourcesCoverTheSpeakersTheyReach) {
    // Four speakers; a source half-way to the front-right with half-width
    // pi/2 covers the two front ones fully and the right back partly.
    SpeakerLayout quad;
    // Speakers are listed by rising angle, while gains are indexed by channel number. The back
    // left speaker is therefore entry 0 here but `gains[4]` below.
    quad.count = 4;
    quad.channels = {4, 0, 1, 5, 2, 2, 2, 2, 2};
    quad.angles = {-135 * kDegree, -45 * kDegree, 45 * kDegree, 135 * kDegree};
    ChannelGains gains{};
    distributeGain(quad, 0.0f, std::numbers::pi_v<float> / 2, 1.0f, gains);
    EXPECT_FLOAT_EQ(gains[0], 1.0f);
    EXPECT_FLOAT_EQ(gains[1], 1.0f);
    // The arc runs from -90 to 90 degrees and ends 45 short of each back speaker, half the 90
    // degree spacing: sqrt(1 - 45 / 90).
    EXPECT_NEAR(gains[4], std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(gains[5], std::sqrt(0.5f), 1e-5);

    // Straight behind, reaching across +-pi: the layout is turned before
    // covering, and the two back speakers share the source equally.
    gains = {};
    distributeGain(quad, std::numbers::pi_v<float>, 0.6f, 1.0f, gains);
    // Same rule as above: each back speaker is pi/4 from the source, the arc reaches 0.6, and the
    // shortfall of about 0.185 is divided by the spacing pi/2, giving about 0.94.
    const float partly = std::sqrt(1.0f - (std::numbers::pi_v<float> / 4 - 0.6f) / (std::numbers::pi_v<float> / 2));
    EXPECT_NEAR(gains[4], partly, 1e-5);
    EXPECT_NEAR(gains[5], partly, 1e-5);
    EXPECT_EQ(gains[0], 0.0f);
    EXPECT_EQ(gains[1], 0.0f);
}

TEST(Reverberator, StandardPathGivesEverySpeakerTheSameGain) {
    const int map[9] = {0, 1, 2, 3, 4, 5, 2, 2, 2};
    const float angles[9] = {-30 * kDegree, 30 * kDegree, 0, 0, -110 * kDegree, 110 * kDegree, 0, 0, 0};
    auto reverb = Reverberator::create(kReverbRate, 6, map, angles);
    ASSERT_NE(reverb, nullptr);
    reverb->update(roomPreset20(), 0, 1.0f);
    // Six gains of about 0.577 carry a summed square of 2, the same total as two speakers at 1.
    for (int c = 0; c < 6; ++c) EXPECT_FLOAT_EQ(reverb->parameters().latePan[c], std::sqrt(2.0f / 6.0f)) << c;
    for (int c = 6; c < 9; ++c) EXPECT_EQ(reverb->parameters().latePan[c], 0.0f) << c;
}

TEST(Reverberator, ChannelsTakeEarlyAndLateOutputByChannelNumberModFour) {
    // Speakers feeding channels 0 and 4 both read output row 0.
    const int map[9] = {0, 4, 2, 2, 2, 2, 2, 2, 2};
    // Differs from `plain` just in the second speaker's channel, 4 instead of 1.
    auto reverb = Reverberator::create(kReverbRate, 2, map, kSideAngles);
    auto plain = sideSpeakers();
    ASSERT_NE(reverb, nullptr);
    ASSERT_NE(plain, nullptr);
    reverb->update(roomPreset20(), 1, 1.0f);
    plain->update(roomPreset20(), 1, 1.0f);
    std::vector<float> in(Reverberator::kBlock, 0.0f);
    in[0] = 1.0f;
    std::vector<std::vector<float>> a(9, std::vector<float>(Reverberator::kBlock));
    std::vector<std::vector<float>> b(9, std::vector<float>(Reverberator::kBlock));
    std::array<float*, 9> pa{}, pb{};
    for (int c = 0; c < 9; ++c) {
        pa[c] = a[c].data();
        pb[c] = b[c].data();
    }
    reverb->processFull(in.data(), Reverberator::kBlock, pa);
    plain->processFull(in.data(), Reverberator::kBlock, pb);
    // 4 mod 4 is 0, so both speakers read the same row. Exact equality also needs equal pan gains
    // for them, which this preset gives.
    EXPECT_EQ(a[4], a[0]);
    EXPECT_EQ(a[0], b[0]);
    // Channel 1 reads another row. Without this check, identical rows would let the comparison
    // above pass for the wrong reason.
    EXPECT_NE(b[1], b[0]);
    // Guards against two silent outputs counting as equal.
    double energy = 0;
    for (const float s : a[0]) energy += s * s;
    EXPECT_GT(energy, 1e-4);
}

TEST(Reverberator, TailLastsTheDecayTimeOnBothPaths) {
    for (const bool full : {true, false}) {
        for (const float decay : {0.5f, 1.5f, 3.0f}) {
            auto reverb = sideSpeakers();
            ASSERT_NE(reverb, nullptr);
            ReverbProperties properties = roomPreset20();
            // Ratio 1 and gain 1 keep treble damping out, so the whole band decays at one rate and
            // can be compared with the decay time.
            properties.decayHFRatio = 1.0f;
            properties.gainHF = 1.0f;
            properties.decayTime = decay;
            reverb->update(properties, full ? 1 : 0, 1.0f);
            // The response runs well past the -35 dB point, since cutting it there would bend the
            // decay curve. For 3 s it is 5 s long, and the tolerance of 12 percent allows 0.36 s
            // either way.
            const double measured = rt60(impulseResponse(*reverb, full, 1.5 * decay + 0.5));
            EXPECT_NEAR(measured, decay, 0.12 * decay) << (full ? "full" : "standard") << " decay " << decay;
        }
    }
}

TEST(Reverberator, HfRatioShortensTheTrebleTail) {
    for (const float ratio : {0.5f, 1.0f}) {
        auto reverb = sideSpeakers();
        ASSERT_NE(reverb, nullptr);
        ReverbProperties properties = roomPreset20();
        properties.decayTime = 2.0f;
        properties.decayHFRatio = ratio;
        properties.gainHF = 1.0f;
        reverb->update(properties, 1, 1.0f);
        const auto response = impulseResponse(*reverb, true, 3.5);
        // Both bands come from one response and are compared with each other, not with the nominal
        // 2 s.
        const double low = rt60(bandPassed(response, 500.0));
        const double high = rt60(bandPassed(response, 5000.0));
        if (ratio < 1.0f) EXPECT_LE(high, 0.7 * low) << "500 Hz " << low << " s, 5 kHz " << high << " s";
        else EXPECT_NEAR(high, low, 0.1 * low) << "500 Hz " << low << " s, 5 kHz " << high << " s";
    }
}

}  // namespace
}  // namespace PlimoPlayer
