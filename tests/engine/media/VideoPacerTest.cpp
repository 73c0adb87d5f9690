#include "engine/media/extractor/VideoPacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace PlimoPlayer {
namespace {

TEST(VideoPacerTest, SpreadsBunchedFramesAndClosesGapsThroughTheDebt) {
    struct Step {
        std::int64_t in;
        std::int64_t out;
    };
    // 1000 first; +500: a gap of 500 pulls 330 into the debt; +40: bunched,
    // repays (180-40)/2 = 70; a step back repays 100; +2000 clears the debt.
    const std::vector<Step> steps = {{1000, 1000}, {1500, 1170}, {1210, 1280},
                                     {1250, 1350}, {3350, 3350}, {3300, 3300}};
    VideoPacer pacer;
    for (const Step& step : steps) EXPECT_EQ(pacer.pace(step.in), step.out) << step.in;
    EXPECT_EQ(pacer.pacedCount(), static_cast<std::int64_t>(steps.size()));
}

TEST(VideoPacerTest, FirstFrameRestartsTheCount) {
    VideoPacer pacer;
    EXPECT_EQ(pacer.pace(0), 0);
    EXPECT_EQ(pacer.pace(0), 0);  // still no previous time
    EXPECT_EQ(pacer.pacedCount(), 1);
}

}  // namespace
}  // namespace PlimoPlayer
