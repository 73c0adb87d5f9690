/*
 * Checks the swipe that moves a page back or forward, by injecting scroll events into the real
 * main form. A gesture begins, changes and ends; its summed horizontal distance drives an arrow
 * view laid over the page and decides whether a command goes to the page when the fingers lift.
 * The tests read the result from the arrow's layer, the rendered pixels and the messages sent. One
 * test calls the handler directly, with a recording host and no web view.
 */
#include "MainFormFixture.h"

#include "../RecordingPageHost.h"

#include "platform/graphics/Image.h"
#include "platform/view/EventInjector.h"
#include "platform/view/SwipeTracking.h"
#include "shell/mainform/NavigateViewController.h"

#include "../../platform/view/PixelCheck.h"

#include <gtest/gtest.h>

#include <cmath>

using plat::Point;
using plat::Rect;
using plat::Value;

namespace {

/// The page's content area in the tests: inside the window, clear of its edges.
const Rect kContent{{100, 90}, {800, 500}};

class SwipeNavigationTest : public test::MainFormTest {
protected:
    // Allows both directions, so that a scroll that starts nothing is refused because of the one
    // condition the test changed.
    void SetUp() override {
        MainFormTest::SetUp();
        ASSERT_TRUE(shownForm());
        form->webView()->setContentRect(kContent);
        form->webView()->setCanContentGoback(true);
        form->webView()->setCanContentGoForward(true);
    }
    void TearDown() override {
        // The setting is not part of the form, so a test that turns it off would leave it off for
        // later tests.
        plat::setSwipeTrackingFromScrollEventsEnabled(true);
        MainFormTest::TearDown();
    }

    /// Scroll events over the page, the first with `phase`, in window points.
    void scroll(double dx, double dy, unsigned phase) const {
        const auto window = form->window();
        plat::EventInjector::scrollWheel(window->convertPointToScreen({500, 300}), dx, dy, phase);
    }
    /// A gesture that moves `dx` in all over `steps` events and lifts its fingers.
    void gesture(double dx, int steps = 3) const {
        // The first of `steps` equal parts begins the gesture, the rest change it, and the end
        // adds no distance: 250 in 3 steps is one Began and two Changed events of about 83.3 each.
        scroll(dx / steps, 0, plat::kEventPhaseBegan);
        for (int i = 1; i < steps; ++i) scroll(dx / steps, 0, plat::kEventPhaseChanged);
        scroll(0, 0, plat::kEventPhaseEnded);
    }
    /// The arrow views in the page.
    std::vector<std::shared_ptr<TransparentNavigateView>> arrows() const {
        std::vector<std::shared_ptr<TransparentNavigateView>> found;
        for (const auto& view : form->webView()->webView()->subviews()) {
            if (auto arrow = std::dynamic_pointer_cast<TransparentNavigateView>(view)) found.push_back(arrow);
        }
        return found;
    }
    std::vector<Value> sentHotKeys() const {
        std::vector<Value> sent;
        for (const auto& message : sentToPage()) {
            // Keeps only the swipe's command, told by both numbers, out of everything sent to the
            // page. The list grows over a whole test, so a test with several swipes has to compare
            // against an earlier count.
            if (message["cmd"].toInt() == 21 && message["subCmd"].toInt() == 5) sent.push_back(message["data"]);
        }
        return sent;
    }
    /// The window's pixels, the web view's own drawing included.
    plat::Image rendered() const { return form->window()->render(1); }
    /// Window pixel coordinates (top-left origin) of a point of the page.
    Point pixelOf(const Point& inPage) const {
        const auto& web = form->webView()->webView();
        const Point inWindow = web->convertPointToView(inPage, nullptr);
        // Window points count up from the bottom but image rows count down from the top: in a
        // window 700 high, y = 200 is row 500.
        return {inWindow.x, form->window()->frame().height() - inWindow.y};
    }
};

}  // namespace

TEST(NavigateViewHandlerTest, ASwipeAsksTheHostItWasGivenAndNoOtherPage) {
    auto host = std::make_shared<test::RecordingPageHost>();
    const auto handler = NavigateViewHandler::initWithWebView(nullptr, host);
    handler->swipe(true);
    handler->swipe(false);
    ASSERT_EQ(host->sent.size(), 2u);
    // The pairs decay "back" and "forward" to plain character pointers, which gives both the same
    // type and lets one list hold them.
    for (const auto& [sent, type] : {std::pair{host->sent[0], "back"}, std::pair{host->sent[1], "forward"}}) {
        EXPECT_EQ(sent.cmd, 21);
        EXPECT_EQ(sent.subCmd, 5);
        EXPECT_EQ(sent.data, (Value{{"type", type}}));
    }
    host.reset();
    // Nothing is asserted after this call; the test needs it only to return once the test's own
    // reference is gone.
    handler->swipe(true);  // a host that is gone is asked nothing
}

