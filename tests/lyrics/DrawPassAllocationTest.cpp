// A warm render pass allocates nothing: records come from the pool, draw
// objects stay bound, images and attributes are looked up by reference.
// Its own program, since it replaces the allocation operators.

#include "DrawTestHost.h"
#include "lyrics/draw/DrawImplement.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/Layer.h"
#include "platform/runloop/RunLoop.h"
#include "support/AllocationCounter.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

namespace draw_allocation_test {

/// Answers one endless animation for a playing line, and nothing else,
/// without allocating when it answers nothing.
class OneAnimation : public AnimationDelegate {
public:
    std::optional<AnimationData> playingLine(const LineWordInfo&, const plat::Rect&,
                                             const std::shared_ptr<plat::Layer>&) override {
        auto animation = std::make_shared<plat::BasicAnimation>("opacity");
        animation->setRepeatCount(1e9);
        AnimationData data{animation, {}};
        data.nameFilters.filters = std::vector<plat::Filter>{{"CITwirlDistortion", "dance", {}}};
        return data;
    }
};

class DrawPassAllocationTest : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override {
        implement->clear();
        plat::RunLoop::main().runOnce();
        implement.reset();
        mainLayer.reset();
        plat::AnimationTimer::shared().tick();
        plat::RunLoop::main().runOnce();
    }

    /// What a layout does on every pass, then the pass: `count` lines, the
    /// second of them playing, and a word of the first.
    void layoutAndDraw(int count) {
        records.clearUsefulInfos();
        for (int n = 0; n < count; ++n) {
            const double percent = n == 0 ? 1 : n == 1 ? 0.5 : 0;
            const PlayType type = n == 0 ? PlayType::Played : n == 1 ? PlayType::Playing : PlayType::NotReached;
            host.pushLine(records, n, 0, {0, 40.0 * n, 300, 30}, percent, type);
        }
        host.pushWord(records, 0, 0, 1, {100, 0, 40, 30}, 1, PlayType::Played);
        implement->drawToLayer(mainLayer, host, records.getUsefulInfos(), false);
    }

    test::ManualClockScope clock;
    drawtest::DrawTestHost host;
    DrawInfoProvider records;
    std::shared_ptr<OneAnimation> delegate = std::make_shared<OneAnimation>();
    std::shared_ptr<DrawImplement> implement = std::make_shared<DrawImplement>();
    std::shared_ptr<plat::Layer> mainLayer = std::make_shared<plat::Layer>();
};

TEST_P(DrawPassAllocationTest, WarmPassRepeatingItsTagsAllocatesNothing) {
    const int count = GetParam();
    for (int n = 0; n < count; ++n) {
        host.addLine(n, {{"第" + std::to_string(n) + "行 lyric words ", 0, 500}, {"sung", 500, 500}}, n * 1000);
    }
    host.delegate = delegate;
    host.tick = 1600;
    // Cold: images rendered, draw objects made, the playing line's
    // animation started and listed.
    layoutAndDraw(count);
    layoutAndDraw(count);
    ASSERT_FALSE(implement->animationNames(DrawKey{1, 0, -1}.tag()).empty());

    for (int round = 0; round < 3; ++round) {
        test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
        layoutAndDraw(count);
        EXPECT_EQ(allocations.count(), 0) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, DrawPassAllocationTest, ::testing::Values(2, 20));

}  // namespace draw_allocation_test
