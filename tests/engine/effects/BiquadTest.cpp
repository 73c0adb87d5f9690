/*
 * These tests check two second-order filter sections, APMultiBiquad and BiquadX, sample by sample
 * through their Process. Coefficients and sine gains are held against an oracle that gets the
 * designs as JSON, and further tests check the edges at DC and Nyquist, the gains of peaks and
 * shelves, unknown types, cleared history and the decay to silence. The helpers take a section as
 * a plain function from float to float, so one measurement serves both filter types. A section
 * keeps its history between calls, so a measurement starts from rest only if the filter was
 * designed just before it.
 */
#include "EqResponse.h"

#include "engine/effects/dsp/APMultiBiquad.h"
#include "engine/effects/dsp/BiquadX.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>

namespace PlimoPlayer {
namespace {

using Section = std::function<float(float)>;

// Bound for a decayed output, about -360 dB. It is some ten million times the 2^-83 step to which
// small outputs are rounded, so a section resting a few steps off zero still passes.
constexpr float kFloor = 1e-18f;

/// Gain in dB of a sine of `frequency` (whole Hz) through `section`,
/// measured over one second (whole periods) after half a second of
/// settling.
double sineGainDb(const Section& section, double frequency, int rate) {
    // Sums of squares over the same samples, which is why the result takes 10 and not 20 times the
    // logarithm.
    double in = 0.0;
    double out = 0.0;
    // At 44100 Hz this makes 66150 samples: 22050 to settle, then 44100 that are measured.
    for (int i = 0; i < rate + rate / 2; ++i) {
        const auto x = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
        const float y = section(x);
        // The skip must come after the call, because the section has to process the settling
        // samples too.
        if (i < rate / 2) continue;
        in += static_cast<double>(x) * x;
        out += static_cast<double>(y) * y;
    }
    // A section that puts out exact silence gives minus infinity here, which still passes an upper
    // bound on the depth of a notch.
    return 10.0 * std::log10(out / in);
}

/// Steady output of a constant (`alternating` false) or of +-1 at the
/// Nyquist frequency, as a gain in dB.
double edgeGainDb(const Section& section, bool alternating, int samples = 20000) {
    // Only the last output counts, so `samples` must be long enough for the transient to die away.
    // The input has magnitude 1, so the magnitude of the output is already the gain.
    float y = 0.0f;
    for (int i = 0; i < samples; ++i) y = section(alternating && i % 2 == 1 ? -1.0f : 1.0f);
    return 20.0 * std::log10(std::fabs(y));
}

// The section holds a reference, so the filter must outlive it. Wrapping does not reset anything:
// the filter goes on from the history it has.
template <typename Filter>
Section run(Filter& filter) {
    return [&filter](float x) { return filter.Process(x); };
}

// One case for the oracle together with the way to build the same filter here. The JSON object is
// left open, and the test adds the probes and the closing brace.
struct Design {
    std::string json;  // the oracle's case without its probes
    int rate;
    double frequency;
    // Builds a new filter on each call, so the section starts with no history. The section shares
    // ownership of the filter and keeps it alive after the call.
    std::function<BiquadCoefficients(Section*)> make;  // designs a section, hands out its Process
};

// Before any design the two classes differ: APMultiBiquad puts out zero, while BiquadX hands its
// input through unchanged.
TEST(Biquad, FreshSections) {
    APMultiBiquad multi;
    BiquadX x;
    for (const float in : {1.0f, -0.5f, 0.25f, 3.0f}) {
        EXPECT_EQ(multi.Process(in), 0.0f);
        EXPECT_EQ(x.Process(in), in);
    }
}

TEST(Biquad, CoefficientsAndSineGainsMatchTheCookbook) {
    // Every APMultiBiquad type by Q and by bandwidth (the shelves by two
    // slopes), the three BiquadX designers, and the instances the engine
    // uses: its 8 kHz low-pass and the automatic gains' level filters.
    std::vector<std::shared_ptr<APMultiBiquad>> multis;
    std::vector<std::shared_ptr<BiquadX>> xs;
    std::vector<Design> designs;
    // The same arguments go into the JSON and into the design call, so the oracle and the filter
    // cannot drift apart.
    auto addMulti = [&](unsigned type, bool bandwidth, double gain, double f, int rate, double q) {
        std::ostringstream json;
        json << R"({"design": "cookbook", "type": )" << type << R"(, "bandwidth": )" << (bandwidth ? "true" : "false")
             << R"(, "gain": )" << gain << R"(, "freq": )" << f << R"(, "rate": )" << rate << R"(, "q": )" << q;
        // Captures by copy, because the arguments are gone by the time the design is made.
        designs.push_back({json.str(), rate, f, [=](Section* section) {
                               auto filter = std::make_shared<APMultiBiquad>();
                               filter->design(type, bandwidth, gain, f, rate, q);
                               *section = [filter](float in) { return filter->Process(in); };
                               return filter->coefficients();
                           }});
    };
    // Here the caller writes the JSON and the design call separately, so the values in both must
    // be kept equal by hand.
    auto addX = [&](const std::string& json, int rate, double f, std::function<void(BiquadX&)> setUp) {
        designs.push_back({json, rate, f, [=](Section* section) {
                               auto filter = std::make_shared<BiquadX>();
                               setUp(*filter);
                               *section = [filter](float in) { return filter->Process(in); };
                               return filter->coefficients();
                           }});
    };
    // Each pair of rate and frequency adds 20 designs: 16 of APMultiBiquad and 4 of BiquadX. With
    // the 2200 Hz band-pass at both rates and the last low-pass that makes 2 * (3 * 20 + 1) + 1 =
    // 123.
    for (const int rate : {44100, 48000}) {
        for (const double f : {100.0, 1000.0, 10000.0}) {
            for (unsigned type = 0; type < 8; ++type) {
                // A boost here and a cut in the next line, so both signs of gain are covered for
                // the types that use it.
                addMulti(type, false, 6.0, f, rate, 0.9);
                addMulti(type, true, -9.0, f, rate, 1.5);
            }
            const std::string at = R"(, "freq": )" + std::to_string(f) + R"(, "rate": )" + std::to_string(rate);
            for (const double q : {0.33, 2.0}) {
                addX(R"({"design": "band_pass", "q": )" + std::to_string(q) + at, rate, f,
                     [=](BiquadX& b) { b.setBandPass(f, rate, q); });
            }
            addX(R"({"design": "low_pass", "q": 0.707)" + at, rate, f,
                 [=](BiquadX& b) { b.setLowPass(f, rate, 0.707); });
            addX(R"({"design": "high_shelf", "gain": 6, "slope": 1, "out_gain": -3)" + at, rate, f,
                 [=](BiquadX& b) { b.setHighShelf(f, rate, 6.0, 1.0, -3.0); });
        }
        addX(R"({"design": "band_pass", "q": 0.33, "freq": 2200, "rate": )" + std::to_string(rate), rate, 2200.0,
             [=](BiquadX& b) { b.setBandPass(2200.0, rate, 0.33); });
    }
    addMulti(0, false, 0.0, 8000.0, 44100, 1.0);

    std::ostringstream json;
    json << '[';
    for (size_t i = 0; i < designs.size(); ++i) {
        const double f = designs[i].frequency;
        // Rounded to whole Hz because sineGainDb needs whole periods in its one second. The
        // highest probe is 15000 Hz, still under the Nyquist frequency of both rates.
        json << (i == 0 ? "" : ",") << designs[i].json << R"(, "probes": )"
             << test::jsonList({std::round(f / 2.0), f, std::round(f * 1.5)}) << '}';
    }
    json << ']';
    // The whole list goes out in one request, and the answer must hold one row per design in the
    // same order.
    const auto expected = test::biquadResponse(json.str());
    ASSERT_EQ(expected.size(), designs.size());

    for (size_t i = 0; i < designs.size(); ++i) {
        const Design& d = designs[i];
        SCOPED_TRACE(d.json);
        // A row is the five coefficients followed by the gains at the three probes.
        ASSERT_EQ(expected[i].size(), 8u);
        Section section;
        const BiquadCoefficients c = d.make(&section);
        // The order must match that of the oracle's row.
        const float got[] = {c.b0, c.b1, c.b2, c.c1, c.c2};
        // The bound is relative, one part in 2^23, plus 1e-12 for coefficients that are zero, such
        // as b1 of a band-pass, where a relative bound would allow nothing.
        for (int k = 0; k < 5; ++k) {
            // Rounding the double design to float, and nothing more.
            EXPECT_NEAR(got[k], expected[i][k], std::fabs(expected[i][k]) * 0x1p-23 + 1e-12) << "coefficient " << k;
        }
        // Must be the same three frequencies, in the same order, as those written into the JSON
        // above.
        const double probes[] = {std::round(d.frequency / 2.0), d.frequency, std::round(d.frequency * 1.5)};
        for (int p = 0; p < 3; ++p) {
            // A new filter for each probe, so no tail of the previous sine leaks into the
            // measurement.
            Section fresh;
            d.make(&fresh);
            // The oracle gives amplitude ratios, hence 20 times the logarithm. A ratio of 0
            // becomes minus infinity and takes the branch for notches.
            const double want = 20.0 * std::log10(expected[i][5 + p]);
            const double measured = sineGainDb(fresh, probes[p], d.rate);
            if (want > -40.0) {
                EXPECT_NEAR(measured, want, 0.05) << probes[p] << " Hz";
            } else {
                // A notch at its centre: only the depth matters.
                EXPECT_LT(measured, -30.0) << probes[p] << " Hz";
            }
        }
    }
}

TEST(Biquad, LowPassPassesDcWithUnityGain) {
    for (const int rate : {44100, 48000}) {
        for (const double f : {100.0, 1000.0, 8000.0}) {
            APMultiBiquad low;
            low.design(0, false, 0.0, f, rate, 1.0);
            const BiquadCoefficients c = low.coefficients();
            // At DC the gain is (b0 + b1 + b2) / (1 - c1 - c2), as the feedback terms are added,
            // so unity gain means equal sides. For a low corner the right side is a small
            // difference of numbers near 1 and 2, so the bound is absolute, at the scale of float
            // rounding.
            EXPECT_NEAR(c.b0 + c.b1 + c.b2, 1.0f - c.c1 - c.c2, 4e-7f) << f << " Hz at " << rate;
            // Float coefficients of a low corner leave the DC gain a little off
            // unity (3e-3 dB at 100 Hz), far below anything audible.
            EXPECT_NEAR(edgeGainDb(run(low), false, 4 * rate), 0.0, 5e-3) << f << " Hz at " << rate;
        }
    }
}

TEST(Biquad, BandPassRejectsDcAndNyquist) {
    for (const int rate : {44100, 48000}) {
        for (const auto& [f, q] : {std::pair{2200.0, 0.33}, std::pair{1000.0, 2.0}, std::pair{100.0, 0.7}}) {
            for (const bool alternating : {false, true}) {
                BiquadX band;
                band.setBandPass(f, rate, q);
                // Starts above the floor, so the check can pass only through what the loop
                // computes.
                float y = 1.0f;
                for (int i = 0; i < 2 * rate; ++i) y = band.Process(alternating && i % 2 == 1 ? -1.0f : 1.0f);
                // b0 = -b2 and b1 = 0 cancel the input exactly; what is left
                // decays under the flush floor.
                EXPECT_LT(std::fabs(y), kFloor)
                    << f << " Hz, Q " << q << " at " << rate << (alternating ? ", Nyquist" : ", DC");
            }
        }
    }
}

// A peak has its full gain at its centre. A shelf has it at its far end, DC or Nyquist, and half
// of it in dB at its corner: 9 dB gives 4.5 dB there.
TEST(Biquad, PeakAndShelfGainsMeetTheirDesignGain) {
    constexpr int kRate = 44100;
    for (const double gain : {9.0, -6.0}) {
        for (const double f : {250.0, 2000.0}) {
            SCOPED_TRACE(::testing::Message() << gain << " dB at " << f << " Hz");
            APMultiBiquad peak;
            peak.design(5, false, gain, f, kRate, 1.2);
            EXPECT_NEAR(sineGainDb(run(peak), f, kRate), gain, 0.01);

            APMultiBiquad low;
            low.design(6, false, gain, f, kRate, 1.0);
            EXPECT_NEAR(edgeGainDb(run(low), false), gain, 0.01);
            // Designing again clears the history the constant left, so the sine starts from rest.
            low.design(6, false, gain, f, kRate, 1.0);
            EXPECT_NEAR(sineGainDb(run(low), f, kRate), gain / 2.0, 0.01);

            APMultiBiquad high;
            high.design(7, false, gain, f, kRate, 1.0);
            // The high shelf is flat at the top of the band, so its full gain is read from the
            // alternating signal.
            EXPECT_NEAR(edgeGainDb(run(high), true), gain, 0.01);
            high.design(7, false, gain, f, kRate, 1.0);
            EXPECT_NEAR(sineGainDb(run(high), f, kRate), gain / 2.0, 0.01);

            // The output gain scales the whole shelf.
            BiquadX shelf;
            // With a gain of 9 dB and an output gain of -4 dB, Nyquist comes out at 5 dB and DC,
            // which the shelf itself leaves alone, at -4 dB.
            shelf.setHighShelf(f, kRate, gain, 1.0, -4.0);
            EXPECT_NEAR(edgeGainDb(run(shelf), true), gain - 4.0, 0.01);
            shelf.setHighShelf(f, kRate, gain, 1.0, -4.0);
            EXPECT_NEAR(edgeGainDb(run(shelf), false), -4.0, 0.01);
        }
    }
}

TEST(Biquad, UnknownTypeOutputsZero) {
    // 8 is the first value past the known types 0 to 7, and UINT_MAX is what -1 turns into as an
    // unsigned number.
    for (const unsigned type : {8u, 9u, 100u, UINT_MAX}) {
        APMultiBiquad section;
        // A working design and one sample come first, so the zeros below cannot come from a
        // section that was never set up.
        section.design(0, false, 0.0, 1000.0, 44100.0, 0.7);
        section.Process(1.0f);
        section.design(type, false, 6.0, 1000.0, 44100.0, 0.7);
        for (const float in : {1.0f, -1.0f, 0.5f, 0.0f}) EXPECT_EQ(section.Process(in), 0.0f) << type;
    }
}

TEST(Biquad, DesigningClearsTheHistory) {
    APMultiBiquad multi;
    BiquadX x;
    multi.design(5, false, 12.0, 500.0, 44100.0, 4.0);
    x.setBandPass(500.0, 44100.0, 4.0);
    for (int i = 0; i < 100; ++i) {
        multi.Process(1.0f);
        x.Process(1.0f);
    }
    // The two classes are redesigned in different ways: the first with the same parameters, the
    // second with coefficients given directly.
    multi.design(5, false, 12.0, 500.0, 44100.0, 4.0);
    x.set(1.0, -1.5, 0.6, 0.1, 0.2, 0.1);
    // With zero input the output is made of the stored history alone, so an exact 0 shows that
    // nothing was kept.
    EXPECT_EQ(multi.Process(0.0f), 0.0f);
    EXPECT_EQ(x.Process(0.0f), 0.0f);
}

TEST(Biquad, DecayFallsUnderTheFloorWithoutDenormals) {
    constexpr int kRate = 44100;
    APMultiBiquad slowLowPass;
    slowLowPass.design(0, false, 0.0, 100.0, kRate, 0.9);
    APMultiBiquad sharpPeak;
    sharpPeak.design(5, false, 12.0, 60.0, kRate, 8.0);
    BiquadX levelFilter;
    levelFilter.setBandPass(2200.0, kRate, 0.33);
    BiquadX shelf;
    shelf.setHighShelf(3000.0, kRate, 6.0, 1.0, 0.0);
    // The sections refer to the four filters above, which therefore have to live as long as this
    // array.
    const std::pair<const char*, Section> sections[] = {
        {"slow low-pass", run(slowLowPass)},
        {"sharp peak", run(sharpPeak)},
        {"level filter", run(levelFilter)},
        {"shelf", run(shelf)},
    };

    // A fixed seed keeps the noise the same from run to run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (const auto& [name, section] : sections) {
        for (int i = 0; i < kRate / 10; ++i) section(noise(random));
        float y = 1.0f;
        // The sharp peak takes about 4 s to fall from full scale to the floor.
        // The flush rounds small outputs to a grid of 2^-83, far above the
        // denormals. Sections whose poles sit near DC may come to rest a few
        // grid steps off zero (about -480 dB) instead of at 0.
        for (int i = 0; i < 6 * kRate; ++i) {
            y = section(0.0f);
            // Checked on each sample of the decay, since a denormal could appear on the way down
            // and be gone by the end.
            ASSERT_TRUE(y == 0.0f || std::fabs(y) >= 0x1p-83f) << name << " at " << i << ": " << y;
        }
        EXPECT_LT(std::fabs(y), kFloor) << name;
    }
}

}  // namespace
}  // namespace PlimoPlayer
