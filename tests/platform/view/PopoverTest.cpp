/*
 * Tests popovers and status bar items mainly through the frames of the windows that host their
 * views. The fixture shows a key window with an anchor view and gives the popover fixed-size
 * content and a delegate that counts closings. Tests then show the popover, trigger a closing rule
 * or call close(), and compare frame, visibility and count. The status bar is shared, so its test
 * removes the items it adds.
 */
#include "WindowFixture.h"
#include "platform/view/Popover.h"
#include "platform/view/StatusBar.h"
#include "platform/view/ViewController.h"

namespace {

using plat::Popover;
using plat::PopoverDirection;
using plat::Rect;

class FixedContent : public plat::ViewController {
public:
    // The popover takes its size from this view, which is why the expected popover frames are 100
    // by 60.
    void loadView() override { setView(std::make_shared<plat::View>(Rect{0, 0, 100, 60})); }
};

class CloseCounter : public plat::PopoverDelegate {
public:
    int closes = 0;
    void popoverDidClose(Popover&) override { ++closes; }
};

class Popovers : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The member initialisers below have already run, so the anchor, popover and counter exist
        // by now; the window is made here, after the base SetUp.
        window = shown({200, 100, 400, 300});
        window->makeKeyAndOrderFront();
        // Active from the start, so that resignActive() in the closing test is a real change.
        plat::Application::shared().becomeActive();
        window->contentView()->addSubview(anchor);
        popover->setContentViewController(std::make_shared<FixedContent>());
        popover->setDelegate(counter);
    }

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::View> anchor = std::make_shared<plat::View>(Rect{50, 100, 40, 20});
    std::shared_ptr<Popover> popover = std::make_shared<Popover>();
    std::shared_ptr<CloseCounter> counter = std::make_shared<CloseCounter>();
};

TEST_F(Popovers, OpensBesideTheAnchorInAKeyChildWindowInsideTheVisibleFrame) {
    // The popover is centred on the anchor's side. Above and below, x is 250 + 20 - 50 = 220; to
    // the left and right, y is 200 + 10 - 30 = 180. No direction means below: y is 200 - 60 = 140.
    struct Case {
        PopoverDirection direction;
        Rect frame;
    };
    // The anchor is at screen (250, 200, 40, 20).
    for (const Case& c :
         {Case{PopoverDirection::None, {220, 140, 100, 60}}, Case{PopoverDirection::Above, {220, 220, 100, 60}},
          Case{PopoverDirection::Left, {150, 180, 100, 60}}, Case{PopoverDirection::Right, {290, 180, 100, 60}}}) {
        // There is no close() between passes: showing an open popover moves it. The count of 1 at
        // the end confirms that this is not reported as a closing.
        popover->show(anchor->bounds(), anchor, c.direction);
        ASSERT_TRUE(popover->isShown());
        EXPECT_EQ(popover->window()->frame(), c.frame) << static_cast<int>(c.direction);
    }
    const auto& host = popover->window();
    EXPECT_TRUE(host->isKeyWindow());
    EXPECT_FALSE(host->isOpaque());
    EXPECT_EQ(host->parentWindow(), window);
    EXPECT_EQ(host->styleMask(), plat::kWindowStyleBorderless);

    // Near the screen's left edge it is pushed inside.
    popover->show({-250, 0, 10, 10}, anchor, PopoverDirection::None);
    // The rectangle's centre is at screen x 5, so centring would give 5 - 50 = -45, which is moved
    // to 0.
    EXPECT_EQ(host->frame().origin.x, 0);
    // With no room below the anchor it opens above it, not over it.
    popover->show({0, -190, 40, 20}, anchor, PopoverDirection::None);
    // The rectangle spans y 10 to 30 on screen. Below it the popover would start at 10 - 60 = -50,
    // so it goes on top, at 30.
    EXPECT_EQ(host->frame(), (Rect{220, 30, 100, 60}));
    popover->close();
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(counter->closes, 1);
    // Closing a popover that is already closed must not notify the delegate again.
    popover->close();
    EXPECT_EQ(counter->closes, 1);
}

TEST_F(Popovers, EachClosingRuleClosesOnlyWhenSet) {
    auto escape = [] { plat::EventInjector::keyDown(Popover::kKeyCodeEscape, "\x1b"); };
    auto inactive = [] {
        // Activating again at once restores the state for the next pass; a popover closed by the
        // first call has to stay closed.
        plat::Application::shared().resignActive();
        plat::Application::shared().becomeActive();
    };
    // Making the parent window key takes that status from the popover's window.
    auto resignKey = [this] { window->makeKeyWindow(); };
    struct Rule {
        const char* name;
        void (Popover::*set)(bool);
        std::function<void()> trigger;
    };
    for (const Rule& rule : {Rule{"escape", &Popover::setClosesWhenEscapePressed, escape},
                             Rule{"inactive", &Popover::setClosesWhenApplicationResignsActive, inactive},
                             Rule{"resign key", &Popover::setClosesWhenPopoverResignsKey, resignKey}}) {
        for (const bool on : {false, true}) {
            // A rule left on by an earlier pass could close the popover as well, so all three are
            // cleared before the tested one is set.
            popover->setClosesWhenEscapePressed(false);
            popover->setClosesWhenApplicationResignsActive(false);
            popover->setClosesWhenPopoverResignsKey(false);
            ((*popover).*rule.set)(on);
            popover->show(anchor->bounds(), anchor, PopoverDirection::None);
            // The counter runs on across passes, so the expectation is relative to this value.
            const int before = counter->closes;
            rule.trigger();
            EXPECT_EQ(popover->isShown(), !on) << rule.name << " " << on;
            EXPECT_EQ(counter->closes, before + (on ? 1 : 0)) << rule.name << " " << on;
            // With the rule off the popover is still open here; with it on, this does nothing. The
            // parent then becomes key again, so each pass starts alike.
            popover->close();
            window->makeKeyAndOrderFront();
        }
    }
}

TEST_F(Popovers, StatusItemsHostTheirViewsInBarHighWindowsFromTheRight) {
    auto& bar = plat::StatusBar::systemStatusBar();
    const auto fixed = bar.statusItem(30);
    const auto variable = bar.statusItem(plat::StatusItem::kVariableLength);
    auto view = std::make_shared<plat::View>(Rect{0, 0, 44, 10});
    variable->setView(view);
    // The default screen is 1440 × 900.
    EXPECT_EQ(fixed->window()->frame(), (Rect{1410, 878, 30, 22}));
    // Items line up leftwards from the right edge: 1440 - 30 = 1410, then 1410 - 44 = 1366, the
    // variable item taking its view's width. The bar is 22 high, so y is 900 - 22 = 878.
    EXPECT_EQ(variable->window()->frame(), (Rect{1366, 878, 44, 22}));
    // The view keeps its width, but its height of 10 is stretched to the bar's 22.
    EXPECT_EQ(view->frame(), (Rect{0, 0, 44, 22}));
    EXPECT_EQ(view->window(), variable->window());

    bar.removeStatusItem(*fixed);
    // The remaining item moves up to the edge: 1440 - 44 = 1396.
    EXPECT_EQ(variable->window()->frame(), (Rect{1396, 878, 44, 22}));
    variable->setLength(plat::StatusItem::kSquareLength);
    // A square item is as wide as the bar is high, whatever its view's width: 1440 - 22 = 1418.
    EXPECT_EQ(variable->window()->frame(), (Rect{1418, 878, 22, 22}));
    bar.removeStatusItem(*variable);
    EXPECT_TRUE(bar.items().empty());
}

}  // namespace
