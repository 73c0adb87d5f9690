/*
 * Checks a view that plays the frames of a horizontal image strip, first its timing and then its
 * drawing. The timing tests move a test clock with advanceTo, which takes absolute seconds, and
 * read the frame index after each tick. The drawing tests skip the timer: they set the index by
 * hand, render the view to an image and compare pixels with a strip of known colours.
 */
#include "ControlsFixture.h"
#include "foundation/controls/AnimationImageView.h"
#include "platform/graphics/Image.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/PixelCheck.h"
#include "platform/view/ViewRenderer.h"

#include <cairo.h>

namespace {

using controls_test::ControlsTest;
using plat::Rect;

class AnimationImageViews : public ControlsTest {
protected:
    std::shared_ptr<AnimationImageView> twelveFrames() {
        auto made = std::make_shared<AnimationImageView>(Rect{0, 0, 20, 20});
        made->setImageCount(12);
        made->setDuration(0.6);
        return made;
    }
    // A fixture object is built for each test, so every test starts with its own stopped view at
    // frame 0.
    std::shared_ptr<AnimationImageView> view = twelveFrames();
};

TEST_F(AnimationImageViews, TwelveFramesOverSixTenthsTickEveryFiftiethAndWrap) {
    view->start();
    ASSERT_TRUE(view->animationTimer());
    EXPECT_NEAR(std::chrono::duration<double>(view->animationTimer()->interval()).count(), 0.05, 1e-6);
    // Just short of the first tick at 0.05, so the index must not have moved yet.
    advanceTo(0.04);
    EXPECT_EQ(view->currentIndex(), 0);
    for (int tick = 1; tick <= 13; ++tick) {
        // Drawing first clears the pending redraw, so the needsDisplay check below can only pass
        // if this tick asked for a new one.
        view->displayIfNeeded();
        advanceTo(0.05 * tick);
        // Tick 12 wraps to frame 0 and tick 13 shows frame 1.
        EXPECT_EQ(view->currentIndex(), tick % 12) << "tick " << tick;
        EXPECT_TRUE(view->needsDisplay()) << "tick " << tick;
    }
    view->stop();
}

TEST_F(AnimationImageViews, StartingTwiceKeepsOneTimer) {
    view->start();
    const auto timer = view->animationTimer();
    view->start();
    EXPECT_EQ(view->animationTimer(), timer);
    // A second timer left running would push the index to 2 here.
    advanceTo(0.05);
    EXPECT_EQ(view->currentIndex(), 1);
    advanceTo(0.10);
    EXPECT_EQ(view->currentIndex(), 2);
    view->stop();
}

TEST_F(AnimationImageViews, StopKeepsTheFrameAndStartGoesOnFromIt) {
    view->start();
    for (int tick = 1; tick <= 5; ++tick) advanceTo(0.05 * tick);
    view->stop();
    EXPECT_FALSE(view->animationTimer());
    advanceTo(1);
    EXPECT_EQ(view->currentIndex(), 5);
    view->start();
    // The restart came at second 1, so the next tick is due one full interval later and moves
    // frame 5 to 6.
    advanceTo(1.05);
    EXPECT_EQ(view->currentIndex(), 6);
    view->stop();
}

TEST_F(AnimationImageViews, AViewWithoutFramesStaysStillAndDrawsNothing) {
    // Neither count gives a usable interval: 0.6 / 0 has no finite value and 0.6 / -3 is negative.
    for (const std::int64_t count : {0, -3}) {
        auto still = std::make_shared<AnimationImageView>(Rect{0, 0, 20, 20});
        still->setDuration(0.6);
        still->setImageCount(count);
        still->setImage(std::make_shared<plat::Image>(plat::Size{40, 10}, 1));
        still->start();
        EXPECT_FALSE(still->animationTimer()) << count;
        const plat::Image image = plat::renderView(*still, 1);
        // A pixel value of 0 is fully transparent, so nothing was painted even though an image is
        // set.
        EXPECT_EQ(image.pixel(10, 10), 0u) << count;
    }
    const std::weak_ptr<AnimationImageView> gone = view;
    view->start();
    view.reset();  // the timer holds the view weakly
    EXPECT_TRUE(gone.expired());
    // Passes several due times after the view is gone; a tick must not reach for it.
    advanceTo(0.2);
}

/// Four 10 × 10 frames: red, green, then one with a yellow top half over a
/// blue bottom half, then white; and three black columns after them, which
/// whole frame widths never reach.
std::shared_ptr<plat::Image> fourFrameStrip() {
    auto strip = std::make_shared<plat::Image>(plat::Size{43, 10}, 1);
    cairo_t* cr = cairo_create(strip->surface());
    const auto paint = [cr](double x, double y, double w, double h, double r, double g, double b) {
        cairo_rectangle(cr, x, y, w, h);
        cairo_set_source_rgb(cr, r, g, b);
        cairo_fill(cr);
    };
    paint(0, 0, 10, 10, 1, 0, 0);
    paint(10, 0, 10, 10, 0, 1, 0);
    // Frame 2 is the only one whose halves differ, so it alone can reveal a slice drawn upside
    // down.
    paint(20, 0, 10, 5, 1, 1, 0);
    paint(20, 5, 10, 5, 0, 0, 1);
    paint(30, 0, 10, 10, 1, 1, 1);
    paint(40, 0, 3, 10, 0, 0, 0);
    cairo_destroy(cr);
    strip->markDirty();
    return strip;
}

class FlippedAnimationImageView : public AnimationImageView {
public:
    using AnimationImageView::AnimationImageView;
    // Turns the view's y axis around; the picture must still come out upright.
    bool isFlipped() const override { return true; }
};

TEST(AnimationImageViewDrawing, ShowsTheCurrentFramesSliceStretchedAndUpright) {
    struct Case {
        std::int64_t index;
        bool flipped;
        unsigned top;
        unsigned bottom;
    };
    const Case cases[] = {
        {0, false, 0xFFFF0000, 0xFFFF0000}, {1, false, 0xFF00FF00, 0xFF00FF00}, {2, false, 0xFFFFFF00, 0xFF0000FF},
        {2, true, 0xFFFFFF00, 0xFF0000FF},  {3, true, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    const auto strip = fourFrameStrip();
    {
        // A strip narrower than its count has no whole frame to show.
        AnimationImageView narrow(Rect{0, 0, 20, 20});
        narrow.setImage(strip);
        // 43 columns / 50 frames is 0 whole columns per frame.
        narrow.setImageCount(50);
        EXPECT_EQ(plat::renderView(narrow, 1).pixel(1, 10), 0u);
    }
    for (const auto& c : cases) {
        std::shared_ptr<AnimationImageView> view = c.flipped
                                                       ? std::make_shared<FlippedAnimationImageView>(Rect{0, 0, 60, 30})
                                                       : std::make_shared<AnimationImageView>(Rect{0, 0, 60, 30});
        view->setImage(strip);
        view->setImageCount(4);
        view->setCurrentIndex(c.index);
        const plat::Image image = plat::renderView(*view, 1);
        test::PixelCheck check(image, "strip_frame_" + std::to_string(c.index) + (c.flipped ? "_flipped" : ""));
        // The points lie near both side edges and in the middle. Frames are 43 / 4 = 10 whole
        // columns wide; at 10.75, frame 3 would run into the black columns and x = 58 would read
        // black instead of white.
        for (const int x : {1, 30, 58}) {
            check.expect(x, 2, c.top, 2);
            check.expect(x, 27, c.bottom, 2);
        }
    }
}

}  // namespace
