/*
 * Drives the Equalize effect through open, setParameter and run, and judges its 16-bit output by
 * tone gain against test::eqResponse, by sample-exact comparison of two runs, or by the saturation
 * limits. openEqualizer makes an effect and, given a Setting, packs gains then centres behind key
 * 1 with DoubleRecord. The filter keeps its memories between blocks, so compared runs start from
 * new effects. Processing is in place, so a test that still needs its input works on a copy.
 */
#include "EqResponse.h"
#include "Signal.h"

#include "engine/effects/AudioEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <utility>

namespace PlimoPlayer {
namespace {

using test::Pcm;

// A record of int32 keys followed by doubles.
class DoubleRecord {
public:
    // Copies bytes instead of writing through a double pointer because the values can start
    // misaligned: after one int32 key they begin at byte 4. The first two record fields are byte
    // counts, 4 and 80 for one key and ten doubles.
    DoubleRecord(const std::vector<int32_t>& keys, const std::vector<double>& values)
        : bytes_(keys.size() * sizeof(int32_t) + values.size() * sizeof(double)) {
        std::memcpy(bytes_.data(), keys.data(), keys.size() * sizeof(int32_t));
        std::memcpy(bytes_.data() + keys.size() * sizeof(int32_t), values.data(), values.size() * sizeof(double));
        record_ = {static_cast<int32_t>(keys.size() * sizeof(int32_t)),
                   static_cast<int32_t>(values.size() * sizeof(double)), bytes_.data()};
    }
    const effect_param_t* get() const { return &record_; }

private:
    std::vector<char> bytes_;
    // Points into bytes_, so the object has to outlive the use of get(); a copied DoubleRecord
    // would still point at its source's buffer.
    effect_param_t record_;
};

struct Setting {
    std::vector<double> gains;
    std::vector<double> centres;
};

// Must equal what the effect uses without a record: the response test opens setting 0 with nullptr
// and expects the curve of these numbers.
const Setting kDefaults = {{2, -1, 1, 2, 3}, {220, 330, 1000, 3300, 6000}};

// A null setting sends no record and leaves the effect on its built-in values. The checks are
// EXPECT because ASSERT needs a function returning void.
std::unique_ptr<AudioEffect> openEqualizer(int rate, int channels, const Setting* setting) {
    auto effect = AudioEffect::create(EffectType::Equalize);
    EXPECT_EQ(effect->open(rate, channels), 0);
    if (setting != nullptr) {
        std::vector<double> values = setting->gains;
        values.insert(values.end(), setting->centres.begin(), setting->centres.end());
        const DoubleRecord record({1}, values);
        EXPECT_EQ(effect->setParameter(record.get()), 0);
    }
    return effect;
}

// Above 1 kHz the measured gain follows the linear response of the
// truncated Q12 coefficients. Below it the sections' integer rounding, fed
// back through poles close to the unit circle, moves the gain by up to
// about 14 dB, so there the effect is held to an integer run of the same
// cascade instead.
TEST(EqualizeEffect, MeasuredResponseMatchesTheQ12Cascade) {
    // Defaults (no record), cuts in every kind of section with one flat
    // section, and boosts in every kind.
    const std::vector<Setting> settings = {
        kDefaults,
        {{-6, 4, -3, 0, -5}, {100, 500, 2000, 5000, 10000}},
        {{5, 6, 3, 4, 6}, {150, 700, 1500, 4000, 9000}},
    };
    const std::vector<double> linear = {1000, 2000, 3300, 6000, 10000, 15000};
    const std::vector<double> rounded = {60, 100, 220, 330, 500};
    constexpr double kAmplitude = 3276.8;
    std::ostringstream json;
    json << '[';
    for (const int rate : {44100, 48000}) {
        for (const Setting& s : settings) {
            for (const char* kind : {"shelf", "shelf_fixed"}) {
                // The stream position is 1 after the bracket, so only the first case goes without
                // a comma. Results are matched by position alone, so this nesting of rate, setting
                // and kind has to agree with the loops further down.
                json << (json.tellp() > 1 ? "," : "") << R"({"kind": ")" << kind << R"(", "rate": )" << rate
                     << R"(, "gains": )" << test::jsonList(s.gains) << R"(, "centres": )" << test::jsonList(s.centres)
                     << R"(, "amplitude": )" << kAmplitude << R"(, "seconds": 0.5, "settle": 0.2, "freqs": )"
                     << test::jsonList(std::string(kind) == "shelf" ? linear : rounded) << '}';
            }
        }
    }
    json << ']';
    const auto expected = test::eqResponse(json.str());
    ASSERT_EQ(expected.size(), 4 * settings.size());

    size_t row = 0;
    for (const int rate : {44100, 48000}) {
        for (size_t s = 0; s < settings.size(); ++s) {
            for (const auto& [frequencies, tolerance] : {std::pair{linear, 0.3}, std::pair{rounded, 0.05}}) {
                const auto& magnitudes = expected[row++];
                ASSERT_EQ(magnitudes.size(), frequencies.size());
                for (size_t f = 0; f < frequencies.size(); ++f) {
                    // rate / 2 frames are the 0.5 s given to the model, and the rate / 5 passed to
                    // steadyGainDb is its 0.2 s of settling; change them together.
                    const Pcm input = test::sine(rate, 1, rate / 2, frequencies[f], kAmplitude);
                    Pcm output = input;
                    test::runInPlace(*openEqualizer(rate, 1, s == 0 ? nullptr : &settings[s]), output);
                    EXPECT_NEAR(test::steadyGainDb(input, output, 1, 0, rate, frequencies[f], rate / 5),
                                20.0 * std::log10(magnitudes[f]), tolerance)
                        << rate << " Hz, setting " << s << ", " << frequencies[f] << " Hz";
                }
            }
        }
    }
}

TEST(EqualizeEffect, StereoLeavesWithTheFilteredSecondChannelOnBothSides) {
    constexpr int kRate = 44100;
    Pcm stereo = test::sine(kRate, 2, kRate / 10, 440.0, 9000.0);
    // With channel 0 silent, sound on both output sides can only come from channel 1.
    test::silence(stereo, 2, 0);
    const Pcm second = [&] {
        Pcm mono(stereo.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[2 * i + 1];
        return mono;
    }();
    Pcm monoOut = second;
    test::runInPlace(*openEqualizer(kRate, 1, nullptr), monoOut);
    test::runInPlace(*openEqualizer(kRate, 2, nullptr), stereo);
    for (size_t i = 0; i < monoOut.size(); ++i) {
        ASSERT_EQ(stereo[2 * i], monoOut[i]) << i;
        ASSERT_EQ(stereo[2 * i + 1], monoOut[i]) << i;
    }
}

TEST(EqualizeEffect, MemoriesCarryAcrossBlocksDownToSingleFrames) {
    constexpr int kRate = 48000;
    const Pcm input = test::noise(2, 2000, 12000, 6);
    Pcm whole = input;
    test::runInPlace(*openEqualizer(kRate, 2, nullptr), whole);

    for (const int frames : {1, 7, 480}) {
        auto effect = openEqualizer(kRate, 2, nullptr);
        Pcm pieces = input;
        // begin counts samples, so a step of 2 * frames keeps stereo frames whole. The same effect
        // takes all pieces of one size; a new one per piece would lose the memories under test.
        for (size_t begin = 0; begin < pieces.size(); begin += 2 * frames) {
            Pcm part(pieces.begin() + begin, pieces.begin() + std::min(pieces.size(), begin + 2 * frames));
            test::runInPlace(*effect, part);
            std::copy(part.begin(), part.end(), pieces.begin() + begin);
        }
        EXPECT_EQ(pieces, whole) << frames << "-frame blocks";
    }

    // Less than one frame: nothing is done.
    auto effect = openEqualizer(kRate, 2, nullptr);
    // One short is 2 bytes, while a stereo 16-bit frame needs 4.
    short half[1] = {1234};
    char* out = nullptr;
    int outSize = 0;
    EXPECT_EQ(effect->run(half, sizeof half, &out, &outSize), 0);
    EXPECT_EQ(half[0], 1234);
}

TEST(EqualizeEffect, FlatSectionsPassAndLoudBoostsClamp) {
    constexpr int kRate = 44100;
    const Setting flat = {{0, 0, 0, 0, 0}, {220, 330, 1000, 3300, 6000}};
    const Pcm input = test::noise(1, 4410, 20000, 2);
    Pcm pcm = input;
    test::runInPlace(*openEqualizer(kRate, 1, &flat), pcm);
    EXPECT_EQ(pcm, input);

    const Setting loud = {{12, 12, 12, 12, 12}, {100, 300, 1000, 3000, 8000}};
    Pcm tone = test::sine(kRate, 1, kRate / 5, 1000.0, 30000.0);
    test::runInPlace(*openEqualizer(kRate, 1, &loud), tone);
    // Twelve dB is about a factor of 4, so 30000 would become roughly 120000. Both ends are
    // checked because the range is lopsided.
    EXPECT_EQ(*std::max_element(tone.begin(), tone.end()), 32767);
    EXPECT_EQ(*std::min_element(tone.begin(), tone.end()), -32768);
}

TEST(EqualizeEffect, KeysOtherThanOneTakeNoValuesAndShortRecordsAreIgnored) {
    constexpr int kRate = 44100;
    const Setting cut = {{-6, -6, -6, -6, -6}, {100, 300, 1000, 3000, 8000}};
    const Pcm input = test::noise(1, 4410, 8000, 12);
    Pcm want = input;
    test::runInPlace(*openEqualizer(kRate, 1, &cut), want);

    std::vector<double> values = cut.gains;
    values.insert(values.end(), cut.centres.begin(), cut.centres.end());
    auto effect = openEqualizer(kRate, 1, nullptr);
    // If key 0 or 5 consumed values, key 1 would read its gains from the wrong place and the
    // output would differ from the plain {1} record's.
    const DoubleRecord record({0, 5, 1}, values);
    ASSERT_EQ(effect->setParameter(record.get()), 0);
    // Three doubles where key 1 needs ten: the call still returns 0, and the cuts set just before
    // must survive.
    const DoubleRecord shortRecord({1}, {12, 12, 12});
    ASSERT_EQ(effect->setParameter(shortRecord.get()), 0);
    Pcm pcm = input;
    test::runInPlace(*effect, pcm);
    EXPECT_EQ(pcm, want);

    effect_param_t empty{4, 80, nullptr};
    EXPECT_EQ(effect->setParameter(&empty), -1);
}

}  // namespace
}  // namespace PlimoPlayer
