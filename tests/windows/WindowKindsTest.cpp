/*
 * Checks how the program's windows lay out their title-bar buttons, how a blocking overlay takes
 * the mouse away from a window, and how an activation request brings a view controller's window
 * forward. The layout tests change a rule, a button mask or the window itself and read the
 * buttons' frames back. The overlay tests compare a window before, during and after the overlay.
 * The activation tests work on the Application and the ZQAppActivate that the whole process
 * shares, so the table of cases sets the active state anew for each one.
 */
#include "platform/view/WindowFixture.h"

#include "platform/view/ViewController.h"
#include "windows/ContentWindow.h"
#include "windows/TitleWindow.h"
#include "windows/TopBanOperationView.h"
#include "windows/ZQAppActivate.h"

#include <gtest/gtest.h>

using plat::Rect;

namespace {

// Leaves out the full-size content bit, which lets a test see the window add and remove that bit
// by itself.
constexpr unsigned kAllButtons = plat::kWindowStyleTitled | plat::kWindowStyleClosable |
                                 plat::kWindowStyleMiniaturizable | plat::kWindowStyleResizable;

// Builds a 400 by 300 window with all three buttons unless told otherwise; style 0 gives one
// without a title bar and so without buttons.
std::shared_ptr<ContentWindow> contentWindow(unsigned style = kAllButtons) {
    return ContentWindow::create({100, 100, 400, 300}, style);
}

}  // namespace

using ContentWindowTest = test::WindowTest;

TEST_F(ContentWindowTest, StartsWithTransparentTitleBarAndMeasuredButtonGap) {
    const auto window = contentWindow();
    EXPECT_EQ(window->trafficLightButtonsLeftMargin(), 8.0);
    EXPECT_EQ(window->trafficLightButtonsTopMargin(), 8.0);
    EXPECT_EQ(window->titleButtonLayout(), TitleButtonLayout::kMarginFromTop);
    // The mask has one bit per button: 2 for the first, 4 for the second and 8 for the third, so
    // 14 shows all of them.
    EXPECT_EQ(window->showStandButtonsType(), 14u);
    EXPECT_TRUE(window->isCanBecomeKeyWindow());
    EXPECT_TRUE(window->isCanBecomeMainWindow());
    EXPECT_TRUE(window->isMovableByWindowBackground());
    EXPECT_EQ(window->systemButtons().size(), 3u);
    // The gap between neighbouring buttons. With the left margin of 8 and a button width of 14,
    // the second button starts at 8 + 14 + 6 = 28 and the third at 28 + 14 + 6 = 48.
    EXPECT_EQ(window->standButtonsSpace(), 6);
    EXPECT_EQ(ContentWindow::defaultTitleBarHeight(), 28.0);

    // Without a title bar of its own the window lets the content run beneath a transparent one, so
    // three properties go together here: transparency, the hidden title and the full-size content
    // bit.
    EXPECT_FALSE(window->hasTitleBar());
    EXPECT_TRUE(window->titlebarAppearsTransparent());
    EXPECT_EQ(window->titleVisibility(), plat::TitleVisibility::Hidden);
    EXPECT_TRUE(window->styleMask() & plat::kWindowStyleFullSizeContentView);

    // Switching the title bar on has to turn all three round again, and the change of mask must
    // not cost the window its button bits.
    window->setHasTitleBar(true);
    EXPECT_FALSE(window->titlebarAppearsTransparent());
    EXPECT_EQ(window->titleVisibility(), plat::TitleVisibility::Visible);
    EXPECT_FALSE(window->styleMask() & plat::kWindowStyleFullSizeContentView);
    EXPECT_EQ(window->styleMask() & kAllButtons, kAllButtons);
}

TEST_F(ContentWindowTest, UntitledWindowHasNoButtonsToLayOut) {
    const auto window = contentWindow(0);
    EXPECT_TRUE(window->systemButtons().empty());
    EXPECT_EQ(window->standButtonsSpace(), 0);
    // With no buttons to work on, both setters must still be callable and must not bring any into
    // being.
    window->setShowStandButtonsType(0);
    window->setTitleButtonLayout(TitleButtonLayout::kMarginFromBottom);
    EXPECT_TRUE(window->systemButtons().empty());
}

