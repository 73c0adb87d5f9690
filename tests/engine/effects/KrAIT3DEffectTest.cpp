// The 3D effect: its block cutting, the orbit of the two sources, switching
// with the renderer built off the audio thread, and what the ears hear
// through the real renderer, leveller and converters.
#include "engine/core/Allocation.h"
#include "engine/effects/KrAIT3DEffect.h"
#include "engine/effects/dsp/KrAIT3DRender.h"

#include "Signal.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <kissfft/kiss_fftr.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace PlimoPlayer {
namespace {

using test::Pcm;

// 128 frames of 16-bit stereo at 4 bytes a frame, the same block length the bare renderer is
// initialised with further down.
constexpr int kRenderBlockBytes = 512;
// The sources move one step per 34 blocks rendered within one call: 17408 bytes, or 4352 frames.
constexpr int kStepBytes = 34 * kRenderBlockBytes;

// Lets the test mark the end of the stream, which nothing else sets.
class EndingKrait : public KrAIT3DEffect {
public:
    void markEndOfStream() { mEndOfStream = true; }
};

// Opens the effect, switches it on as the manager does (off, then on) and
// waits until the worker has installed the renderer.
::testing::AssertionResult switchOnAndWait(KrAIT3DEffect& effect, int rate, int channels) {
    if (effect.open(rate, channels) != 0) return ::testing::AssertionFailure() << "open failed";
    effect.setEnable(false);
    effect.setEnable(true);
    if (!test::waitUntil([&] { return effect.hasRenderer(); })) {
        return ::testing::AssertionFailure() << "the renderer was not installed in time";
    }
    return ::testing::AssertionSuccess();
}

// Each step turns the orbit by -2.5 degrees, so an angle of -72.5 reads as 29 steps. The angle
// returns to 0 after a full turn, so the result is the count modulo 144. Rounding absorbs float
// error in the division.
int orbitSteps(KrAIT3DEffect& effect) { return static_cast<int>(std::lround(-effect.placement().orbitAngle / 2.5f)); }

struct Ran {
    Pcm pcm;  // what the caller ends up with
    bool newBuffer = false;
};

// Runs one block and collects what comes out, whether in place or new.
Ran runKrait(AudioEffect& effect, Pcm block) {
    char* out = nullptr;
    int outSize = -1;
    effect.run(block.data(), test::byteSize(block), &out, &outSize);
    Ran ran;
    if (out != nullptr) {
        ran.newBuffer = true;
        ran.pcm.assign(reinterpret_cast<int16_t*>(out), reinterpret_cast<int16_t*>(out) + outSize / 2);
        // A new buffer belongs to the caller and comes from the engine's allocator, so it goes
        // back through the engine's release, after its samples have been copied.
        engineRelease(out);
    } else {
        block.resize(size_t(outSize) / 2);
        ran.pcm = std::move(block);
    }
    return ran;
}

TEST(KrAIT3DEffect, PassesAudioThroughUntilTheRendererIsInstalled) {
    const auto effect = AudioEffect::create(EffectType::KrAIT3D);
    ASSERT_NE(effect, nullptr);
    auto& krait = dynamic_cast<KrAIT3DEffect&>(*effect);
    ASSERT_EQ(krait.open(44100, 2), 0);
    EXPECT_FALSE(krait.hasRenderer()) << "init never builds the renderer";
    EXPECT_FALSE(krait.hasConverters());
    // 4410 frames are 17640 bytes, about 34.5 render blocks. Because that is not a whole number of
    // blocks, zero pending bytes afterwards shows that no cutting takes place without a renderer.
    const Pcm input = test::noise(2, 4410, 8000, 3);
    const Ran ran = runKrait(krait, input);
    EXPECT_FALSE(ran.newBuffer);
    EXPECT_EQ(ran.pcm, input);
    EXPECT_EQ(krait.pendingBytes(), 0);

    // Other formats get both converters from init.
    ASSERT_EQ(krait.open(48000, 2), 0);
    EXPECT_TRUE(krait.hasConverters());
    ASSERT_EQ(krait.open(44100, 1), 0);
    EXPECT_TRUE(krait.hasConverters());
    ASSERT_EQ(krait.open(44100, 2), 0);
    EXPECT_FALSE(krait.hasConverters());
}

TEST(KrAIT3DEffect, CutsBlocksAndMovesTheSourcesPerCall) {
    struct Case {
        const char* name;
        int waiting;  // bytes left waiting by an earlier call
        int bytes;    // bytes of each call
        int calls;
        bool endOfStream;
        int lastOut;  // bytes out of the last call
        int pending;  // bytes still waiting after it
        int steps;    // source steps in all
    };
    // In the first two cases 400 and 100 bytes make 500, which is short of a 512-byte block: they
    // wait, or at the end of the stream are padded by 12 bytes. Twenty calls of 33 blocks render
    // 660 blocks yet never move the sources, because the count towards 34 does not carry over
    // between calls.
    const Case cases[] = {
        {"a partial block waits", 400, 100, 1, false, 0, 500, 0},
        {"the end pads it", 400, 100, 1, true, 512, 0, 0},
        {"34 blocks in one call", 0, kStepBytes, 1, false, kStepBytes, 0, 1},
        {"33 blocks a call", 0, 33 * kRenderBlockBytes, 20, false, 33 * kRenderBlockBytes, 0, 0},
        {"68 blocks in one call", 0, 2 * kStepBytes, 1, false, 2 * kStepBytes, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndingKrait krait;
        ASSERT_TRUE(switchOnAndWait(krait, 44100, 2));
        if (c.waiting > 0) {
            const Ran first = runKrait(krait, test::noise(2, c.waiting / 4, 5000, 1));
            EXPECT_TRUE(first.pcm.empty());
        }
        // Set after the first run, so that its 400 bytes are still waiting when the end is
        // announced.
        if (c.endOfStream) krait.markEndOfStream();
        Ran ran;
        for (int call = 0; call < c.calls; ++call) ran = runKrait(krait, test::noise(2, c.bytes / 4, 5000, 2 + call));
        EXPECT_EQ(test::byteSize(ran.pcm), c.lastOut);
        // Output goes to a new buffer exactly when it is larger than the caller's block, as when
        // 100 bytes in give 512 out.
        EXPECT_EQ(ran.newBuffer, c.lastOut > c.bytes);
        EXPECT_EQ(krait.pendingBytes(), c.pending);
        EXPECT_EQ(orbitSteps(krait), c.steps);
    }
}

// Records where the effect puts the sources.
class RecordingRender : public IKrAIT3DRender {
public:
    struct Positions {
        float elevationLeft, azimuthLeft, distanceLeft, elevationRight, azimuthRight, distanceRight;
    };
    bool Init(int, int) override { return true; }
    // The arguments come as elevation, azimuth and distance for the left source, then the same for
    // the right, and are stored in that order.
    void SetSourcePositions(float el, float al, float dl, float er, float ar, float dr) override {
        calls.push_back({el, al, dl, er, ar, dr});
    }
    bool Process(const int16_t*, int16_t*) override { return true; }
    // Nothing to free: the test holds this object on its stack and reads `calls` from it
    // afterwards.
    void Release() override {}
    std::vector<Positions> calls;
};

// The orbit as it should be, worked out in double precision.
double wrapAzimuth(double degrees) {
    while (degrees < -180.0) degrees += 360.0;
    return degrees;
}

TEST(KrAIT3DEffect, SourcesOrbitOnceIn144StepsOnAnEllipse) {
    KrAIT3DEffect krait;
    RecordingRender render;
    const KrAIT3DEffect::Placement start = krait.placement();
    EXPECT_EQ(start.elevation, -20.0f);
    EXPECT_EQ(start.azimuthLeft, -17.0f);
    EXPECT_EQ(start.azimuthRight, 17.0f);
    EXPECT_EQ(start.orbitAngle, 0.0f);
    // A starting value off the ellipse: 320 would be a distance of 3.2, while the farthest
    // recorded after the first step is 2.5.
    EXPECT_EQ(start.orbitRadius, 320.0f);

    double nearest = 1e9;
    double farthest = 0.0;
    for (int step = 1; step <= 144; ++step) {
        // Called directly with the recorder, so the orbit is tested without opening the effect or
        // waiting for the worker.
        krait.AdvanceSource(&render);
        const double angle = -2.5 * step;
        // The 3.14 has to match the effect's own arithmetic. With a full-precision pi the expected
        // distance near 45 degrees would shift by about 4e-4, far beyond the 1e-5 allowed below.
        const double theta = 3.14 * angle / 180.0;
        const double distance = std::hypot(250.0 * std::cos(theta), 140.0 * std::sin(theta)) / 100.0;
        // The borders are not symmetric: step 36 at -90 still has -30 and step 37 has -20, while
        // step 108 at -270 still has -20 and step 109 is back at -30.
        const double elevation = (angle >= -90.0 || angle < -270.0) ? -30.0 : -20.0;
        ASSERT_EQ(render.calls.size(), size_t(step));
        const RecordingRender::Positions& p = render.calls.back();
        SCOPED_TRACE(step);
        EXPECT_EQ(p.elevationLeft, elevation);
        EXPECT_EQ(p.elevationRight, elevation);
        // Exact comparison works because these angles are multiples of 0.5, which float and double
        // both hold without rounding.
        EXPECT_EQ(p.azimuthLeft, wrapAzimuth(-17.0 + angle));
        EXPECT_EQ(p.azimuthRight, wrapAzimuth(17.0 + angle));
        EXPECT_NEAR(p.distanceLeft, distance, 1e-5);
        EXPECT_EQ(p.distanceLeft, p.distanceRight);
        nearest = std::min(nearest, double(p.distanceLeft));
        farthest = std::max(farthest, double(p.distanceLeft));
    }
    const KrAIT3DEffect::Placement end = krait.placement();
    EXPECT_EQ(end.azimuthLeft, -17.0f);
    EXPECT_EQ(end.azimuthRight, 17.0f);
    // The angle wraps to 0 after 144 steps of 2.5 degrees instead of staying at -360, so later
    // turns repeat the first exactly.
    EXPECT_EQ(end.orbitAngle, 0.0f);
    EXPECT_NEAR(nearest, 1.4, 1e-3);
    EXPECT_NEAR(farthest, 2.5, 1e-3);
}

TEST(KrAIT3DEffect, SwitchingBuildsAndReleasesTheRendererAndConverters) {
    KrAIT3DEffect krait;
    ASSERT_TRUE(switchOnAndWait(krait, 48000, 2));
    EXPECT_TRUE(krait.hasConverters());
    krait.setEnable(false);
    // Checked without waiting: switching off must drop the renderer and converters before the call
    // returns, unlike switching on, which finishes on the worker.
    EXPECT_FALSE(krait.hasRenderer());
    EXPECT_FALSE(krait.hasConverters());

    // On and at once off, many times: whatever the worker builds meanwhile
    // is never installed, and the one worker keeps serving.
    for (int i = 0; i < 20; ++i) {
        krait.setEnable(true);
        krait.setEnable(false);
    }
    EXPECT_FALSE(krait.hasRenderer());
    krait.setEnable(true);
    ASSERT_TRUE(test::waitUntil([&] { return krait.hasRenderer(); }));
    EXPECT_TRUE(krait.hasConverters()) << "the worker makes them for the open format";
    krait.setEnable(true);  // on while on changes nothing
    EXPECT_TRUE(krait.hasRenderer());
}

// There is no wait after switching on, so the destructor can meet the worker in mid-build. The
// test passes by finishing without a hang or crash, and the repeats vary the moment at which they
// meet.
TEST(KrAIT3DEffect, DestructionWhileTheWorkerBuildsJoinsIt) {
    for (int i = 0; i < 10; ++i) {
        KrAIT3DEffect krait;
        ASSERT_EQ(krait.open(48000, 2), 0);
        krait.setEnable(false);
        krait.setEnable(true);
    }
}

TEST(KrAIT3DEffect, SwitchingOffHandsPendingBytesOutOnlyInTheEffectsFormat) {
    struct Case {
        const char* name;
        int rate;
        bool reopenWhileOff;  // makes fresh converters back to the format
        bool handedOut;
    };
    const Case cases[] = {
        {"44100 Hz stereo, as they are", 44100, false, true},
        {"48000 Hz, converters dropped: gone", 48000, false, false},
        {"48000 Hz, reopened while off: converted", 48000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KrAIT3DEffect krait;
        ASSERT_TRUE(switchOnAndWait(krait, c.rate, 2));
        // 80 frames are less than the 128 of a render block, at 44100 Hz and also after conversion
        // from 48000 Hz, so the whole input stays pending.
        const Pcm waiting = test::noise(2, 80, 6000, 4);
        EXPECT_TRUE(runKrait(krait, waiting).pcm.empty());
        const int pending = krait.pendingBytes();
        ASSERT_GT(pending, 0);
        krait.setEnable(false);
        if (c.reopenWhileOff) {
            // Switching off dropped the converters. Opening again makes new ones, which the next
            // run needs to turn the pending bytes back into the caller's 48000 Hz.
            ASSERT_EQ(krait.open(c.rate, 2), 0);
        }

        const Pcm block = test::noise(2, 1000, 6000, 5);
        const Ran ran = runKrait(krait, block);
        EXPECT_EQ(krait.pendingBytes(), 0);
        if (!c.handedOut) {
            EXPECT_FALSE(ran.newBuffer);
            EXPECT_EQ(ran.pcm, block);
            continue;
        }
        ASSERT_TRUE(ran.newBuffer);
        ASSERT_GT(ran.pcm.size(), block.size());
        // The pending audio is put in front of the caller's block, which must follow it unchanged.
        const Pcm ahead(ran.pcm.begin(), ran.pcm.end() - long(block.size()));
        EXPECT_EQ(Pcm(ran.pcm.end() - long(block.size()), ran.pcm.end()), block);
        // The exact samples can be compared only where no conversion took place; at 48000 Hz they
        // have been resampled both ways.
        if (c.rate == 44100) {
            EXPECT_EQ(ahead, waiting);
        }
        // Nothing pending any more: the caller's defaults.
        const Ran next = runKrait(krait, block);
        EXPECT_FALSE(next.newBuffer);
        EXPECT_EQ(next.pcm, block);
    }
}

// Ear energies of the later part of one call's output, in dB.
struct Ears {
    double left;
    double right;
};

Ears earLevels(const Pcm& pcm, int firstFrame) {
    // The small term turns silence into -180 dB instead of minus infinity, so that differences
    // between ears stay finite.
    return {20.0 * std::log10(test::rms(pcm, 2, 0, firstFrame) + 1e-9),
            20.0 * std::log10(test::rms(pcm, 2, 1, firstFrame) + 1e-9)};
}

// The bare renderer with the sources where the effect has them, for the
// interaural difference the leveller must keep.
Ears bareRendererLevels(const Pcm& input, const KrAIT3DEffect::Placement& at, int firstFrame) {
    KrAIT3DRenderHandle render = makeKrAIT3DRender();
    EXPECT_TRUE(render->Init(44100, 128));
    // The effect keeps the radius in hundredths of the renderer's distance unit, so 250 becomes
    // 2.5.
    const float distance = at.orbitRadius / 100.0f;
    render->SetSourcePositions(at.elevation, at.azimuthLeft, distance, at.elevation, at.azimuthRight, distance);
    Pcm out = input;
    // 256 samples are 128 stereo frames, rendered in place. A shorter tail would stay unrendered,
    // but the 4352 frames used here divide into exactly 34 blocks.
    for (size_t i = 0; i + 256 <= out.size(); i += 256) EXPECT_TRUE(render->Process(&out[i], &out[i]));
    return earLevels(out, firstFrame);
}

TEST(KrAIT3DEffect, LeftChannelNoiseOrbitsFromTheLeftEarToTheRight) {
    KrAIT3DEffect krait;
    ASSERT_TRUE(switchOnAndWait(krait, 44100, 2));
    // Each call is exactly one step long, so the loop below reaches a checkpoint without
    // overshooting it.
    constexpr int kFrames = kStepBytes / 4;
    constexpr int kSettled = 1024;  // past the limiter's delay and the move
    const auto leftOnlyNoise = [](unsigned seed) {
        Pcm pcm = test::noise(2, kFrames, 8000, seed);
        test::silence(pcm, 2, 1);
        return pcm;
    };

    const Ears first = earLevels(runKrait(krait, leftOnlyNoise(10)).pcm, kSettled);
    EXPECT_GT(first.right, 20.0) << "both ears hear the left source";
    EXPECT_GT(first.left, first.right + 1.0);

    struct Checkpoint {
        int steps;
        bool leftLouder;
    };
    unsigned seed = 11;
    // After 29 steps the left source is at -17 - 72.5 = -89.5 degrees, straight to the left. After
    // 101 it is at -269.5, which wraps to 90.5, straight to the right.
    for (const Checkpoint point : {Checkpoint{29, true}, Checkpoint{101, false}}) {
        while (orbitSteps(krait) < point.steps) runKrait(krait, leftOnlyNoise(seed++));
        // Read before the measured run, because that run moves the sources on by another step.
        const KrAIT3DEffect::Placement at = krait.placement();
        const Pcm input = leftOnlyNoise(seed++);
        const Ears heard = earLevels(runKrait(krait, input).pcm, kSettled);
        SCOPED_TRACE(testing::Message() << point.steps << " steps, left source at " << at.azimuthLeft);
        const double difference = heard.left - heard.right;
        EXPECT_GT(point.leftLouder ? difference : -difference, 6.0);
        const Ears bare = bareRendererLevels(input, at, kSettled);
        EXPECT_NEAR(difference, bare.left - bare.right, 1.0) << "the leveller treats both ears alike";
    }
}

// The strongest bin of a channel over `n` frames from `first`, by a real FFT.
int peakBin(const Pcm& pcm, size_t first, int n) {
    kiss_fftr_cfg config = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    std::vector<kiss_fft_scalar> in(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // A Hann window limits the leakage of a tone that falls between two bins, which keeps the
        // peak narrow.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1));
        // The factor 2 steps over interleaved stereo frames, so this reads the left channel.
        in[size_t(i)] = kiss_fft_scalar(pcm[2 * (first + size_t(i))] * hann);
    }
    std::vector<kiss_fft_cpx> out(static_cast<size_t>(n / 2 + 1));
    kiss_fftr(config, in.data(), out.data());
    kiss_fftr_free(config);
    // The search starts at bin 1, so a constant offset in the signal cannot win.
    int best = 1;
    for (int k = 1; k <= n / 2; ++k) {
        if (std::hypot(out[size_t(k)].r, out[size_t(k)].i) > std::hypot(out[size_t(best)].r, out[size_t(best)].i)) {
            best = k;
        }
    }
    return best;
}

TEST(KrAIT3DEffect, At48000HzAToneKeepsItsPitchAndTheStreamItsLength) {
    KrAIT3DEffect krait;
    ASSERT_TRUE(switchOnAndWait(krait, 48000, 2));
    ASSERT_TRUE(krait.hasConverters());
    constexpr int kFrames = 1024;
    constexpr int kCalls = 200;
    const Pcm tone = test::sine(48000, 2, kFrames * kCalls, 1000.0, 8000.0);
    Pcm heard;
    long bytesIn = 0;
    for (int call = 0; call < kCalls; ++call) {
        const Pcm block(tone.begin() + long(call) * kFrames * 2, tone.begin() + long(call + 1) * kFrames * 2);
        const Ran ran = runKrait(krait, block);
        EXPECT_FALSE(ran.newBuffer) << "steady playback fits the caller's block";
        bytesIn += test::byteSize(block);
        heard.insert(heard.end(), ran.pcm.begin(), ran.pcm.end());
    }
    // Counted in bytes and signed, because the converters may also put out slightly more than went
    // in.
    const long lag = bytesIn - long(heard.size()) * 2;
    // Two rendered blocks at the effect's rate, and the converters' delay
    // (the filters' and the leading silence) either way.
    constexpr long kTwoBlocks = 2L * 128 * 48000 / 44100 * 4;
    // In bytes at 4 per frame this is 512, and the two blocks come to 278 frames or 1112 bytes, so
    // the lag must lie from -512 to below 1624.
    constexpr long kConverters = 2L * 64 * 4;
    EXPECT_GE(lag, -kConverters);
    EXPECT_LT(lag, kTwoBlocks + kConverters);

    constexpr int kBins = 8192;
    ASSERT_GT(heard.size() / 2, size_t(kBins + 48000));
    // 1000 * 8192 / 48000 is 170.7, so bin 171. If the output were left at 44100 Hz, the tone
    // would read as about 1088 Hz, near bin 186, well outside the tolerance. The measurement
    // starts at frame 48000, one second in, past the start-up.
    const int expectedBin = int(std::lround(1000.0 * kBins / 48000.0));
    EXPECT_NEAR(peakBin(heard, 48000, kBins), expectedBin, 1);
}

TEST(KrAIT3DEffect, FullScaleNoiseSaturatesInsteadOfWrapping) {
    for (const int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        KrAIT3DEffect krait;
        ASSERT_TRUE(switchOnAndWait(krait, rate, 2));
        long samples = 0;
        long atTheRails = 0;
        int largestJump = 0;
        for (int call = 0; call < 60; ++call) {
            const Ran ran = runKrait(krait, test::noise(2, 4096, 32767, 20 + call));
            for (size_t i = 0; i < ran.pcm.size(); ++i) {
                const int x = ran.pcm[i];
                atTheRails += (x >= 32767 || x <= -32768) ? 1 : 0;
                // Two samples back is the previous sample of the same ear. A sum that wraps from
                // 32767 to -32768 would jump by 65535, above the limit of 60000 checked below.
                if (i >= 2) largestJump = std::max(largestJump, std::abs(x - ran.pcm[i - 2]));
            }
            samples += long(ran.pcm.size());
        }
        ASSERT_GT(samples, 0);
        // The renderer's limiters keep the ears below full scale; a wrapped
        // sum would show as jumps across the whole range.
        EXPECT_LT(double(atTheRails) / double(samples), 0.01);
        EXPECT_LT(largestJump, 60000);
    }
}

}  // namespace
}  // namespace PlimoPlayer