TEST_F(SwipeNavigationTest, ScrollsThatAreNoSwipeStartNothing) {
    struct Case {
        const char* what;
        double dx;
        double dy;
        unsigned phase;
        bool settingOn = true;
        bool canGoBack = true;
    };
    // Each case breaks one condition and leaves the others good. In the first the two distances
    // are equal, 40 and 40, so a tie already counts as no swipe.
    const Case cases[] = {
        {"mostly vertical", 40, -40, plat::kEventPhaseBegan},
        {"no phase (a wheel)", 40, 0, plat::kEventPhaseNone},
        {"ended", 40, 0, plat::kEventPhaseEnded},
        {"setting off", 40, 0, plat::kEventPhaseBegan, false},
        {"page cannot go back", 40, 0, plat::kEventPhaseBegan, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both switches are set on every round, so the case that turns the setting off does not
        // also decide the one after it.
        plat::setSwipeTrackingFromScrollEventsEnabled(c.settingOn);
        form->webView()->setCanContentGoback(c.canGoBack);
        scroll(c.dx, c.dy, c.phase);
        pass(1);
        EXPECT_TRUE(arrows().empty()) << "an arrow was shown";
        EXPECT_FALSE(form->navigateViewHandler()->scrollwheeling());
        EXPECT_TRUE(sentHotKeys().empty());
    }
}

TEST_F(SwipeNavigationTest, AFullSwipeSendsOneCommandAndTheArrowFadesAway) {
    struct Case {
        const char* what;
        double dx;
        const char* type;
    };
    // 400 of 1000 is 0.4, past the 0.3 needed, but each half is only 0.2: the command depends on
    // the two events being added up.
    const Case cases[] = {{"back", 400, "back"}, {"forward", -400, "forward"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The back round's command is still in the list during the forward round, so only the
        // increase is checked.
        const std::size_t before = sentHotKeys().size();
        scroll(c.dx / 2, 0, plat::kEventPhaseBegan);
        EXPECT_TRUE(form->navigateViewHandler()->scrollwheeling());
        ASSERT_EQ(arrows().size(), 1u);
        scroll(c.dx / 2, 0, plat::kEventPhaseChanged);
        scroll(0, 0, plat::kEventPhaseEnded);
        turn();
        const auto sent = sentHotKeys();
        ASSERT_EQ(sent.size(), before + 1) << "not sent exactly once";
        EXPECT_EQ(sent.back(), (Value{{"type", c.type}}));
        EXPECT_FALSE(form->navigateViewHandler()->scrollwheeling());
        ASSERT_EQ(arrows().size(), 1u) << "the arrow went before its fade";
        // The fade must be under way after 0.25 and over after 0.55 in all.
        pass(0.25);
        const double halfway = arrows().front()->alphaValue();
        EXPECT_GT(halfway, 0);
        EXPECT_LT(halfway, 1) << "not fading";
        pass(0.3);
        EXPECT_TRUE(arrows().empty()) << "the arrow stayed after its fade";
    }
}

TEST_F(SwipeNavigationTest, AShortSwipeFadesWithoutSending) {
    // 0.3 of the window's width is a full swipe: 250 of 1000 falls short.
    gesture(250);
    turn();
    EXPECT_TRUE(sentHotKeys().empty());
    EXPECT_FALSE(form->navigateViewHandler()->scrollwheeling());
    // Longer than the 0.55 by which the full swipe's arrow is gone.
    pass(0.6);
    EXPECT_TRUE(arrows().empty());
}

TEST_F(SwipeNavigationTest, TheArrowSlidesInWithTheGestureAndLetsClicksThrough) {
    const auto web = form->webView()->webView();
    scroll(75, 0, plat::kEventPhaseBegan);
    ASSERT_EQ(arrows().size(), 1u);
    const auto arrow = arrows().front();
    const auto image = plat::Image::named(NavigateViewController::kBackImage);
    ASSERT_TRUE(image) << "the back arrow image is missing";
    const double w = image->size().width;
    const double h = image->size().height;
    // The arrow sits at the content's left edge, centred vertically and rounded down to a whole
    // point: a height of 61 gives (500 - 61) * 0.5 + 90 = 309.5, so 309.
    EXPECT_EQ(arrow->frame(),
              (Rect{{kContent.minX(), std::floor((kContent.height() - h) * 0.5 + kContent.minY())}, {w, h}}));

    const auto& layer = arrow->layer()->sublayers().front();
    scroll(75, 0, plat::kEventPhaseChanged);  // 150 of 1000 = amount 0.15, progress 0.5
    // The arrow view stays put while its layer slides inside it: at progress p the layer starts at
    // -w * (1 - p), which is -w / 2 here and 0 at the end.
    EXPECT_DOUBLE_EQ(layer->frame().minX(), -w / 2);
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.5);

    // Half the image in, at half opacity: its right part over the arrow's left half.
    const plat::Image background = [&] {
        // Hidden for one render to get the page's own pixels, then shown again before the arrow is
        // measured.
        arrow->setHidden(true);
        auto picture = rendered();
        arrow->setHidden(false);
        return picture;
    }();
    const Point inside{kContent.minX() + w * 0.25, arrow->frame().minY() + h * 0.5};
    const Point outside{kContent.minX() + w * 0.75, arrow->frame().minY() + h * 0.5};
    // With the layer shifted left by half, the view's point at 0.25 w shows the image's column at
    // 0.75 w. Unshifted, the point at 0.75 w shows that same column, so one colour serves both
    // checks.
    const unsigned imageColour = image->pixel(static_cast<int>(w * 0.75), static_cast<int>(h * 0.5));
    {
        const plat::Image half = rendered();
        test::PixelCheck check(half, "swipe_arrow_half");
        const Point at = pixelOf(inside);
        const unsigned under = background.pixel(static_cast<int>(at.x), static_cast<int>(at.y));
        // Half opacity averages page and image in each of the three colour channels, rounding up:
        // 100 and 201 give 151. This holds only where the image itself is opaque.
        unsigned mixed = 0xFF000000;
        for (int shift = 0; shift < 24; shift += 8) {
            const unsigned a = (under >> shift) & 0xFF;
            const unsigned b = (imageColour >> shift) & 0xFF;
            mixed |= ((a + b + 1) / 2) << shift;
        }
        check.expect(static_cast<int>(at.x), static_cast<int>(at.y), mixed, 3);
        const Point empty = pixelOf(outside);
        check.expect(static_cast<int>(empty.x), static_cast<int>(empty.y),
                     background.pixel(static_cast<int>(empty.x), static_cast<int>(empty.y)));
    }

    // The total is now 75 + 75 + 200 = 350, or 0.35 of the width, which would be above progress 1
    // if it were not capped.
    scroll(200, 0, plat::kEventPhaseChanged);  // past a full swipe: held at progress 1
    EXPECT_DOUBLE_EQ(layer->frame().minX(), 0);
    EXPECT_DOUBLE_EQ(layer->opacity(), 1);
    {
        const plat::Image full = rendered();
        test::PixelCheck check(full, "swipe_arrow_full");
        const Point at = pixelOf(outside);
        check.expect(static_cast<int>(at.x), static_cast<int>(at.y), imageColour, 2);
    }

    // A click over the arrow goes to the page.
    const Point centre = web->convertPointToView({arrow->frame().midX(), arrow->frame().midY()}, nullptr);
    EXPECT_EQ(form->window()->frameView()->hitTest(centre), web);
    scroll(0, 0, plat::kEventPhaseEnded);
}

TEST_F(SwipeNavigationTest, TheForwardArrowComesInFromTheRightEdge) {
    scroll(-75, 0, plat::kEventPhaseBegan);
    ASSERT_EQ(arrows().size(), 1u);
    const auto arrow = arrows().front();
    const double w = arrow->frame().width();
    EXPECT_DOUBLE_EQ(arrow->frame().minX(), kContent.maxX() - w);
    const auto& layer = arrow->layer()->sublayers().front();
    // The first event only places the arrow, with the layer a full width to the right and
    // invisible. Its 75 still counts: the next event brings the total to 150, half of the 300
    // needed.
    EXPECT_DOUBLE_EQ(layer->frame().minX(), w);
    EXPECT_DOUBLE_EQ(layer->opacity(), 0);
    scroll(-75, 0, plat::kEventPhaseChanged);
    EXPECT_DOUBLE_EQ(layer->frame().minX(), w / 2);
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.5);
    scroll(0, 0, plat::kEventPhaseEnded);
}

TEST_F(SwipeNavigationTest, ScrollsAreIgnoredWhileAPlayerViewShows) {
    const auto portrait = showPlayerView("PortraitView");
    ASSERT_TRUE(portrait);
    // The same distance sends a command in the full-swipe test, so the silence here comes from the
    // player view.
    gesture(400);
    pass(1);
    EXPECT_TRUE(arrows().empty());
    EXPECT_TRUE(sentHotKeys().empty());
}
