#include "engine/core/Allocation.h"
#include "engine/effects/AcappellaEffect.h"

#include "Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace PlimoPlayer {
namespace {

constexpr int kHarmonyRate = 44100;
constexpr double kUpThird = 523.25;
constexpr double kDownThird = 349.23;

/// Runs interleaved audio through the effect in blocks of `blockFrames`
/// and collects the stereo output.
test::Pcm harmonize(AcappellaEffect& effect, const test::Pcm& pcm, int channels, int blockFrames) {
    test::Pcm result;
    const int frames = static_cast<int>(pcm.size()) / channels;
    for (int at = 0; at < frames; at += blockFrames) {
        const int count = std::min(blockFrames, frames - at) * channels;
        test::Pcm block(pcm.begin() + at * channels, pcm.begin() + at * channels + count);
        char* out = nullptr;
        int outSize = 0;
        EXPECT_EQ(effect.run(block.data(), count * 2, &out, &outSize), 0);
        EXPECT_EQ(outSize % 4, 0);
        const auto* got = out != nullptr ? reinterpret_cast<const int16_t*>(out) : block.data();
        result.insert(result.end(), got, got + outSize / 2);
        if (out != nullptr) engineRelease(out);
    }
    return result;
}

/// Amplitude of one frequency in `signal[first, first + length)`, Hann
/// windowed; a sine of amplitude a reads about a.
double harmonyAmplitude(const std::vector<double>& signal, size_t first, size_t length, double frequency) {
    double re = 0.0;
    double im = 0.0;
    double windowSum = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (length - 1));
        const double phase = 2.0 * std::numbers::pi * frequency * i / kHarmonyRate;
        re += signal[first + i] * w * std::cos(phase);
        im -= signal[first + i] * w * std::sin(phase);
        windowSum += w;
    }
    return 2.0 * std::hypot(re, im) / windowSum;
}

/// The first frame at which a 10 ms window centred there reads half the
/// frequency's steady amplitude; with a symmetric window that is where the
/// tone starts.
int onsetFrame(const std::vector<double>& signal, double frequency, double steady) {
    constexpr size_t kWindow = kHarmonyRate / 100;
    for (size_t first = 0; first + kWindow < signal.size(); first += 11) {
        if (harmonyAmplitude(signal, first, kWindow, frequency) >= steady / 2) return int(first + kWindow / 2);
    }
    return -1;
}

