// Float menus on the headless view kit with the manual clock: placement,
// one menu at a time, the pointer check and its margins, events that end
// in the menu, and the bar's shape.

#include "LyricMenusFixture.h"
#include "lyrics/float/FloatMainView.h"
#include "lyrics/float/FloatMenuHost.h"
#include "lyrics/float/FloatMenuView.h"
#include "lyrics/float/LyricModeSelectView.h"
#include "platform/graphics/Image.h"
#include "platform/view/Pointer.h"
#include "platform/view/ViewController.h"
#include "platform/view/ViewRenderer.h"

namespace lyric_menus_test {
namespace {

constexpr const char* kProbeMenu = "ProbeMenu";

/// A menu of 200 × 100 under its own interface name.
void registerProbeMenu() {
    // Each run of the factory makes a new menu, so a test that gets the same pointer twice knows
    // that the host kept its menu. The menu bears the name it is registered under.
    controls_test::registerTestInterface(kProbeMenu, [] {
        auto menu = std::make_shared<FloatMenuView>(plat::Rect{0, 0, 200, 100});
        menu->name = kProbeMenu;
        auto controller = std::make_shared<plat::ViewController>();
        controller->setView(menu);
        return std::vector<plat::ObjectRef>{controller};
    });
}

// Sets up a window with three layers of interest: a recording view over the whole content, the bar
// above it and a button inside the bar. Menus join the bar as siblings in the content view, so the
// recording view shows whether an event got past them.
class FloatMenuTest : public MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        registerProbeMenu();
        window = keyWindow({800, 600});
        content = window->contentView();
        beneath = std::make_shared<test::RecordingView>(content->bounds());
        // Added before the bar, and so before the menus too, to lie beneath them and record what
        // falls through.
        content->addSubview(beneath);
        bar = std::make_shared<FloatMainView>(plat::Rect{600, 20, 40, 200});
        content->addSubview(bar);
        // The rect is in the bar's coordinates: the bar's origin (600, 20) plus (0, 100) puts the
        // button at (600, 120) to (640, 160) in the window.
        button = std::make_shared<plat::View>(plat::Rect{0, 100, 40, 40});
        bar->addSubview(button);
    }
    void TearDown() override {
        // The bar drops its menu while the window is still open; the base fixture is torn down
        // last, in reverse of SetUp.
        bar->resetWindow();
        window->close();
        MenusTest::TearDown();
    }

    /// The pointer at a point of the window, checked and then `seconds` on.
    void pointerAt(const plat::Point& inWindow, double seconds) {
        // The injector works in screen points, so the window point is converted first. Time then
        // moves only by the manual clock; 0.06 seconds is what the tests allow for a pointer check
        // to notice that the pointer is away.
        plat::EventInjector::mouseMoved(window->convertPointToScreen(inWindow));
        advance(seconds);
    }
    std::shared_ptr<FloatMenuView> shown() const { return bar->host()->getShowWindow(); }

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::View> content;
    std::shared_ptr<test::RecordingView> beneath;
    std::shared_ptr<FloatMainView> bar;
    std::shared_ptr<plat::View> button;
};

TEST_F(FloatMenuTest, AMenuOpensBesideTheBarWithItsTopRightCornerAtThePoint) {
    bar->showFloatWindow(kProbeMenu, button, {500, 300});
    const auto menu = shown();
    ASSERT_TRUE(menu);
    // With y going up, the top right corner is origin plus size: (300 + 200, 200 + 100) is the
    // point (500, 300) that was asked for.
    EXPECT_EQ(menu->frame(), (plat::Rect{300, 200, 200, 100}));
    EXPECT_EQ(menu->superview(), content) << "menus are siblings of the bar";
    EXPECT_TRUE(bar->isPopWindowShowing());
    EXPECT_TRUE(menu->isChecking());
    EXPECT_EQ(menu->host.lock(), bar->host());
    EXPECT_EQ(menu->attachView.lock(), button);
}

