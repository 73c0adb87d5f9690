/*
 * Exercises plat::Window through the WindowTest fixture: frame arithmetic, size limits, the
 * hand-over of key and main status, stacking, full screen, saved frames and rendering. Windows
 * come either straight from Window::create or from the fixture's shown helper, and the results are
 * compared with literal frames, notification logs or pixels. Several tests touch state that the
 * whole process shares, namely the default notification center, the shared application, the main
 * run loop and the PLIMO_HOME variable. They therefore filter what they hear, scope the variable,
 * or look only at the windows they made themselves.
 */
#include "PixelCheck.h"
#include "WindowFixture.h"
#include "platform/files/AtomicFile.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/notify/NotificationCenter.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/UnreadableSamples.h"

namespace {

using plat::Rect;
using plat::Size;
using plat::Window;
using test::WindowTest;

TEST_F(WindowTest, TitledWindowHasATitleBarWithThreeButtons) {
    // The rectangle passed in is the content area. A titled window adds the 28 point bar to its
    // height, so 300 becomes 328 while the origin stays at (100, 100).
    auto window = Window::create({100, 100, 400, 300}, plat::kWindowStyleTitled | plat::kWindowStyleClosable);
    EXPECT_EQ(Window::defaultTitleBarHeight(), 28);
    EXPECT_EQ(window->frame(), (Rect{100, 100, 400, 328}));
    EXPECT_EQ(window->contentView()->frame(), (Rect{0, 0, 400, 300}));
    const auto titlebar = window->titlebarContainer();
    ASSERT_NE(titlebar, nullptr);
    EXPECT_EQ(titlebar->className(), "NSTitlebarContainerView");
    EXPECT_EQ(titlebar->superview(), window->frameView());
    // The bar starts at y = 300, right where the content view ends, so y grows upwards in the
    // frame view.
    EXPECT_EQ(titlebar->frame(), (Rect{0, 300, 400, 28}));
    // The left edges are 20 apart and each button is 14 wide, which leaves a gap of 6. All three
    // buttons must exist although the style mask names only titled and closable.
    const double xs[] = {7, 27, 47};
    const plat::WindowButton buttons[] = {plat::WindowButton::Close, plat::WindowButton::Miniaturize,
                                          plat::WindowButton::Zoom};
    for (int i = 0; i < 3; ++i) {
        const auto button = window->standardWindowButton(buttons[i]);
        EXPECT_EQ(button->frame().size, (Size{14, 16}));
        EXPECT_EQ(button->frame().minX(), xs[i]);
    }
    EXPECT_EQ(window->contentView()->window(), window);

    // Full-size content lets the content view run under the title bar, so it takes the whole 328
    // of the frame's height.
    window->setStyleMask(window->styleMask() | plat::kWindowStyleFullSizeContentView);
    EXPECT_EQ(window->contentView()->frame(), (Rect{0, 0, 400, 328}));
    // Without a border nothing is added: frame and content rectangle are equal, and asking for a
    // button gives null.
    auto borderless = Window::create({0, 0, 50, 50}, plat::kWindowStyleBorderless);
    EXPECT_EQ(borderless->frame(), (Rect{0, 0, 50, 50}));
    EXPECT_EQ(borderless->standardWindowButton(plat::WindowButton::Close), nullptr);
}

TEST_F(WindowTest, MinimumAndMaximumSizeHoldOnEveryFrameChange) {
    auto window = Window::create({0, 0, 300, 200}, plat::kWindowStyleBorderless);
    window->setMinSize({200, 150});
    window->setMaxSize({500, 400});
    // Each pair is the size asked for and the size expected. Width and height are clamped
    // separately: 600x300 loses only width, down to 500, and 250x450 loses only height, down to
    // 400.
    const std::pair<Size, Size> cases[] = {
        {{100, 100}, {200, 150}}, {{600, 300}, {500, 300}}, {{250, 450}, {250, 400}}, {{320, 240}, {320, 240}}};
    for (const auto& [asked, got] : cases) {
        window->setFrame({{10, 10}, asked});
        EXPECT_EQ(window->frame().size, got) << asked.width << "x" << asked.height;
    }
    // A new limit applies at once. The last case left the window at 320x240, and lowering the
    // maximum shrinks it to 250x200 with no further setFrame.
    window->setMaxSize({250, 200});
    EXPECT_EQ(window->frame().size, (Size{250, 200}));
}

TEST_F(WindowTest, CenterUsesTheVisibleFrameAndChildrenMoveWithTheParent) {
    auto parent = Window::create({0, 0, 400, 300}, plat::kWindowStyleBorderless);
    auto child = Window::create({50, 50, 10, 10}, plat::kWindowStyleBorderless);
    parent->addChildWindow(child);
    parent->center();
    // Visible frame (0, 0, 1440, 875): origin + (visible − size) × 0.5.
    EXPECT_EQ(parent->frame().origin, (plat::Point{520, 287.5}));
    // The child keeps its offset of (50, 50) from the parent: 520 + 50 and 287.5 + 50.
    EXPECT_EQ(child->frame().origin, (plat::Point{570, 337.5}));
    EXPECT_EQ(child->parentWindow(), parent);
}

TEST_F(WindowTest, KeyAndMainPassOnWhenTheKeyWindowGoes) {
    auto a = shown({0, 0, 100, 100});
    auto b = shown({200, 0, 100, 100});
    auto panel = shown({400, 0, 100, 100}, plat::kWindowStyleBorderless);
    std::vector<std::string> log;
    auto subscription = plat::NotificationCenter::defaultCenter().addObserver("", [&](const plat::Notification& n) {
        const auto w = n.object.objectAs<Window>();
        // Notifications about other kinds of objects are skipped. A window that is neither a nor b
        // is logged with a question mark, so a stray post for the panel would break the comparison
        // below.
        if (w) log.push_back(n.name + (w == a ? " a" : w == b ? " b" : " ?"));
    });
    a->makeKeyAndOrderFront();
    b->makeKeyAndOrderFront();
    panel->makeKeyWindow();  // borderless windows cannot become key
    EXPECT_TRUE(b->isKeyWindow());
    EXPECT_TRUE(b->isMainWindow());
    b->close();
    subscription.cancel();
    EXPECT_TRUE(a->isKeyWindow());
    EXPECT_TRUE(a->isMainWindow());
    EXPECT_FALSE(b->isVisible());
    // The order matters here. When b takes over from a, the key status changes hands completely
    // before the main status does. When b closes, it gives up both before a receives either.
    const std::vector<std::string> expected = {
        "WindowDidBecomeKeyNotification a", "WindowDidBecomeMainNotification a", "WindowDidResignKeyNotification a",
        "WindowDidBecomeKeyNotification b", "WindowDidResignMainNotification a", "WindowDidBecomeMainNotification b",
        "WindowWillCloseNotification b",    "WindowDidResignKeyNotification b",  "WindowDidResignMainNotification b",
        "WindowDidBecomeKeyNotification a", "WindowDidBecomeMainNotification a"};
    EXPECT_EQ(log, expected);
}

TEST_F(WindowTest, PerformCloseAsksTheDelegate) {
    struct Delegate : plat::WindowDelegate {
        // Starts as a refusal, so the first performClose must leave the window visible. Only after
        // the test flips it does the same call close the window and reach windowWillClose.
        bool allow = false;
        bool willClose = false;
        bool windowShouldClose(Window&) override { return allow; }
        void windowWillClose(Window&) override { willClose = true; }
    };
    auto window = shown({0, 0, 100, 100});
    auto delegate = std::make_shared<Delegate>();
    window->setDelegate(delegate);
    window->performClose();
    EXPECT_TRUE(window->isVisible());
    delegate->allow = true;
    window->performClose();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(delegate->willClose);
}

TEST_F(WindowTest, OrderingKeepsLevelsAbove) {
    auto& app = plat::Application::shared();
    auto floating = shown({0, 0, 10, 10});
    floating->setLevel(plat::kFloatingWindowLevel);
    auto normal = shown({0, 0, 10, 10});
    auto status = shown({0, 0, 10, 10});
    status->setLevel(plat::kStatusWindowLevel);
    auto back = shown({0, 0, 10, 10});
    // Shown last, yet it has to end up behind the other window of its level.
    back->orderBack();
    // Front to back: the level decides first, so the floating window stays above normal ones that
    // were shown after it.
    EXPECT_EQ(app.orderedWindows(), (std::vector<std::shared_ptr<Window>>{status, floating, normal, back}));
    normal->orderOut();
    EXPECT_EQ(app.orderedWindows(), (std::vector<std::shared_ptr<Window>>{status, floating, back}));
    // This list follows creation order and still holds the window that was ordered out. Only its
    // last four entries are compared, so windows made earlier may remain in it; the size check
    // keeps end() - 4 inside the vector.
    const auto all = app.windows();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(std::vector<std::shared_ptr<Window>>(all.end() - 4, all.end()),
              (std::vector<std::shared_ptr<Window>>{floating, normal, status, back}));
}

TEST_F(WindowTest, FullScreenFitsTheMaximumSizeAndRestores) {
    // 272 of content plus the 28 of the title bar make the frame 300 high, which is the height
    // expected after leaving full screen.
    auto window = shown({100, 100, 400, 272}, plat::kWindowStyleTitled | plat::kWindowStyleResizable);
    window->setMaxSize({1000, 700});
    std::vector<std::string> log;
    auto subscription = plat::NotificationCenter::defaultCenter().addObserver("", [&](const plat::Notification& n) {
        if (n.name.find("FullScreen") != std::string::npos) log.push_back(n.name);
    });
    window->toggleFullScreen();
    EXPECT_TRUE(window->isFullScreen());
    // The maximum size holds in full screen too, and the window is centred on the 1440x900 screen:
    // (1440 - 1000) / 2 = 220 and (900 - 700) / 2 = 100.
    EXPECT_EQ(window->frame(), (Rect{220, 100, 1000, 700}));
    // Only the "will" notification is posted during the call. The "did" one needs a turn of the
    // main loop, hence runOnce before the next check.
    EXPECT_EQ(log, std::vector<std::string>{"WindowWillEnterFullScreenNotification"});
    plat::RunLoop::main().runOnce();
    EXPECT_EQ(log.back(), "WindowDidEnterFullScreenNotification");
    window->toggleFullScreen();
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(window->frame(), (Rect{100, 100, 400, 300}));

    auto fixed = shown({0, 0, 100, 100});
    // This window ignores the toggle until its collection behavior allows full screen. With no
    // maximum set it then covers the whole screen.
    fixed->toggleFullScreen();
    EXPECT_FALSE(fixed->isFullScreen());
    fixed->setCollectionBehavior(plat::kWindowCollectionBehaviorFullScreenPrimary);
    fixed->toggleFullScreen();
    EXPECT_EQ(fixed->frame(), (Rect{0, 0, 1440, 900}));
}

TEST_F(WindowTest, FramesAreSavedByNameUnderTheApplicationFolder) {
    test::TempDir home;
    test::ScopedEnv env("PLIMO_HOME", home.path().string());
    {
        auto window = Window::create({0, 0, 100, 100}, plat::kWindowStyleBorderless);
        // The name is set before the frame changes, so that the change is saved under it. The
        // block ends this window's life before another one takes the same name.
        window->setFrameAutosaveName("DesktopView");
        window->setFrame({30, 40, 200, 120});
    }
    auto again = Window::create({0, 0, 100, 100}, plat::kWindowStyleBorderless);
    // Setting the name is enough to move the new window to the saved frame. A name with nothing
    // saved, as below, leaves the frame alone.
    again->setFrameAutosaveName("DesktopView");
    EXPECT_EQ(again->frame(), (Rect{30, 40, 200, 120}));
    auto other = Window::create({0, 0, 100, 100}, plat::kWindowStyleBorderless);
    other->setFrameAutosaveName("Other");
    EXPECT_EQ(other->frame(), (Rect{0, 0, 100, 100}));
}

TEST_F(WindowTest, AnUnreadableFramesFileIsKeptAsideBeforeTheNextSave) {
    for (const auto& sample : test::unreadablePropertyLists()) {
        SCOPED_TRACE(sample.name);
        // Every sample gets a folder of its own, so a copy kept aside for one cannot be mistaken
        // for that of the next.
        test::TempDir home;
        test::ScopedEnv env("PLIMO_HOME", home.path().string());
        const auto file = home / "WindowFrames.plist";
        ASSERT_TRUE(plat::writeFileAtomically(file, sample.bytes));
        // Captures just the steps that meet the unreadable file, since the message must name its
        // path.
        testing::internal::CaptureStderr();
        auto window = Window::create({0, 0, 100, 100}, plat::kWindowStyleBorderless);
        window->setFrameAutosaveName("DesktopView");
        window->setFrame({30, 40, 200, 120});
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(test::keptUnreadableCopy(file), sample.bytes);
        EXPECT_NE(said.find("window frames: " + file.string()), std::string::npos) << said;
        // A second window proves that the save after the failed read left a file that can be read
        // again.
        auto again = Window::create({0, 0, 100, 100}, plat::kWindowStyleBorderless);
        again->setFrameAutosaveName("DesktopView");
        EXPECT_EQ(again->frame(), (Rect{30, 40, 200, 120}));
    }
}

TEST_F(WindowTest, RendersBackgroundAndContentWithWindowAlpha) {
    auto window = Window::create({0, 0, 20, 10}, plat::kWindowStyleBorderless);
    window->setBackgroundColor({0, 0, 1, 1});
    auto view = std::make_shared<plat::View>(Rect{10, 0, 10, 10});
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor({1, 0, 0, 1});
    window->contentView()->addSubview(view);
    window->setAlphaValue(0.5);
    // At scale 2 the 20x10 window becomes 40x20 pixels. Pixel x = 5 lies in the blue background,
    // and x = 30 is point 15, inside the red view that starts at 10. Half alpha gives 0x80, while
    // the color channels stay at FF, so they are not premultiplied.
    const plat::Image image = window->render(2);
    test::PixelCheck check(image, "window");
    check.expect(5, 5, 0x800000FF, 1);
    check.expect(30, 5, 0x80FF0000, 1);
}

}  // namespace