/// Where a tone starting after silence comes out of one shifter set up as
/// the effect sets it up, fed the left channel of interleaved stereo.
int bareShifterOnset(const test::Pcm& stereo, int semitones, double frequency) {
    SoundTouchStretcher shifter;
    EXPECT_TRUE(shifter.init(kHarmonyRate, 1, 32));
    EXPECT_TRUE(shifter.setPitchSemitones(semitones));
    std::vector<int16_t> mono(stereo.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[2 * i];
    std::vector<double> out;
    std::vector<int16_t> received(4096);
    for (size_t at = 0; at + 1024 <= mono.size(); at += 1024) {
        shifter.put(mono.data() + at, 1024);
        const int n = shifter.receive(received.data(), 4096);
        out.insert(out.end(), received.begin(), received.begin() + n);
    }
    const double steady = harmonyAmplitude(out, out.size() - kHarmonyRate / 2, kHarmonyRate / 2 - 1, frequency);
    return onsetFrame(out, frequency, steady) - kHarmonyRate / 2;
}

TEST(Acappella, QueueGeometryAtFortyFourKilohertz) {
    for (const int channels : {1, 2}) {
        const auto harmony = Acappella::create(kHarmonyRate, channels, 2048);
        ASSERT_NE(harmony, nullptr);
        EXPECT_EQ(harmony->blockFrames(), 2048 / channels);
        EXPECT_EQ(harmony->dryEnd(), 0);
        EXPECT_EQ(harmony->voice1End(), 1322);
        EXPECT_EQ(harmony->voice2End(), 2646);
        EXPECT_GE(harmony->mixEntries(), (kHarmonyRate * 106 / 1000 + 2048 / channels + 1) * 2);
    }
    for (const auto& [rate, channels] : std::vector<std::pair<int, int>>{{0, 1}, {44100, 0}, {44100, 3}}) {
        EXPECT_EQ(Acappella::create(rate, channels, 2048), nullptr) << rate << " " << channels;
    }
    AcappellaEffect effect;
    EXPECT_EQ(effect.open(kHarmonyRate, 3), -1);
}

TEST(AcappellaEffect, AddsBothVoicesBelowTheDryToneAndLate) {
    AcappellaEffect effect;
    ASSERT_EQ(effect.open(kHarmonyRate, 2), 0);
    constexpr int kSilence = kHarmonyRate / 2;
    constexpr int kTone = kHarmonyRate * 2;
    const double amplitude = 32767.0 * std::pow(10.0, -12.0 / 20.0);
    test::Pcm in(size_t(kSilence) * 2, 0);
    const test::Pcm tone = test::sine(kHarmonyRate, 2, kTone, 440.0, amplitude);
    in.insert(in.end(), tone.begin(), tone.end());
    const test::Pcm out = harmonize(effect, in, 2, 1024);
    const size_t frames = out.size() / 2;
    ASSERT_GT(frames, size_t(kSilence + kHarmonyRate));
    ASSERT_EQ(frames + effect.acappella()->dryEnd() / 2, in.size() / 2);

    // The dry signal passes frame for frame, so what the output adds to the
    // input's left channel is the two voices.
    std::vector<double> left(frames);
    std::vector<double> voices(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = out[2 * i];
        voices[i] = double(out[2 * i]) - in[2 * i];
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
    }
    const size_t steadyFirst = frames - kHarmonyRate / 2;
    const size_t steadyLength = kHarmonyRate / 2 - 1;
    const double dry = harmonyAmplitude(left, steadyFirst, steadyLength, 440.0);
    EXPECT_NEAR(dry, amplitude, amplitude * 0.02);
    const double up = harmonyAmplitude(voices, steadyFirst, steadyLength, kUpThird);
    const double down = harmonyAmplitude(voices, steadyFirst, steadyLength, kDownThird);
    EXPECT_NEAR(20.0 * std::log10(dry / up), 12.0, 1.5);
    EXPECT_NEAR(20.0 * std::log10(dry / down), 12.0, 1.5);

    const int upOnset = onsetFrame(voices, kUpThird, up) - kSilence;
    const int downOnset = onsetFrame(voices, kDownThird, down) - kSilence;
    // The shifters add their own alignment: this library puts the upper
    // voice about 200 frames early and the lower one 300 to 500 late. Net
    // of that, each voice enters exactly 15 or 30 ms after the dry tone.
    EXPECT_NEAR(upOnset, 661, 300);
    EXPECT_NEAR(upOnset - bareShifterOnset(in, 3, kUpThird), 661, 30);
    EXPECT_NEAR(downOnset - bareShifterOnset(in, -4, kDownThird), 1323, 30);
}

TEST(AcappellaEffect, MonoComesOutAsOneStereoFramePerSample) {
    AcappellaEffect effect;
    ASSERT_EQ(effect.open(kHarmonyRate, 1), 0);
    const test::Pcm in = test::sine(kHarmonyRate, 1, kHarmonyRate * 2, 300.0, 8000.0);
    const test::Pcm out = harmonize(effect, in, 1, 1024);
    ASSERT_GT(out.size(), in.size());
    EXPECT_EQ(out.size() / 2 + effect.acappella()->dryEnd() / 2, in.size());
    for (size_t i = 0; i < out.size() / 2; ++i) {
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
    }
    // The dry signal is whole: every released frame holds its input sample
    // plus the voices, each near a quarter of the tone's amplitude.
    for (size_t i = 0; i < out.size() / 2; ++i) ASSERT_LE(std::abs(out[2 * i] - in[i]), 4400) << i;
}

TEST(AcappellaEffect, FlushDropsAudioFromBeforeTheSeek) {
    AcappellaEffect effect;
    ASSERT_EQ(effect.open(kHarmonyRate, 2), 0);
    harmonize(effect, test::sine(kHarmonyRate, 2, kHarmonyRate / 2 + 300, 440.0, 12000.0), 2, 1024);
    ASSERT_EQ(effect.flush(), 0);
    EXPECT_EQ(effect.acappella()->dryEnd(), 0);
    EXPECT_EQ(effect.acappella()->voice1End(), 1322);
    EXPECT_EQ(effect.acappella()->voice2End(), 2646);
    const test::Pcm after = harmonize(effect, test::sine(kHarmonyRate, 2, kHarmonyRate, 1500.0, 12000.0), 2, 1024);
    ASSERT_GT(after.size(), size_t(kHarmonyRate));
    std::vector<double> left(after.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) left[i] = after[2 * i];
    const double toneB = harmonyAmplitude(left, 0, left.size(), 1500.0);
    for (const double stale : {440.0, kUpThird, kDownThird}) {
        EXPECT_LT(harmonyAmplitude(left, 0, left.size(), stale), toneB * 1e-3) << stale;
    }
}

}  // namespace
}  // namespace PlimoPlayer
