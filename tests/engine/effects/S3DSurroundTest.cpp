/*
 * Checks a stereo widener that rebuilds each frame from a middle and a side part. The first test
 * compares one frame with worked results over a table of widths and centre gains; the second feeds
 * equal channels, where the side part vanishes. Both setters are called before `process`, except
 * for the case that tests the freshly built object.
 */
#include "engine/effects/dsp/S3DSurround.h"

#include <gtest/gtest.h>

#include <vector>

namespace PlimoPlayer {
namespace {

struct WidenerCase {
    const char* name;
    // When false the setters are not called, and the two values below go unused.
    bool configure;
    float width;
    float centre;
    float normaliser;
    // The frame (1, 0.25) comes out as:
    float left;
    float right;
};

TEST(S3DSurround, WidthAndCentreGainSetTheMix) {
    // M = c (L + R), S = s (R - L), L' = M - S, R' = M + S.
    const std::vector<WidenerCase> cases = {
        {"construction is the identity", false, 0, 0, 0.5f, 1.0f, 0.25f},
        {"engine setting: L - R/3, R - L/3", true, 1, 1, 1.0f / 3, 1.0f - 0.25f / 3, 0.25f - 1.0f / 3},
        {"width 0", true, 0, 1, 0.5f, 1.0f, 0.25f},
        {"width -1: mono", true, -1, 1, 0.5f, 0.625f, 0.625f},
        {"width -2: side inverted", true, -2, 1, 0.5f, 0.25f, 1.0f},
        {"centre gain 0: side only", true, 1, 0, 1.0f / 3, 0.5f, -0.5f},
    };
    for (const WidenerCase& c : cases) {
        S3DSurround widener;
        if (c.configure) {
            widener.setWidth(c.width);
            widener.setCentreGain(c.centre);
        }
        EXPECT_FLOAT_EQ(widener.normaliser(), c.normaliser) << c.name;
        // For width 1 the table's mix means c = 1/3 and s = 2/3: M = 1.25/3 and S = -0.5, so left
        // is about 0.917 and right about -0.083.
        float frame[2] = {1.0f, 0.25f};
        widener.process(frame, 1);
        EXPECT_NEAR(frame[0], c.left, 1e-6f) << c.name;
        EXPECT_NEAR(frame[1], c.right, 1e-6f) << c.name;
    }
}

TEST(S3DSurround, MonoComesOutScaledByTwiceTheCentreCoefficientAtAnyWidth) {
    for (const float width : {-3.0f, -1.5f, -0.5f, 0.0f, 1.0f, 4.0f}) {
        S3DSurround widener;
        widener.setWidth(width);
        widener.setCentreGain(0.8f);
        std::vector<float> samples = {0.5f, 0.5f, -0.25f, -0.25f};
        widener.process(samples.data(), 2);
        // Equal channels give S = 0 and M = 2cL, so one factor covers both outputs.
        const float scale = 2.0f * widener.centreCoefficient();
        EXPECT_NEAR(samples[0], 0.5f * scale, 1e-6f) << width;
        EXPECT_NEAR(samples[1], 0.5f * scale, 1e-6f) << width;
        EXPECT_NEAR(samples[3], -0.25f * scale, 1e-6f) << width;
        // The divisor never drops below 2: width -3 gives 2, width 4 gives 6.
        EXPECT_FLOAT_EQ(S3DSurround::fMax(2.0f + width, 2.0f), 1.0f / widener.normaliser()) << width;
    }
}

}  // namespace
}  // namespace PlimoPlayer
