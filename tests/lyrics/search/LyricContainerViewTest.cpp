/*
 * Checks paging in LyricContainerView, which keeps a target offset apart from the position it
 * shows. next and previous change the offset at once, then an animation glides the bounds there.
 * The tests advance a manual clock and tick the shared animation timer, so positions in mid-glide
 * can be checked without waiting.
 */
#include "lyrics/search/LyricContainerView.h"

#include "platform/controls/ScrollView.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/view/Event.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

/// A pager 1000 wide as the document of a scroll view 300 wide.
class LyricContainerViewTest : public ::testing::Test {
protected:
    // The page step comes from the surrounding scroll view, 300 here, so the pager must be its
    // document before next or previous can move.
    LyricContainerViewTest() { scrollView->setDocumentView(pager); }

    /// Lets the glide run its course on the test's clock.
    void finishGlide() {
        clock.advance(LyricContainerView::kScrollSeconds + 0.01);
        // Advancing the clock moves nothing by itself; the tick applies the new time to the glide
        // and so must follow it.
        plat::AnimationTimer::shared().tick();
    }
    double shownX() const { return pager->bounds().origin.x; }

    test::ManualClockScope clock;
    std::shared_ptr<plat::ScrollView> scrollView = std::make_shared<plat::ScrollView>(plat::Rect{0, 0, 300, 200});
    std::shared_ptr<LyricContainerView> pager = std::make_shared<LyricContainerView>(plat::Rect{0, 0, 1000, 200});
};

TEST_F(LyricContainerViewTest, NextAndPreviousMoveOnePageWhileThereIsOneThatWay) {
    EXPECT_EQ(pager->offsetX(), 0);
    std::vector<double> offsets;
    for (int i = 0; i < 4; ++i) {
        // The third step starts at 600, still below 700, and goes a full page to 900, although
        // only 100 of the content lies beyond that.
        pager->next();
        finishGlide();
        offsets.push_back(pager->offsetX());
        EXPECT_EQ(shownX(), pager->offsetX());
    }
    // 900 is not below 1000 - 300: the fourth does nothing.
    EXPECT_EQ(offsets, (std::vector<double>{300, 600, 900, 900}));

    pager->setOffsetX(300);
    pager->previous();
    finishGlide();
    EXPECT_EQ(pager->offsetX(), 0);
    EXPECT_EQ(shownX(), 0);
    pager->previous();
    finishGlide();
    EXPECT_EQ(pager->offsetX(), 0);
    EXPECT_EQ(shownX(), 0);
}

TEST_F(LyricContainerViewTest, TheGlideTakesZeroPointTwoThreeSecondsFromThePageShown) {
    pager->setOffsetX(600);
    // Brings the shown position to 600 as well, so that the reset below leaves offset and view
    // apart.
    pager->scrollToXPosition(600);
    finishGlide();
    pager->reset();
    EXPECT_EQ(pager->offsetX(), 0);
    EXPECT_EQ(shownX(), 600) << "reset does not move";

    // Steps from the reset offset, 0 + 300, while the view still stands at 600: the glide
    // therefore runs backwards, from 600 to 300.
    pager->next();
    EXPECT_EQ(pager->offsetX(), 300);
    clock.advance(0.115);
    plat::AnimationTimer::shared().tick();
    EXPECT_LT(shownX(), 600);
    EXPECT_GT(shownX(), 300) << "the glide starts from the page shown";
    // The clock adds up, so each advance is the difference to the moment wanted: 0.115, then 0.2,
    // then 0.235 seconds after the start.
    clock.advance(0.2 - 0.115);
    plat::AnimationTimer::shared().tick();
    EXPECT_GT(shownX(), 300) << "still gliding at 0.2 s";
    clock.advance(0.235 - 0.2);
    plat::AnimationTimer::shared().tick();
    EXPECT_EQ(shownX(), 300) << "over by 0.235 s, before the default quarter second";
}

TEST_F(LyricContainerViewTest, OutsideAScrollViewNothingMovesAndTheWheelStopsAtThePager) {
    const auto loose = std::make_shared<LyricContainerView>(plat::Rect{0, 0, 1000, 200});
    loose->next();
    EXPECT_EQ(loose->offsetX(), 0) << "no page width outside a scroll view";

    // A wheel the pager passed on would scroll the scroll view around it.
    const auto tall = std::make_shared<LyricContainerView>(plat::Rect{0, 0, 300, 2000});
    // Takes the pager's place as document; at 2000 high in a view of 200 it leaves room to scroll
    // vertically.
    scrollView->setDocumentView(tall);
    const plat::Point before = scrollView->contentView()->bounds().origin;
    plat::Event wheel;
    wheel.type = plat::EventType::ScrollWheel;
    wheel.scrollingDeltaY = 40;
    wheel.deltaY = 40;
    // Sent straight to the scroll view first, to prove that this event does scroll it; otherwise
    // the unchanged position after the pager's turn would show nothing.
    scrollView->scrollWheel(wheel);
    EXPECT_NE(scrollView->contentView()->bounds().origin, before) << "the wheel would scroll here";
    const plat::Point scrolled = scrollView->contentView()->bounds().origin;
    tall->scrollWheel(wheel);
    EXPECT_EQ(scrollView->contentView()->bounds().origin, scrolled);
}

}  // namespace
