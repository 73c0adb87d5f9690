/*
 * Injects synthetic mouse, wheel and key events and checks which window and view they reach. An
 * injected mouse event carries a screen point; the window found there gets it and passes it to a
 * view, where recording views turn each call into a string in a log. Most checks compare whole
 * logs, so an extra, missing or reordered call fails too. Application activity, the key window,
 * the modal session and the current cursor are shared state, so what a test arranges before
 * injecting decides where the event goes.
 */
#include "WindowFixture.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/Cursor.h"
#include "platform/view/Pointer.h"

namespace {

using plat::EventInjector;
using plat::Point;
using plat::Rect;
using plat::Window;
using test::RecordingView;
using test::WindowTest;

// The frame is in the content view's coordinates, not the screen's. The view is returned as well
// as added so that the test can read its log afterwards.
std::shared_ptr<RecordingView> addRecorder(const std::shared_ptr<Window>& window, const Rect& frame) {
    auto view = std::make_shared<RecordingView>(frame);
    window->contentView()->addSubview(view);
    return view;
}

// The two recorders split one window so that a single press position selects either the default
// first-mouse behaviour (x below 50) or the opted-in one.
TEST_F(WindowTest, FirstPressOnAnInactiveWindowActivatesWithoutReachingTheView) {
    auto back = shown({0, 0, 100, 100});
    auto front = shown({200, 0, 100, 100});
    front->makeKeyAndOrderFront();
    plat::Application::shared().becomeActive();
    auto plain = addRecorder(back, {0, 0, 50, 100});
    auto eager = addRecorder(back, {50, 0, 50, 100});
    eager->firstMouse = true;

    // The release is injected too: a press used up by activation must not leave a lone "up" in the
    // log.
    EventInjector::mouseDown({10, 10});
    EventInjector::mouseUp({10, 10});
    EXPECT_TRUE(back->isKeyWindow());
    EXPECT_TRUE(back->isMainWindow());
    EXPECT_TRUE(plain->log.empty());
    // The same click again, now on the key window, goes through to the view. This shows that the
    // earlier silence came from activation and not from a missed hit.
    EventInjector::mouseDown({10, 10});
    EventInjector::mouseUp({10, 10});
    EXPECT_EQ(plain->log, (std::vector<std::string>{"down", "up"}));

    // Takes key status away from the back window again, so that the next press is once more a
    // first press, this time over the view that accepts it.
    front->makeKeyAndOrderFront();
    EventInjector::mouseDown({60, 10});
    EXPECT_EQ(eager->log, std::vector<std::string>{"down"});
}

TEST_F(WindowTest, PressActivatesTheApplication) {
    auto window = shown({0, 0, 100, 100});
    int activations = 0;
    auto s = plat::NotificationCenter::defaultCenter().addObserver(plat::kApplicationDidBecomeActiveNotification,
                                                                   [&](const plat::Notification&) { ++activations; });
    // One press must post the notification exactly once, so the count is compared with 1 and not
    // just checked to be above zero.
    EventInjector::mouseDown({10, 10});
    EXPECT_TRUE(plat::Application::shared().isActive());
    EXPECT_EQ(activations, 1);
}

// The press at x 10 binds the whole gesture to the left view. Drags over the right view, or over
// no window at all, still go to the left one until the release.
TEST_F(WindowTest, ThePressedViewGetsTheDragsAndReleaseAnywhere) {
    auto window = shown({0, 0, 100, 100});
    window->makeKeyAndOrderFront();
    plat::Application::shared().becomeActive();
    auto left = addRecorder(window, {0, 0, 50, 100});
    auto right = addRecorder(window, {50, 0, 50, 100});
    EventInjector::mouseDown({10, 10});
    EventInjector::mouseDragged({70, 10});
    EventInjector::mouseDragged({500, 500});  // outside every window
    EventInjector::mouseUp({70, 10});
    EXPECT_EQ(left->log, (std::vector<std::string>{"down", "dragged", "dragged", "up"}));
    EXPECT_TRUE(right->log.empty());
    // The window's origin is (0, 0), so the screen location and the location within the window are
    // the same numbers here.
    EXPECT_EQ(plat::pointerLocation(), (Point{70, 10}));
    EXPECT_EQ(window->mouseLocationOutsideOfEventStream(), (Point{70, 10}));
}

/// Moves its window with the drag that a left press starts.
class DragView : public RecordingView {
public:
    using RecordingView::RecordingView;
    // The base call comes first so that "down" is logged before the window drag begins. A view
    // that is in no window only logs.
    void mouseDown(const plat::Event& e) override {
        RecordingView::mouseDown(e);
        if (auto w = window()) w->performWindowDrag(e);
    }
    // Without this the press on a window that is not key would only activate it, mouseDown would
    // not run and no drag would start.
    bool acceptsFirstMouse(const plat::Event&) const override { return true; }
};

TEST_F(WindowTest, WindowFollowsTheDragAfterPerformWindowDragUntilRelease) {
    auto window = shown({100, 100, 200, 100});
    auto handle = std::make_shared<DragView>(Rect{0, 0, 200, 100});
    window->contentView()->addSubview(handle);
    EventInjector::mouseDown({110, 110});  // first mouse on an inactive window
    EventInjector::mouseDragged({130, 105});
    // The window moves by the pointer's offset from the press: (130, 105) − (110, 110) = (20, −5),
    // and (100, 100) plus that is (120, 95).
    EXPECT_EQ(window->frame().origin, (Point{120, 95}));
    EventInjector::mouseDragged({160, 150});
    EventInjector::mouseUp({160, 150});
    // Again measured from the press point: (160, 150) − (110, 110) = (50, 40), giving (150, 140).
    // The release leaves the window where the last drag put it.
    EXPECT_EQ(window->frame().origin, (Point{150, 140}));
    EXPECT_EQ(handle->log, (std::vector<std::string>{"down", "dragged", "dragged", "up"}));
    // The window now covers x 150 to 350 and y 140 to 240, so these presses hit the handle. The
    // left press starts a window drag and its release ends it; the right press starts none, so the
    // drag that follows must leave the origin alone.
    EventInjector::mouseDown({200, 200});
    EventInjector::mouseUp({200, 200});
    EventInjector::rightMouseDown({210, 200});
    EventInjector::mouseDragged({260, 260});
    EXPECT_EQ(window->frame().origin, (Point{150, 140}));
}

TEST_F(WindowTest, ModalSessionRefusesPressesOnOtherWindows) {
    auto other = shown({0, 0, 100, 100});
    auto modal = shown({200, 0, 100, 100});
    auto otherView = addRecorder(other, {0, 0, 100, 100});
    auto modalView = addRecorder(modal, {0, 0, 100, 100});
    // Lets the first press on the modal window be logged whether or not that window is key yet.
    modalView->firstMouse = true;
    plat::Application::shared().beginModalSession(modal);
    EventInjector::mouseDown({10, 10});
    EXPECT_EQ(plat::playedAlertSounds(), std::vector<unsigned>{0x1000});
    EXPECT_TRUE(otherView->log.empty());
    // An empty log would also follow from an ordinary activating press. The window not becoming
    // key is what shows that the press was refused.
    EXPECT_FALSE(other->isKeyWindow());
    EventInjector::mouseDown({210, 10});
    EXPECT_EQ(modalView->log, std::vector<std::string>{"down"});
    // Still one sound: the press on the modal window itself adds none.
    EXPECT_EQ(plat::playedAlertSounds().size(), 1u);
}

// Both windows have the same frame and the one shown later is in front, so the answer tells
// whether the front window was skipped. Ignoring the mouse and being ordered out both expose the
// window below; a point outside both gives null.
TEST_F(WindowTest, WindowsIgnoringMouseEventsLetPressesThrough) {
    auto below = shown({0, 0, 100, 100});
    auto above = shown({0, 0, 100, 100});
    above->setIgnoresMouseEvents(true);
    EXPECT_EQ(EventInjector::windowAt({10, 10}), below);
    above->setIgnoresMouseEvents(false);
    EXPECT_EQ(EventInjector::windowAt({10, 10}), above);
    above->orderOut();
    EXPECT_EQ(EventInjector::windowAt({10, 10}), below);
    EXPECT_EQ(EventInjector::windowAt({150, 10}), nullptr);
}

// While a window ignores the mouse, its region marks the part that still catches it. The region
// spans 10 to 30 on both axes, so (15, 15) stays with the upper window and (50, 50) falls through
// to the lower one.
TEST_F(WindowTest, AWindowIgnoringMouseEventsKeepsItsRegion) {
    auto below = shown({0, 0, 100, 100});
    auto above = shown({0, 0, 100, 100});
    above->setMouseEventRegion(Rect{10, 10, 20, 20});
    EXPECT_EQ(EventInjector::windowAt({50, 50}), above) << "a region alone changes nothing";
    above->setIgnoresMouseEvents(true);
    EXPECT_EQ(EventInjector::windowAt({50, 50}), below);
    EXPECT_EQ(EventInjector::windowAt({15, 15}), above);
    // With the region removed, ignoring applies to the whole window again.
    above->setMouseEventRegion(std::nullopt);
    EXPECT_EQ(EventInjector::windowAt({15, 15}), below);
}

TEST_F(WindowTest, WheelGoesToTheViewUnderThePointerThenUpItsChain) {
    auto window = shown({0, 0, 100, 100});
    auto parent = addRecorder(window, {0, 0, 100, 100});
    // A plain view does not handle the wheel, so the event at (10, 10) has to climb from this
    // child to the recording parent. The one at (80, 80) misses the child and hits the parent
    // directly.
    auto plainChild = std::make_shared<plat::View>(Rect{0, 0, 50, 50});
    parent->addSubview(plainChild);
    EventInjector::scrollWheel({10, 10}, 0, 3);
    EventInjector::scrollWheel({80, 80}, 0, -2);
    EXPECT_EQ(parent->log, (std::vector<std::string>{"wheel 3", "wheel -2"}));
}

TEST_F(WindowTest, KeysGoToTheFirstResponderThenUpTheChain) {
    // Being a responder as well as a window delegate lets this object take keys that the window
    // leaves unhandled, as the end of the chain.
    struct Delegate : plat::WindowDelegate, plat::Responder {
        std::vector<std::string> keys;
        void keyDown(const plat::Event& e) override { keys.push_back(e.characters); }
    };
    auto window = shown({0, 0, 100, 100});
    window->makeKeyAndOrderFront();
    auto delegate = std::make_shared<Delegate>();
    window->setDelegate(delegate);
    auto field = addRecorder(window, {0, 0, 10, 10});
    EventInjector::keyDown(0, "a");
    EXPECT_EQ(delegate->keys, std::vector<std::string>{"a"});  // the window is its own first responder
    EXPECT_TRUE(window->makeFirstResponder(field));
    EventInjector::keyDown(0, "b");
    EXPECT_EQ(field->log, std::vector<std::string>{"key b"});
    // A plain view does not accept first responder status. The failed request does not leave the
    // field in place either: the window becomes its own first responder again.
    auto refuses = std::make_shared<plat::View>();
    EXPECT_FALSE(window->makeFirstResponder(refuses));
    EXPECT_EQ(window->firstResponder(), window);
}

/// Owns tracking areas and logs what they report.
class Tracker : public plat::View {
public:
    using View::View;
    std::vector<std::string> log;
    void mouseEntered(const plat::Event&) override { log.push_back("entered"); }
    void mouseMoved(const plat::Event&) override { log.push_back("moved"); }
    void mouseExited(const plat::Event&) override { log.push_back("exited"); }
    void cursorUpdate(const plat::Event&) override {
        log.push_back("cursor");
        plat::Cursor::pointingHand()->set();
    }
    // Needed for the FirstResponder setup below, where the window has to accept this view as its
    // first responder.
    bool acceptsFirstResponder() const override { return true; }
};

// Each row replays the same four pointer moves under one combination of option bits and window
// state, and compares everything the tracker logged.
TEST_F(WindowTest, TrackingAreasReportCrossingsUnderEachActivationOption) {
    enum class Setup { Inactive, ActiveNotKey, KeyWindow, FirstResponder };
    struct Case {
        unsigned options;
        Setup setup;
        std::vector<std::string> expected;
    };
    // The move to (15, 15) gives "entered" and "moved", the one to (20, 20) a second "moved", and
    // leaving for the other window gives "exited".
    const std::vector<std::string> enterMoveExit = {"entered", "moved", "moved", "exited"};
    const Case cases[] = {
        {0x81, Setup::Inactive, {"entered", "exited"}},
        {0x83, Setup::Inactive, enterMoveExit},
        {0x87, Setup::Inactive, {"entered", "moved", "cursor", "moved", "exited"}},
        {0x42, Setup::Inactive, {}},
        {0x42, Setup::ActiveNotKey, {"moved", "moved"}},
        {0x21, Setup::ActiveNotKey, {}},
        {0x21, Setup::KeyWindow, {"entered", "exited"}},
        {0x11, Setup::KeyWindow, {}},
        {0x11, Setup::FirstResponder, {"entered", "exited"}},
        {0x181, Setup::Inactive, {"exited", "entered", "exited"}},  // assumed inside at first
    };
    for (const auto& c : cases) {
        // Windows and activation left by the previous row would change what this one reports, so
        // each row starts over.
        resetDesktop();
        auto window = shown({0, 0, 100, 100});
        auto other = shown({300, 0, 100, 100});
        // Covers 10 to 30 on both axes, so only the second and third moves fall inside.
        auto tracker = std::make_shared<Tracker>(Rect{10, 10, 20, 20});
        window->contentView()->addSubview(tracker);
        tracker->addTrackingArea(std::make_shared<plat::TrackingArea>(tracker->bounds(), c.options, tracker));
        // The other window is made key first, so ActiveNotKey means an active application whose
        // key window is elsewhere. The two later setups then move key status to the tracked
        // window.
        if (c.setup != Setup::Inactive) {
            plat::Application::shared().becomeActive();
            other->makeKeyAndOrderFront();
        }
        if (c.setup == Setup::KeyWindow || c.setup == Setup::FirstResponder) window->makeKeyAndOrderFront();
        if (c.setup == Setup::FirstResponder) window->makeFirstResponder(tracker);
        // For an area assumed to be inside at first, this move already counts as leaving, which is
        // why the last row begins with "exited".
        EventInjector::mouseMoved({50, 50});  // outside the area
        EventInjector::mouseMoved({15, 15});
        EventInjector::mouseMoved({20, 20});
        EventInjector::mouseMoved({350, 50});  // into the other window
        EXPECT_EQ(tracker->log, c.expected) << std::hex << c.options;
    }
    // Set by cursorUpdate in the 0x87 row, and expected to be still current after the later rows
    // have reset the desktop.
    EXPECT_EQ(plat::Cursor::current(), plat::Cursor::pointingHand());
}

TEST_F(WindowTest, HiddenViewsAndMovesIntoTheWindowUpdateTrackingAreas) {
    struct Counting : plat::View {
        using View::View;
        int updates = 0;
        void updateTrackingAreas() override { ++updates; }
    };
    auto window = shown({0, 0, 100, 100});
    auto view = std::make_shared<Counting>(Rect{0, 0, 10, 10});
    window->contentView()->addSubview(view);
    // Entering the window counts as the first update. The size, hidden and bounds changes below
    // add one each, which makes 4.
    EXPECT_EQ(view->updates, 1);
    view->setFrameSize({20, 20});
    view->setHidden(true);
    view->setBoundsOrigin({1, 1});
    EXPECT_EQ(view->updates, 4);
}

TEST(Cursor, PushAndPopReturnToThePreviousCursor) {
    // The current cursor is shared and may be left over from another test, so the starting point
    // is set explicitly.
    plat::Cursor::arrow()->set();
    plat::Cursor::pointingHand()->push();
    plat::Cursor::iBeam()->push();
    EXPECT_EQ(plat::Cursor::current()->name(), "iBeam");
    plat::Cursor::pop();
    EXPECT_EQ(plat::Cursor::current(), plat::Cursor::pointingHand());
    plat::Cursor::pop();
    // The second pop returns to the arrow. This third one has no push to match and must leave the
    // arrow in place.
    plat::Cursor::pop();
    EXPECT_EQ(plat::Cursor::current(), plat::Cursor::arrow());
}

}  // namespace