TEST_F(ContentWindowTest, ButtonsFollowMaskAndVerticalRule) {
    using enum TitleButtonLayout;
    struct Case {
        std::uint64_t mask;
        TitleButtonLayout rule;
        bool hidden[3];
        // Shown buttons close up with no hole for a hidden one: with mask 10 the second is hidden
        // and the third moves from 48 to 28. The 0 entries of hidden buttons are never compared.
        double x[3];  // of the shown buttons
        // Measured from the bottom of the bar. The top rule gives 28 - 16 - 8 = 4, and the bottom
        // rule gives the margin itself, 8.
        double y;
    };
    // The title bar is 28 high and the buttons 14 × 16.
    const Case cases[] = {
        {14, kMarginFromTop, {false, false, false}, {8, 28, 48}, 4},
        {6, kMarginFromBottom, {false, false, true}, {8, 28, 0}, 8},
        {10, kMiddle, {false, true, false}, {8, 0, 28}, -2},
        {0, kMarginFromTop, {true, true, true}, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " rule " << static_cast<int>(c.rule));
        // A new window for each case, so that no mask or rule carries over from the one before.
        const auto window = contentWindow();
        window->setTitleButtonLayout(c.rule);
        window->setShowStandButtonsType(c.mask);
        for (int i = 0; i < 3; ++i) {
            const auto& button = window->systemButtons()[i];
            EXPECT_EQ(button->isHidden(), c.hidden[i]) << "button " << i;
            if (c.hidden[i]) continue;
            EXPECT_EQ(button->frame().minX(), c.x[i]) << "button " << i;
            EXPECT_EQ(button->frame().minY(), c.y) << "button " << i;
        }
    }
}

TEST_F(ContentWindowTest, OtherRuleKeepsYAndSystemWorkLaysButtonsOutAgain) {
    const auto window = contentWindow();
    const auto& minimise = window->systemButtons()[1];
    // Under this rule a layout run sets only x and leaves y as it finds it. The button is moved
    // off both ways, and a resize must then bring x back to 28 but keep y at 11.
    window->setTitleButtonLayout(TitleButtonLayout::kAsPlaced);
    minimise->setFrameOrigin({60, 11});
    window->setFrame({50, 50, 500, 400});
    EXPECT_EQ(minimise->frame().origin, (plat::Point{28, 11}));

    minimise->setFrameOrigin({70, 3});
    window->orderFront();
    EXPECT_EQ(minimise->frame().origin, (plat::Point{28, 3}));
    // Ordering the window to the front has just put the button back at 28, so it is moved away
    // again to give update() something to correct.
    minimise->setFrameOrigin({70, 3});
    window->update();
    EXPECT_EQ(minimise->frame().minX(), 28);
}

TEST_F(ContentWindowTest, FullScreenLeavesButtonsAlone) {
    const auto window = contentWindow();
    window->setStyleMask(window->styleMask() | plat::kWindowStyleFullScreen);
    ASSERT_TRUE(window->isFullScreen());
    // Kept as a copy, so the comparison at the end is with the frame from before the two setters
    // ran.
    const Rect zoomFrame = window->systemButtons()[2]->frame();
    // In an ordinary window a mask of 0 hides all three buttons; in full screen neither the mask
    // nor the rule may touch them.
    window->setShowStandButtonsType(0);
    window->setTitleButtonLayout(TitleButtonLayout::kMarginFromBottom);
    EXPECT_FALSE(window->systemButtons()[2]->isHidden());
    EXPECT_EQ(window->systemButtons()[2]->frame(), zoomFrame);
}

TEST_F(ContentWindowTest, EachTitleHeightAddsOneAccessory) {
    const auto window = contentWindow();
    window->setTitleHeight(40);
    window->setTitleHeight(52);
    ASSERT_EQ(window->titlebarAccessoryViews().size(), 2u);
    // An accessory is as high as the wanted title height less the standard 28: 40 - 28 = 12 and 52
    // - 28 = 24. The second call adds a view and leaves the first in place, while titleHeight()
    // reports the latest value.
    EXPECT_EQ(window->titlebarAccessoryViews()[0]->frame().size, (plat::Size{10, 12}));
    EXPECT_EQ(window->titlebarAccessoryViews()[1]->frame().size, (plat::Size{10, 24}));
    EXPECT_EQ(window->titleHeight(), 52);
}

