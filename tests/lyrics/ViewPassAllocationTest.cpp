// A warm drawing pass of the lyric view, the tick moving within a line,
// allocates nothing: measured lines are cached, records come from the pool
// and the draw objects stay bound. Its own program, since it replaces the
// allocation operators.

#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/view/DoubleLayerLayout.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/OneLineLayerLayout.h"
#include "lyrics/view/VerScrollLayerLayout.h"
#include "platform/graphics/Font.h"
#include "platform/runloop/RunLoop.h"
#include "support/AllocationCounter.h"
#include "support/ManualClockScope.h"
#include "support/ProgramViewContext.h"

#include <gtest/gtest.h>

namespace view_allocation_test {

plat::Value timedLine(std::int64_t begin, const std::vector<std::string>& words) {
    plat::Array list;
    std::string text;
    std::int64_t offset = 0;
    for (const auto& word : words) {
        list.push_back(plat::Value(plat::Array{offset, 400, word}));
        text += word;
        offset += 400;
    }
    return plat::Value(plat::Array{begin, offset, text, list});
}

struct Pass {
    const char* name;
    bool twoLines;
    /// The ticks of the warm passes, all within one line or one pause.
    std::int64_t firstTick;
};

class ViewPassAllocationTest : public ::testing::TestWithParam<Pass> {
protected:
    ViewPassAllocationTest() {
        const auto font = std::make_shared<FontLyricStyle>(plat::Font::boldSystemFont(24));
        view->setDrawStyles(
            {font, std::make_shared<ColorLyricStyle>(std::vector{plat::Color::white()}, std::vector<plat::Color>{})},
            "nodraw");
        view->setDrawStyles({font, std::make_shared<ColorLyricStyle>(std::vector<plat::Color>{{1, 0, 0, 1}},
                                                                     std::vector<plat::Color>{})},
                            "draw");
        view->setStyleNames({"nodraw", "draw"});
    }
    ~ViewPassAllocationTest() override {
        view->clear();
        plat::RunLoop::main().runOnce();
    }

    test::ManualClockScope clock;
    std::shared_ptr<LyricView> view = LyricView::create({0, 0, 800, 160}, test::programViewContext());
};

TEST_P(ViewPassAllocationTest, WarmPassAllocatesNothing) {
    const Pass& pass = GetParam();
    plat::Dictionary lines;
    lines.set("0", plat::Value(plat::Array{timedLine(0, {"第一行 ", "lyric ", "words"}),
                                           timedLine(8000, {"after ", "a ", "long ", "pause"}),
                                           timedLine(9600, {"and ", "on"})}));
    lines.set("1", plat::Value(plat::Array{plat::Value(plat::Array{"译文一"}), plat::Value(plat::Array{"译文二"}),
                                           plat::Value(plat::Array{"译文三"})}));
    if (pass.twoLines) {
        auto layout = std::make_shared<DoubleLayerLayout>();
        layout->setLyricView(view);
        view->setLayerLayout(layout);
        view->setShowHint(true);
        ASSERT_TRUE(view->setLyrics(plat::Value(std::move(lines)), {0}));
    } else {
        view->setLayerLayout(std::make_shared<OneLineLayerLayout>());
        ASSERT_TRUE(view->setLyrics(plat::Value(std::move(lines)), {0, 1}));
    }
    // Cold: lines measured, images rendered, draw objects made.
    view->setPlayingTick(pass.firstTick);
    view->setPlayingTick(pass.firstTick + 1);
    const auto& records = view->drawProvider().getUsefulInfos();
    ASSERT_EQ(records.size(), 2u) << "two lyric types, or the hint and its line";
    if (pass.twoLines) {
        EXPECT_EQ(records[0]->line, kHintLine);
    }

    for (int round = 0; round < 20; ++round) {
        test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
        view->setPlayingTick(pass.firstTick + 2 + round * 20);
        EXPECT_EQ(allocations.count(), 0) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ViewPassAllocationTest,
                         ::testing::Values(Pass{"OneLineTwoTypes", false, 200}, Pass{"TwoLinesWithHint", true, 5200}),
                         [](const auto& info) { return std::string(info.param.name); });

// The vertical column through a glide: every line moves and changes its
// zoom at each pass, from images rendered once.
TEST(ColumnPassAllocationTest, WarmGlidingColumnAllocatesNothing) {
    test::ManualClockScope clock;
    const auto view = LyricView::create({0, 0, 600, 600}, test::programViewContext());
    const auto font = std::make_shared<FontLyricStyle>(plat::Font::systemFont(14, plat::Font::Weight::thin));
    for (const char* name : {"nodraw", "draw"}) {
        view->setDrawStyles(
            {font, std::make_shared<ColorLyricStyle>(std::vector{plat::Color::black()}, std::vector<plat::Color>{})},
            name);
    }
    view->setStyleNames({"nodraw", "draw"});
    view->setLayerLayout(std::make_shared<VerScrollLayerLayout>());
    plat::Array keys;
    plat::Array translation;
    plat::Array pronunciation;
    for (int line = 0; line < 100; ++line) {
        // 1200 ms of words, then a pause of 800 ms.
        keys.push_back(timedLine(2000 * line, {"line ", std::to_string(line), " words"}));
        translation.push_back(plat::Value(plat::Array{"译文" + std::to_string(line)}));
        pronunciation.push_back(timedLine(2000 * line, {"pro ", std::to_string(line)}));
    }
    plat::Dictionary lines;
    lines.set("0", plat::Value(std::move(keys)));
    lines.set("1", plat::Value(std::move(translation)));
    lines.set("2", plat::Value(std::move(pronunciation)));
    ASSERT_TRUE(view->setLyrics(plat::Value(std::move(lines)), {0, 1, 2}));

    // The glide into line 50 runs from 99200 to 99700. Cold: once through
    // it, as lines come into view at its edges; then warm, once more.
    const auto glide = [&](std::int64_t from, bool counted) {
        for (std::int64_t tick = from; tick < 99700; tick += 20) {
            test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
            view->setPlayingTick(tick);
            if (counted) EXPECT_EQ(allocations.count(), 0) << "tick " << tick;
        }
    };
    glide(99200, false);
    EXPECT_GE(view->drawProvider().getUsefulInfos().size(), 15u) << "a screenful of lines";
    glide(99210, true);
    view->clear();
    plat::RunLoop::main().runOnce();
}

}  // namespace view_allocation_test