TEST_F(FloatMenuTest, TheHostShowsOneMenuAtATimeAndMakesEachOnce) {
    bar->showFloatWindow(kProbeMenu, button, {500, 300});
    const auto first = shown();
    // The pointer away: a hide is pending when the same menu is asked for.
    pointerAt({100, 500}, 0.06);
    ASSERT_TRUE(first->isHidePending());
    bar->showFloatWindow(kProbeMenu, button, {500, 300});
    EXPECT_EQ(shown(), first);
    EXPECT_FALSE(first->isHidePending()) << "asking again cancels the pending hide";
    EXPECT_FALSE(first->isHidden());

    bar->showFloatWindow(LyricModeSelectView::kInterfaceName, button, {500, 300});
    const auto second = shown();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // Lets the first menu's fade-out end before isHidden is read; the second menu must stay
    // through the same time.
    advance(1);
    EXPECT_TRUE(first->isHidden());
    EXPECT_FALSE(first->isChecking());
    EXPECT_FALSE(second->isHidden());

    // A different point is given, yet the same object has to come back. The count below shows that
    // reopening did not insert it among the subviews a second time.
    bar->showFloatWindow(kProbeMenu, button, {400, 300});
    EXPECT_EQ(shown(), first) << "a menu is made once per host";
    const auto& subviews = content->subviews();
    EXPECT_EQ(std::count(subviews.begin(), subviews.end(), first), 1);
}

TEST_F(FloatMenuTest, AnEmptyOrUnknownNameOpensNothing) {
    for (const char* name : {"", "NoSuchMenu"}) {
        SCOPED_TRACE(name);
        // A real menu is opened first in each round, so the bad name must also close what is
        // showing, not merely fail to open something.
        bar->showFloatWindow(kProbeMenu, button, {500, 300});
        bar->showFloatWindow(name, button, {500, 300});
        EXPECT_FALSE(bar->isPopWindowShowing());
        EXPECT_FALSE(shown());
    }
    EXPECT_FALSE(bar->host()->getMenuViewWithName("NoSuchMenu", content));
}

TEST_F(FloatMenuTest, ThePointerNearTheOpeningControlKeepsTheMenuAndAwayHidesItSoonAfter) {
    // The button spans x 600–640, y 120–160 of the window; the menu lies left of it.
    bar->showFloatWindow(kProbeMenu, button, {500, 300});
    const auto menu = shown();
    struct Case {
        plat::Point at;
        bool stays;
    };
    const Case cases[] = {
        {{645, 140}, true},   // 5 points right of the button, inside the 7-point margin
        {{620, 164}, true},   // 4 above, inside the 5-point margin
        {{400, 250}, true},   // on the menu
        {{648, 140}, false},  // 8 right, outside the menu
        {{620, 166}, false},  // 6 above
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.y));
        // Asking again brings the menu back after a round that hid it, so each case starts from a
        // shown menu. The pointer kept in `menu` stays valid for all rounds because the host
        // reuses the menu.
        bar->showFloatWindow(kProbeMenu, button, {500, 300});
        pointerAt(c.at, 0.06);
        // Together with the 0.06 above, 0.18 seconds pass, enough for a pending hide to take
        // effect. The host then reports no menu at once, while the view itself is hidden only
        // after its fade, which the further second covers.
        advance(0.12);
        EXPECT_EQ(bar->isPopWindowShowing(), c.stays);
        advance(1);
        EXPECT_EQ(!menu->isHidden(), c.stays);
    }
}

TEST_F(FloatMenuTest, ThePointerBackWithinTheDelayKeepsTheMenu) {
    bar->showFloatWindow(kProbeMenu, button, {500, 300});
    // 60 points right of the button and 200 right of the menu, so outside both and their margins.
    pointerAt({700, 140}, 0.06);
    EXPECT_TRUE(shown()->isHidePending());
    // The pointer returns 0.06 seconds after it left, and 0.32 more go by. Being away for 0.18 is
    // enough to lose the menu in the test above, so a hide that was not cancelled would show here.
    pointerAt({645, 140}, 0.02);
    advance(0.3);
    EXPECT_TRUE(bar->isPopWindowShowing());
}

TEST_F(FloatMenuTest, AMenuAskedForAgainWhileItFadesOutStaysShown) {
    bar->showFloatWindow(kProbeMenu, button, {500, 300});
    const auto menu = shown();
    pointerAt({700, 140}, 0.06);
    advance(0.12);
    // The state under test: the host no longer counts the menu as shown, but its view is still
    // visible.
    ASSERT_FALSE(bar->isPopWindowShowing());
    ASSERT_FALSE(menu->isHidden()) << "the fade-out runs";
    // The pointer comes back onto the opening control.
    pointerAt({620, 140}, 0);
    // No time has passed since the pointer moved back, so this call meets the fade-out midway. The
    // second that follows would let an uncancelled fade finish and hide the menu.
    bar->showFloatWindow(kProbeMenu, button, {500, 300});
    advance(1);
    EXPECT_FALSE(menu->isHidden());
    EXPECT_TRUE(bar->isPopWindowShowing());
}