TEST_F(ContentWindowTest, BecomeKeySwitchIsHeard) {
    const auto window = contentWindow();
    // The switch is read at the moment the window asks to become key, so turning it on again does
    // not make the window key by itself; it has to ask once more.
    window->setIsCanBecomeKeyWindow(false);
    window->makeKeyAndOrderFront();
    EXPECT_FALSE(window->isKeyWindow());
    window->setIsCanBecomeKeyWindow(true);
    window->makeKeyWindow();
    EXPECT_TRUE(window->isKeyWindow());
}

TEST_F(ContentWindowTest, TitleWindowIsAlwaysTitledAndClosableWithOnlyCloseButton) {
    const auto window = plat::Window::make<TitleWindow>(Rect{0, 0, 200, 100}, plat::kWindowStyleBorderless);
    // Borderless was asked for, yet the window ends up with the titled and closable bits, which
    // together make 3.
    EXPECT_EQ(window->styleMask(), 3u);
    EXPECT_TRUE(window->hasTitleBar());
    EXPECT_TRUE(window->hasCloseBox());
    EXPECT_FALSE(window->standardWindowButton(plat::WindowButton::Close)->isHidden());
    // The other two buttons exist and are merely hidden; a lookup that returned null would crash
    // here.
    EXPECT_TRUE(window->standardWindowButton(plat::WindowButton::Miniaturize)->isHidden());
    EXPECT_TRUE(window->standardWindowButton(plat::WindowButton::Zoom)->isHidden());
}

using BlockingOverlayTest = test::WindowTest;

TEST_F(BlockingOverlayTest, CoversContentAndGivesBackMouseMovedSetting) {
    const auto window = shown({100, 100, 300, 200});
    // An ordinary subview, there to prove that hideSelf takes out the overlay alone: one subview
    // must be left afterwards.
    window->contentView()->addSubview(std::make_shared<plat::View>(Rect{0, 0, 10, 10}));
    window->setAcceptsMouseMovedEvents(true);
    TopBanOperationView::showSelf(*window);
    // The overlay has to be the last subview, which puts it above the others. Holding it here
    // keeps it alive after its removal, so that its superview can still be asked for.
    const auto overlay = std::dynamic_pointer_cast<TopBanOperationView>(window->contentView()->subviews().back());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->frame(), window->contentView()->bounds());
    EXPECT_TRUE(overlay->acceptMouseEvent());
    EXPECT_FALSE(window->acceptsMouseMovedEvents());

    TopBanOperationView::hideSelf(*window);
    EXPECT_EQ(overlay->superview(), nullptr);
    EXPECT_EQ(window->contentView()->subviews().size(), 1u);
    // The setting was on before the overlay came, so it must be on again and not simply left off.
    EXPECT_TRUE(window->acceptsMouseMovedEvents());

    // Nothing left to remove: mouse-moved goes off.
    TopBanOperationView::hideSelf(*window);
    EXPECT_FALSE(window->acceptsMouseMovedEvents());
}

TEST_F(BlockingOverlayTest, PressOnInactiveWindowSoundsAlertAndStops) {
    const auto window = shown({100, 100, 300, 200});
    const auto below = std::make_shared<test::RecordingView>(Rect{0, 0, 300, 200});
    // This view would accept a press even on an inactive window, so its empty log shows that the
    // overlay stopped the press and not the window's inactive state.
    below->firstMouse = true;
    window->contentView()->addSubview(below);
    TopBanOperationView::showSelf(*window);
    ASSERT_FALSE(window->isKeyWindow());

    plat::EventInjector::mouseDown({150, 150});
    plat::EventInjector::mouseUp({150, 150});
    // Exactly one sound is expected for the press and release together.
    EXPECT_EQ(plat::playedAlertSounds(), (std::vector<unsigned>{0x1000}));
    EXPECT_TRUE(below->log.empty());
}

