/*
 * Exercises a frame-based noise suppressor, both directly and through the effect that wraps it.
 * The direct tests pin its frame sizes, tables and return codes; the effect tests send synthetic
 * signals through denoise, which plays the part of the caller, and compare levels before and
 * after. Samples are kept back between calls until frames fill, so the output is shorter than the
 * input by what is pending. Output sample i still corresponds to input sample i, which lets the
 * tests measure the same index range on both sides.
 */
#include "engine/core/Allocation.h"
#include "engine/effects/DenoiserEffect.h"
#include "engine/effects/dsp/NoiseSuppressor.h"

#include "Signal.h"
#include "Spectrum.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

namespace PlimoPlayer {
namespace {

constexpr int kDenoiseRate = 44100;

/// Runs interleaved audio through the effect in blocks of `blockFrames`
/// and collects what comes out, interleaved as it came.
test::Pcm denoise(DenoiserEffect& effect, const test::Pcm& pcm, int channels, int blockFrames,
                  std::vector<int>* framesOut = nullptr) {
    test::Pcm result;
    const int frames = static_cast<int>(pcm.size()) / channels;
    for (int at = 0; at < frames; at += blockFrames) {
        // The count is in interleaved samples, and the last block holds whatever is left.
        const int count = std::min(blockFrames, frames - at) * channels;
        test::Pcm block(pcm.begin() + at * channels, pcm.begin() + at * channels + count);
        char* out = nullptr;
        int outSize = 0;
        EXPECT_EQ(effect.run(block.data(), count * 2, &out, &outSize), 0);
        // A null out means the effect wrote its result over the block, so the samples are read
        // from there. The sizes passed and returned are bytes, hence the factors of 2.
        const auto* got = out != nullptr ? reinterpret_cast<const int16_t*>(out) : block.data();
        result.insert(result.end(), got, got + outSize / 2);
        if (framesOut != nullptr) framesOut->push_back(outSize / 2 / channels);
        // The release must follow the insert above, because got points into this buffer.
        if (out != nullptr) engineRelease(out);
    }
    return result;
}

// The bounds are interleaved sample indexes with end excluded, and end must be greater than first
// or the mean divides by zero.
double rmsOf(const test::Pcm& pcm, size_t first, size_t end) {
    double sum = 0.0;
    for (size_t i = first; i < end; ++i) sum += double(pcm[i]) * pcm[i];
    return std::sqrt(sum / double(end - first));
}

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

/// Uniform white noise at an RMS level in dBFS.
std::vector<double> whiteNoise(int frames, double dbfs, unsigned seed) {
    std::mt19937 generator(seed);
    // Uniform noise between -peak and peak has an RMS of peak / sqrt(3), so the wanted RMS is
    // multiplied by sqrt(3). At -40 dBFS the RMS is about 328 and the peak about 568. The fixed
    // seed makes each run repeat.
    const double peak = 32767.0 * std::pow(10.0, dbfs / 20.0) * std::sqrt(3.0);
    std::uniform_real_distribution<double> sample(-peak, peak);
    std::vector<double> noise(frames);
    for (double& value : noise) value = sample(generator);
    return noise;
}

// Values are rounded but not clamped, so callers must keep the signal inside the 16-bit range.
test::Pcm toPcm(const std::vector<double>& signal) {
    test::Pcm pcm(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(signal[i]));
    return pcm;
}

TEST(NoiseSuppressor, FrameGeometryByRateAndRefusedFormats) {
    struct Case {
        int rate;
        int frame;
    };
    // The frame size changes at 16100 and 23000 Hz, so the rates on both sides of each step are
    // listed.
    for (const Case& c : {Case{8000, 256}, Case{16099, 256}, Case{16100, 512}, Case{22999, 512}, Case{23000, 1024},
                          Case{44100, 1024}, Case{96000, 1024}}) {
        NoiseSuppressor suppressor;
        ASSERT_EQ(suppressor.init(c.rate, 1), 0) << c.rate;
        EXPECT_EQ(suppressor.frameLength(), c.frame) << c.rate;
        EXPECT_EQ(suppressor.hop(), c.frame / 2) << c.rate;
        // These are the bins below 4000 Hz, rounded down: at 44100 Hz, 1024 * 4000 / 44100 gives
        // 92.
        EXPECT_EQ(suppressor.lowBins(), c.frame * 4000 / c.rate) << c.rate;
        // The Hann window runs over N - 1, so both ends are 0.
        EXPECT_EQ(suppressor.window().front(), 0);
        EXPECT_EQ(suppressor.window().back(), 0);
        // With an even frame length the true peak falls between two samples, so the middle one is
        // slightly below full scale and gets a bound instead of an exact value.
        EXPECT_GE(suppressor.window()[c.frame / 2], 32760);
    }
    for (const auto& [rate, channels] : std::vector<std::pair<int, int>>{{0, 1}, {44100, 0}, {44100, 3}}) {
        // A refused format switches the suppressor off instead of making it unusable: process
        // still reports 1 and copies its input through.
        NoiseSuppressor suppressor;
        EXPECT_EQ(suppressor.init(rate, channels), -1);
        EXPECT_FALSE(suppressor.enabled());
        const test::Pcm in = {1, -2, 3, -4, 5};
        test::Pcm out(in.size());
        int written = 0;
        EXPECT_EQ(suppressor.process(in.data(), 5, out.data(), &written), 1);
        EXPECT_EQ(written, 5);
        EXPECT_EQ(out, in);
    }
}

TEST(NoiseSuppressor, ArctangentAndGainTables) {
    for (int j = 0; j < 15; ++j) {
        // Entry j is the angle whose tangent is 2^-j, in degrees scaled by 256. For j = 0 that is
        // 45 * 256 = 11520.
        const double degrees = std::atan(std::ldexp(1.0, -j)) * 180.0 / std::numbers::pi;
        EXPECT_EQ(NoiseSuppressor::kAtan[j], std::lround(degrees * 256.0)) << j;
    }
    const auto& gains = NoiseSuppressor::gainTable();
    EXPECT_EQ(gains[0], 61690);
    EXPECT_EQ(gains[1], 43838);
    EXPECT_EQ(gains[99], 9141);
    EXPECT_EQ(gains[499], 8196);
    // The whole table is recomputed by a Python script that prints integers, and the loop below
    // matches them one by one.
    const test::ProcessResult oracle = test::runProcess({PLIMO_SCIPY_PYTHON, PLIMO_DENOISER_GAIN_ORACLE});
    ASSERT_EQ(oracle.exitCode, 0) << "the gain oracle needs python3-scipy";
    std::istringstream lines(oracle.output);
    int k = 0;
    for (long expected; lines >> expected; ++k) {
        // This has to stop the test before the lookup, or extra output from the script would read
        // past the table. The count after the loop catches output that is too short.
        ASSERT_LT(k, NoiseSuppressor::kGainEntries);
        EXPECT_EQ(gains[k], expected) << k;
    }
    EXPECT_EQ(k, NoiseSuppressor::kGainEntries);
}

TEST(NoiseSuppressor, OddCountsStereoRefusedMonoProcessed) {
    NoiseSuppressor stereo;
    ASSERT_EQ(stereo.init(kDenoiseRate, 2), 0);
    test::Pcm out(8192);
    int written = -1;
    const test::Pcm in(2047, 1000);
    // An odd sample count cannot be split into stereo frames. The call must fail, report nothing
    // written and buffer nothing, or the channels would swap places from then on.
    EXPECT_EQ(stereo.process(in.data(), 2047, out.data(), &written), -1);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(stereo.pendingInput(), 0);

    // Mono 100 ms blocks at 22050 Hz are 2205 samples: the stream must
    // keep flowing, one sample out for each sample in once frames fill.
    NoiseSuppressor mono;
    // At this rate a frame is 512 samples and the hop 256, so a block of 2205 is 8 hops with 157
    // left over. That remainder must carry into the next call.
    ASSERT_EQ(mono.init(22050, 1), 0);
    const test::Pcm tone = test::sine(22050, 1, 2205, 440.0, 8000.0);
    int total = 0;
    for (int block = 0; block < 10; ++block) {
        ASSERT_EQ(mono.process(tone.data(), 2205, out.data(), &written), 1);
        total += written;
    }
    // Each sample is either written or pending, so none is lost or made up. The next check limits
    // what is held back to less than one block.
    EXPECT_EQ(total + mono.pendingInput(), 10 * 2205);
    EXPECT_GT(total, 9 * 2205);
}

TEST(DenoiserEffect, BlocksAtFortyFourKilohertzStereo) {
    DenoiserEffect effect;
    ASSERT_EQ(effect.open(kDenoiseRate, 2), 0);
    // The room is one frame in bytes: 1024 frames * 2 channels * 2 bytes = 4096. The table further
    // down follows the same product, such as 256 * 1 * 2 = 512 for mono at 16099 Hz.
    EXPECT_EQ(effect.extraRoom(), 2 * 2048);
    const test::Pcm tone = test::sine(kDenoiseRate, 2, 1024 * 6, 1000.0, 6000.0);
    std::vector<int> frames;
    denoise(effect, tone, 2, 1024, &frames);
    ASSERT_EQ(frames.size(), 6u);
    // The first block only fills the buffer. From then on each block of 1024 brings out 1024, so
    // six blocks in give five out and one stays pending.
    EXPECT_EQ(frames[0], 0);
    for (size_t b = 1; b < frames.size(); ++b) EXPECT_EQ(frames[b], 1024) << b;
    EXPECT_EQ(effect.suppressor().pendingInput(), 1024);
    // Each pair of frames is two spectra.
    EXPECT_EQ(effect.suppressor().frameCount(), 2u * 5u);

    struct Room {
        int rate;
        int channels;
        int bytes;
    };
    for (const Room& r : {Room{16099, 1, 512}, Room{16100, 2, 2048}, Room{22999, 1, 1024}, Room{23000, 2, 4096}}) {
        DenoiserEffect sized;
        ASSERT_EQ(sized.open(r.rate, r.channels), 0);
        EXPECT_EQ(sized.extraRoom(), r.bytes) << r.rate;
    }
}

TEST(DenoiserEffect, SilenceStaysSilentAndStereoOutputIsTheLeftResultTwice) {
    DenoiserEffect effect;
    ASSERT_EQ(effect.open(kDenoiseRate, 2), 0);
    const test::Pcm silence(2 * 1024 * 8, 0);
    const test::Pcm out = denoise(effect, silence, 2, 1024);
    // Eight blocks go in and the first is held back, leaving seven.
    ASSERT_EQ(out.size(), 2u * 1024 * 7);
    for (const int16_t s : out) ASSERT_EQ(s, 0);

    DenoiserEffect other;
    ASSERT_EQ(other.open(kDenoiseRate, 2), 0);
    test::Pcm tone = test::sine(kDenoiseRate, 2, 1024 * 8, 700.0, 9000.0);
    test::silence(tone, 2, 1);  // the right channel is not analysed
    const test::Pcm left = denoise(other, tone, 2, 1024);
    ASSERT_FALSE(left.empty());
    for (size_t i = 0; i < left.size(); i += 2) ASSERT_EQ(left[i], left[i + 1]) << i;
    // The tone enters with an RMS of 9000 / sqrt(2), about 6364. Only the second half is measured,
    // after the start has settled.
    EXPECT_GT(rmsOf(left, left.size() / 2, left.size()), 3000.0);
}

TEST(DenoiserEffect, FullScaleInputDoesNotWrap) {
    DenoiserEffect effect;
    ASSERT_EQ(effect.open(kDenoiseRate, 1), 0);
    const test::Pcm square = test::square(1, kDenoiseRate, 100, 32767);
    const test::Pcm out = denoise(effect, square, 1, 1024);
    ASSERT_GT(out.size(), 40000u);
    // Output sample i is input sample i. Away from the edges, where the
    // overshoot saturates, every sample keeps the input's sign; a wrap
    // would flip it.
    int flipped = 0;
    for (size_t i = 4096; i < out.size(); ++i) {
        // Positions 11 to 39 of each run of 50 samples are judged, which keeps the test at least
        // ten samples from either end of the run. The loop starts four frames in.
        const size_t phase = i % 50;
        if (phase > 10 && phase < 40 && (out[i] > 0) != (square[i] > 0)) ++flipped;
    }
    EXPECT_EQ(flipped, 0);
}

TEST(DenoiserEffect, WhiteNoiseAloneIsQuieted) {
    DenoiserEffect effect;
    ASSERT_EQ(effect.open(kDenoiseRate, 1), 0);
    const test::Pcm noise = toPcm(whiteNoise(kDenoiseRate * 4, -40.0, 11u));
    const test::Pcm out = denoise(effect, noise, 1, 1024);
    ASSERT_GT(out.size(), size_t(kDenoiseRate) * 3);
    // The first second is left out so the noise estimate can settle. The ratio is input over
    // output, so a positive figure means quieter; 15 dB is a factor of about 5.6. Both ranges end
    // at out.size() because the output is the shorter one.
    const double drop = decibels(rmsOf(noise, kDenoiseRate, out.size()) / rmsOf(out, kDenoiseRate, out.size()));
    EXPECT_GE(drop, 15.0);
}

TEST(DenoiserEffect, SpeechLikeBurstsPassWhileTheNoiseBetweenThemDrops) {
    struct Case {
        double toneDbfs;
        double noiseDbfs;
    };
    // The louder case used to lose 13 dB when the tracker's products
    // wrapped at 32 bits.
    for (const Case& c : {Case{-20.0, -45.0}, Case{-12.0, -40.0}}) {
        constexpr int kSeconds = 6;
        // A burst lasts 11025 samples, a quarter of a second, and a gap of the same length
        // follows, so each pair takes 2 * kBurst.
        constexpr int kBurst = kDenoiseRate / 4;
        std::vector<double> signal = whiteNoise(kDenoiseRate * kSeconds, c.noiseDbfs, 3u);
        const double notes[] = {196.0, 220.0, 246.9, 261.6, 293.7, 329.6};
        double harmonicPower = 0.0;
        // A sine of amplitude 1/h has a power of 0.5 / h^2. Summing over the eight harmonics and
        // dividing by the root gives the burst the wanted RMS whatever its harmonic mix.
        for (int h = 1; h <= 8; ++h) harmonicPower += 0.5 / (h * h);
        const double scale = 32767.0 * std::pow(10.0, c.toneDbfs / 20.0) / std::sqrt(harmonicPower);
        for (int burst = 0; burst * 2 * kBurst < int(signal.size()); ++burst) {
            const double f0 = notes[burst % 6];
            for (int i = 0; i < kBurst && burst * 2 * kBurst + i < int(signal.size()); ++i) {
                double value = 0.0;
                for (int h = 1; h <= 8; ++h) value += std::sin(2.0 * std::numbers::pi * f0 * h * i / kDenoiseRate) / h;
                // The burst is added to noise that runs through the whole signal, so the gaps hold
                // that noise alone.
                signal[burst * 2 * kBurst + i] += scale * value;
            }
        }
        const test::Pcm in = toPcm(signal);
        DenoiserEffect effect;
        ASSERT_EQ(effect.open(kDenoiseRate, 1), 0);
        const test::Pcm out = denoise(effect, in, 1, 1024);
        // Output sample i is input sample i once frames have filled.
        constexpr int kEdge = kDenoiseRate / 20;
        // Measuring starts after two burst and gap pairs, one second in, and ends with the last
        // pair the output covers completely. kEdge trims 50 ms from both ends of each stretch to
        // keep the transitions out.
        for (int start = 2 * 2 * kBurst; start + 2 * kBurst <= int(out.size()); start += 2 * kBurst) {
            const double burstChange = decibels(rmsOf(out, start + kEdge, start + kBurst - kEdge) /
                                                rmsOf(in, start + kEdge, start + kBurst - kEdge));
            EXPECT_NEAR(burstChange, 0.0, 1.0) << c.toneDbfs << " dBFS burst at " << start;
            const int gap = start + kBurst;
            // This ratio is input over output, the reverse of the burst's, so a larger figure
            // means more noise removed.
            const double gapDrop =
                decibels(rmsOf(in, gap + kEdge, gap + kBurst - kEdge) / rmsOf(out, gap + kEdge, gap + kBurst - kEdge));
            EXPECT_GE(gapDrop, 10.0) << c.noiseDbfs << " dBFS gap at " << gap;
        }
    }
}

TEST(DenoiserEffect, FlushDropsAudioFromBeforeTheSeek) {
    DenoiserEffect effect;
    ASSERT_EQ(effect.open(kDenoiseRate, 2), 0);
    // The 300 extra frames do not fill a block, so the suppressor holds unfinished input when
    // flush is called.
    denoise(effect, test::sine(kDenoiseRate, 2, 1024 * 10 + 300, 440.0, 12000.0), 2, 1024);
    ASSERT_EQ(effect.flush(), 0);
    EXPECT_EQ(effect.suppressor().pendingInput(), 0);
    const test::Pcm after = denoise(effect, test::sine(kDenoiseRate, 2, 1024 * 10, 1500.0, 12000.0), 2, 1024);
    ASSERT_FALSE(after.empty());
    std::vector<float> asFloat(after.begin(), after.end());
    // The detector gets samples scaled to the range -1 to 1. The comparison after it is relative:
    // the old tone must lie 60 dB below the new one.
    for (float& s : asFloat) s /= 32768.0f;
    const double toneA = test::toneAmplitude(asFloat, 2, 0, 440.0, kDenoiseRate);
    const double toneB = test::toneAmplitude(asFloat, 2, 0, 1500.0, kDenoiseRate);
    EXPECT_LT(toneA, toneB * 1e-3) << toneA << " vs " << toneB;
}

}  // namespace
}  // namespace PlimoPlayer