TEST_F(FloatMenuTest, WithoutAnAttachViewOnlyTheMenuItselfKeepsIt) {
    bar->showFloatWindow(kProbeMenu, nullptr, {500, 300});
    pointerAt({400, 250}, 0.5);
    EXPECT_TRUE(bar->isPopWindowShowing());
    // The same point keeps the menu when the button is attached, so here only the missing attach
    // view makes the difference.
    pointerAt({645, 140}, 0.06);
    advance(0.12);
    EXPECT_FALSE(bar->isPopWindowShowing());
}

TEST_F(FloatMenuTest, ClicksDragsAndTheWheelOnAMenuReachNothingBeneath) {
    bar->showFloatWindow(kProbeMenu, button, {500, 300});
    const plat::Point onMenu = window->convertPointToScreen({400, 250});
    plat::EventInjector::mouseDown(onMenu);
    plat::EventInjector::mouseDragged(onMenu + plat::Point{5, 5});
    plat::EventInjector::mouseUp(onMenu);
    plat::EventInjector::scrollWheel(onMenu, 0, 3);
    EXPECT_TRUE(beneath->log.empty());

    // The second half proves the first: the same screen point now reaches the view beneath, so the
    // empty log above was the menu's doing and not a missed target. The second of waiting lets the
    // menu disappear before the clicks.
    bar->resetWindow();
    advance(1);
    plat::EventInjector::mouseDown(onMenu);
    plat::EventInjector::mouseUp(onMenu);
    plat::EventInjector::scrollWheel(onMenu, 0, 3);
    EXPECT_EQ(beneath->log, (std::vector<std::string>{"down", "up", "wheel 3"})) << "with the menu gone they do";
}

TEST_F(FloatMenuTest, TheBarIsTranslucentBlackWithRoundedLeftCorners) {
    const plat::Image image = plat::renderView(*bar, 1);
    // Alpha is the top byte of a pixel and the colour is the lower three.
    const auto alpha = [&](int x, int y) { return int(image.pixel(x, y) >> 24); };
    const auto rgb = [&](int x, int y) { return image.pixel(x, y) & 0xffffff; };
    // Only the edge of the arc's antialiasing touches the corner pixels.
    EXPECT_LT(alpha(0, 0), 16) << "top-left corner";
    EXPECT_LT(alpha(0, 199), 16) << "bottom-left corner";
    // An alpha of 178 out of 255 is about 0.7 opacity. The two points at x 39 show that the right
    // corners are square, and (3, 0) that the rounding at the left is small enough to leave the
    // fourth pixel of the edge fully covered.
    for (const auto& [x, y] : {std::pair{39, 0}, {39, 199}, {20, 100}, {3, 0}}) {
        EXPECT_NEAR(alpha(x, y), 178, 2) << x << "," << y;
        EXPECT_EQ(rgb(x, y), 0u) << x << "," << y;
    }
}

TEST_F(FloatMenuTest, TheModeMenuSetsThePortraitBackgroundThroughThePage) {
    bar->showFloatWindow(LyricModeSelectView::kInterfaceName, button, {500, 300});
    const auto menu = std::dynamic_pointer_cast<LyricModeSelectView>(shown());
    ASSERT_TRUE(menu);
    menu->singerModeClick();  // no page yet: nothing happens

    const auto page = std::make_shared<PortraitProbe>();
    ASSERT_TRUE(
        WindowManager::shared().adoptViewController(PortraitLyricActions::kControllerName, page, FrameType::View));
    // The buttons send the actions.
    for (const auto& sub : menu->subviews()) {
        // Five points in from the subview's origin, so the click lands inside it and not on its
        // edge.
        click(*window, sub->convertRectToView(sub->bounds(), nullptr).origin + plat::Point{5, 5});
    }
    menu->albumModeClick();
    // The clicks in the loop give the first two entries and the direct call the last. The list is
    // exact, so it also shows that the click made before there was a page was not kept and sent
    // later.
    EXPECT_EQ(page->calls, (std::vector<std::string>{"view 0", "view 1", "view 1"}));
    // The manager is shared by the whole process, so the page is let go here, before another test
    // runs.
    WindowManager::shared().releaseAll();
}

}  // namespace
}  // namespace lyric_menus_test