namespace {

// Writes down the appearances of its window and the activation source seen then.
class ActivationProbe : public plat::ViewController {
public:
    // Records in order, so a test can tell a window that was taken out and shown again from one
    // that was merely shown.
    std::vector<std::string> log;
    void loadView() override { setView(std::make_shared<plat::View>(Rect{0, 0, 200, 100})); }
    void viewWillDisappear() override { log.push_back("out"); }
    // The source is read while the view appears because it is back at 0 once the activation call
    // has returned.
    void viewDidAppear() override { log.push_back("front " + std::to_string(ZQAppActivate::shared().source())); }
};

// Ties a probe to a window of its own, so that showing or hiding the window writes to the probe's
// log.
struct ActivationFixture {
    std::shared_ptr<ActivationProbe> controller = std::make_shared<ActivationProbe>();
    std::shared_ptr<plat::Window> window = plat::Window::create({100, 100, 200, 100}, plat::kWindowStyleTitled);
    ActivationFixture() { window->setContentViewController(controller); }
};

}  // namespace

using AppActivateTest = test::WindowTest;

// Walks through the rules as a table. Source 1 acts only when the application is inactive and the
// window visible; source 2 acts on the inactive application but not on the active one; source 3
// acts in both states, with the window visible or not. Sources 0 and 4 act in the cases given.
TEST_F(AppActivateTest, SourcesActByApplicationStateAndWindowVisibility) {
    struct Case {
        std::uint64_t source;
        bool active;
        bool visible;
        bool acts;
    };
    const Case cases[] = {
        {1, false, true, true},  {1, false, false, false}, {1, true, true, false},
        {2, true, true, false},  {2, false, true, true},   {3, true, true, true},
        {3, false, false, true}, {0, true, false, true},   {4, true, true, true},
    };
    auto& app = plat::Application::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.source << " active " << c.active << " visible " << c.visible);
        ActivationFixture f;
        if (c.visible) f.window->orderFront();
        // The application is shared and an earlier case may have changed its state, so it is set
        // in both directions.
        if (c.active) app.becomeActive();
        else app.resignActive();
        // Ordering the window to the front has already logged an appearance, which must not be
        // counted as the activation's doing.
        f.controller->log.clear();

        ZQAppActivate::shared().activateAppFromViewController(f.controller, true, c.source);
        if (c.acts) {
            const std::vector<std::string> expected =
                c.visible ? std::vector<std::string>{"out", "front " + std::to_string(c.source)}
                          : std::vector<std::string>{"front " + std::to_string(c.source)};
            EXPECT_EQ(f.controller->log, expected);
            EXPECT_TRUE(f.window->isKeyWindow());
            EXPECT_TRUE(app.isActive());
        } else {
            EXPECT_TRUE(f.controller->log.empty());
            // A request that does not act must leave the application as it was, active or not.
            EXPECT_EQ(app.isActive(), c.active);
        }
        // Holds for both outcomes: the source lasts no longer than the call.
        EXPECT_EQ(ZQAppActivate::shared().source(), 0u);
    }
}

TEST_F(AppActivateTest, WithoutMakeKeyOnlyOrdersFront) {
    ActivationFixture f;
    const auto other = shown({400, 400, 100, 100});
    // Another window is made key first. The call, told not to make its window key, must put it in
    // front of this one without taking the key state from it.
    other->makeKeyWindow();
    ZQAppActivate::shared().activateAppFromViewController(f.controller, false, 3);
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_EQ(plat::Application::shared().orderedWindows().front(), f.window);
    EXPECT_TRUE(other->isKeyWindow());
}

TEST_F(AppActivateTest, NoControllerAndNoWindowsStillActivatesApplication) {
    auto& app = plat::Application::shared();
    // The list of windows belongs to the whole process. One left over from another test would
    // break the condition this test is about, so it is skipped then and not failed.
    if (!app.windows().empty()) GTEST_SKIP() << "a window of another test lives on";
    ZQAppActivate::shared().activateAppFromViewController(nullptr, true, 3);
    EXPECT_TRUE(app.isActive());
}
