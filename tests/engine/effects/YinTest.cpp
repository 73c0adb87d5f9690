/*
 * Feeds the pitch detector generated frames and checks it against a floating-point reference, its
 * energy gate and its constructor. In the main test one detector takes the frames in turn, while
 * the reference model handles the whole set in a single call, so results pair up by index. The
 * gate test depends on the state a detector keeps between calls: a tone goes first, and later
 * quiet frames must leave its difference array as it was.
 */
#include "engine/effects/dsp/Yin.h"

#include "PitchSignal.h"
#include "Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace PlimoPlayer {
namespace {

constexpr int kYinRate = 11025;

// 256 samples of a signal followed by the 256 zeros the detector expects.
test::Pcm yinFrame(const test::Pcm& signal) {
    // All 512 samples start at zero and only the first 256 are overwritten, so the signal must
    // hold at least 256 samples.
    test::Pcm frame(512, 0);
    std::copy_n(signal.begin(), 256, frame.begin());
    return frame;
}

TEST(Yin, AgreesWithTheFloatingPointModel) {
    struct Case {
        std::string name;
        test::Pcm frame;
    };
    std::vector<Case> cases = {
        {"sine 220 Hz", yinFrame(test::sine(kYinRate, 1, 256, 220.0, 8000.0))},
        {"sine 150 Hz at -18 dBFS", yinFrame(test::sine(kYinRate, 1, 256, 150.0, 4000.0))},
        {"sine 1000 Hz", yinFrame(test::sine(kYinRate, 1, 256, 1000.0, 12000.0))},
        {"sine 2000 Hz", yinFrame(test::sine(kYinRate, 1, 256, 2000.0, 12000.0))},
        {"sine 60 Hz, too low for the frame", yinFrame(test::sine(kYinRate, 1, 256, 60.0, 12000.0))},
        {"full-scale sine 440 Hz", yinFrame(test::sine(kYinRate, 1, 256, 440.0, 32767.0))},
        {"full-scale square", yinFrame(test::square(1, 256, 50, 32767))},
        {"noise", yinFrame(test::noise(1, 256, 10000, 3))},
    };
    // The harmonics have amplitudes 3000/k, which add up to at most about 8154 for k = 1 to 8, so
    // the running sum stays inside 16 bits.
    test::Pcm voice(256, 0);
    for (int k = 1; k <= 8; ++k) {
        const test::Pcm harmonic = test::sine(kYinRate, 1, 256, 130.0 * k, 3000.0 / k);
        for (int i = 0; i < 256; ++i) voice[i] = static_cast<int16_t>(voice[i] + harmonic[i]);
    }
    cases.push_back({"eight harmonics of 130 Hz", yinFrame(voice)});

    std::vector<test::Pcm> frames;
    for (const Case& c : cases) frames.push_back(c.frame);
    const std::vector<test::YinReference> want = test::yinReference(frames, kYinRate);
    ASSERT_EQ(want.size(), cases.size());

    Yin yin(512, kYinRate, 0.2);
    int voicedCases = 0;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        const double pitch = yin.process(cases[k].frame.data());
        // Voiced here means only that the frame passed the energy gate: it must hold even for
        // frames in which the model finds no pitch.
        ASSERT_TRUE(yin.voiced());
        double worst = 0.0;
        // The shifts by 15 truncate, leaving the difference some hundred
        // units low; at the shortest lags of a quieter tone that is much of
        // its value, so the comparison starts at lag 8.
        for (int t = 8; t < 256; ++t) {
            // The detector's difference is fixed point with 32768 standing for 1.0, hence the
            // division before comparing.
            worst = std::max(worst, std::abs(yin.difference()[t] / 32768.0 - want[k].normalised[t]));
        }
        EXPECT_LT(worst, 0.03) << "normalised difference";
        EXPECT_EQ(yin.tau(), want[k].tau);
        if (want[k].pitch > 0.0) {
            ++voicedCases;
            // Two cents is a ratio of about 1.0012, roughly 0.25 Hz at 220 Hz.
            EXPECT_NEAR(test::cents(pitch, want[k].pitch), 0.0, 2.0) << pitch << " Hz, model " << want[k].pitch;
        } else {
            EXPECT_EQ(pitch, 0.0);
        }
    }
    // Without this floor, a model that answered 0 everywhere would let the pitch comparison be
    // skipped unnoticed.
    EXPECT_GE(voicedCases, 6) << "most fixtures must have a pitch";
}

TEST(Yin, EnergyGateDecidesBeforeAnyTransform) {
    // A constant frame of value v has a mean pair energy of (2 v^2 >> 15) / 2:
    // 405 is the smallest value that reaches 5.0.
    Yin yin(512, kYinRate, 0.2);
    const test::Pcm tone = yinFrame(test::sine(kYinRate, 1, 256, 220.0, 8000.0));
    // Fills the difference with a real tone's values, so that the untouched check below has
    // something to lose.
    yin.process(tone.data());
    // For 404, 2 * 404^2 = 326432, which shifts down to 9 and halves to 4.5; for 405, 328050 gives
    // 10 and exactly 5.0.
    for (const auto& [value, voiced] : std::vector<std::pair<int16_t, bool>>{{404, false}, {405, true}, {0, false}}) {
        test::Pcm frame(512, 0);
        std::fill_n(frame.begin(), 256, value);
        const std::vector<int32_t> before = yin.difference();
        yin.process(frame.data());
        EXPECT_EQ(yin.voiced(), voiced) << "value " << value;
        if (!voiced) {
            EXPECT_EQ(yin.pitch(), 0.0);
            EXPECT_EQ(yin.difference(), before) << "an unvoiced frame leaves the difference untouched";
        }
    }
}

TEST(Yin, RefusesFramesTheTransformCannotTake) {
    // 2 is a power of two and still refused; 500 is refused as a length that is not one.
    EXPECT_THROW(Yin(2, kYinRate, 0.2), std::invalid_argument);
    EXPECT_THROW(Yin(500, kYinRate, 0.2), std::invalid_argument);
    // 0.2 * 32768 = 6553.6, and the fraction is dropped.
    EXPECT_EQ(Yin(512, kYinRate, 0.2).threshold(), 6553);
}

}  // namespace
}  // namespace PlimoPlayer
