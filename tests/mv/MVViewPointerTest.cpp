// The video view under the injected pointer, in a window of the headless
// kit, on a manual clock: the bars, the clicks, the recommendation watch
// and the two pickers.
#include "foundation/config/DefaultConfig.h"
#include "foundation/controls/AnimationImageView.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/StatusButton.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "mv/MVView.h"
#include "mv/MVViewShell.h"
#include "mv/MvQualityController.h"
#include "mv/MvVolumeController.h"
#include "mv/look/MvTopView.h"
#include "platform/controls/Slider.h"
#include "platform/controls/TextField.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Application.h"
#include "platform/view/Cursor.h"
#include "platform/view/EventInjector.h"
#include "platform/view/Pointer.h"
#include "platform/view/Popover.h"
#include "platform/view/Screen.h"
#include "platform/view/TrackingArea.h"
#include "platform/view/Window.h"
#include "views/mini/Slider.h"

#include "support/ManualClockScope.h"
#include "support/ProgramViewContext.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using plat::EventInjector;
using plat::Point;
using plat::Rect;
using plat::Value;

/// Notes what the view asks of the shell, and hands it the page's child areas.
class RecordingShell final : public MVViewShell {
public:
    // The view passes a string_view, and emplace_back stores a string of its own, so a notice
    // stays readable after the call.
    void notifyMainPage(std::string_view status) override { notices.emplace_back(status); }
    plat::Subscription followPageChildViews(ChildViewFollower follower) override {
        this->follower = std::move(follower);
        // Releasing the subscription clears the follower, so a test can tell from an empty
        // follower that the view stopped following. The lambda holds a bare this, so the shell has
        // to outlive the subscription.
        return plat::Subscription([this] { this->follower = nullptr; });
    }
    void playOrPauseRegisteredPage() override { ++playOrPauses; }
    void changeQualityOfRegisteredPage(MvQuality quality) override { qualityChanges.push_back(quality); }
    void leaveFailedRegisteredPage() override {}

    std::vector<std::string> notices;
    ChildViewFollower follower;
    int playOrPauses = 0;
    std::vector<MvQuality> qualityChanges;
};

// The view, the loading view and the window's content share this size. The bottom bar, 70 high
// from y 230, ends exactly at 300, and the points used in the tests depend on that layout.
constexpr double kWidth = 400;
constexpr double kHeight = 300;

/// The view with the controls of its interface, bars of `MvTopView`, in a
/// window at the screen's origin, the application active.
class MVViewPointerTest : public testing::Test {
protected:
    // Application, pointer, screen and hub are shared by the whole process, so they are put into a
    // known state before the view is made. The view is then built by hand with the controls it
    // expects from its interface.
    void SetUp() override {
        plat::Application::shared().resignActive();
        EventInjector::reset();
        plat::Screen::reset();
        // Installed before the view exists, so the view finds this shell when it starts to follow
        // the page.
        MVViewShell::install(shell);
        const auto settings = home_.path() / "config.plist";
        AppNotifyCenter::shared().readConfigFile(settings, DefaultConfig::defaultConfig(settings));
        view = MVView::create(test::programViewContext(), {0, 0, kWidth, kHeight});
        MVView::Outlets o;
        o.beginLoadingView = std::make_shared<plat::View>(Rect{0, 0, kWidth, kHeight});
        // Hidden from the start, because the view ignores clicks on the picture while either
        // loading view is showing.
        o.beginLoadingView->setHidden(true);
        o.beginLoadingImage = std::make_shared<AnimationImageView>(Rect{180, 130, 40, 40});
        o.beginLoadingView->addSubview(o.beginLoadingImage);
        o.progressLoadingView = std::make_shared<AnimationImageView>(Rect{180, 130, 40, 40});
        o.progressLoadingView->setHidden(true);
        o.topBar = std::make_shared<MvTopView>(Rect{0, 0, kWidth, 60});
        o.titleButton = PolymButton::create({20, 16, 200, 28});
        o.topBar->addSubview(o.titleButton);
        o.bottomBar = std::make_shared<MvTopView>(Rect{0, 230, kWidth, 70});
        o.progressSlide = Slider::create({0, 0, kWidth, 14});
        o.playPauseButton = PolymCheckBox::create({20, 30, 28, 28});
        o.timeLabel = std::make_shared<plat::TextField>(Rect{64, 34, 140, 20});
        o.recommendButton = PolymButton::create({200, 30, 28, 28});
        o.qualityButton = PolymButton::create({240, 30, 50, 28});
        // Wires the button to the view, so that an injected click on it reaches qualityClick.
        o.qualityButton->setTarget(view);
        o.qualityButton->setAction("qualityClick:");
        o.volumeButton = StatusButton::create({300, 30, 28, 28});
        o.volumeButton->setStatusCount(3);
        o.fullButton = PolymCheckBox::create({350, 30, 28, 28});
        for (const std::shared_ptr<plat::View>& control : std::initializer_list<std::shared_ptr<plat::View>>{
                 o.progressSlide, o.playPauseButton, o.timeLabel, o.recommendButton, o.qualityButton, o.volumeButton,
                 o.fullButton}) {
            o.bottomBar->addSubview(control);
        }
        for (const std::shared_ptr<plat::View>& child : std::initializer_list<std::shared_ptr<plat::View>>{
                 o.beginLoadingView, o.progressLoadingView, o.topBar, o.bottomBar}) {
            view->addSubview(child);
        }
        // The outlets must be in place before awakeFromNib, which sets the view up with them. The
        // move empties o, so it is not used afterwards.
        view->setOutlets(std::move(o));
        view->awakeFromNib();

        // The origin (100, 100) makes screen and window coordinates differ, so a point has to go
        // through onScreen() or centreOf() before it is injected.
        window =
            plat::Window::create({100, 100, kWidth, kHeight}, plat::kWindowStyleTitled | plat::kWindowStyleResizable);
        window->contentView()->addSubview(view);
        window->makeKeyAndOrderFront();
        plat::Application::shared().becomeActive();
        // The flag is global and may be left over from an earlier test, while pointerHidden()
        // reads it directly.
        plat::Cursor::setHiddenUntilMouseMoves(false);
    }
    // The view and window go first. The hub and the shell stay until the remaining timers and
    // queued work have had their turn, since that work may still reach for them.
    void TearDown() override {
        view = nullptr;
        if (window) window->close();
        window = nullptr;
        // One animation tick and one round of rest() let leftovers run now, on this test's clock,
        // rather than in the next test.
        plat::AnimationTimer::shared().tick();
        rest(0);
        AppNotifyCenter::shared().stop();
        MVViewShell::install(nullptr);
        EventInjector::reset();
        plat::Application::shared().resignActive();
    }

    const MVView::Outlets& outlets() const { return view->outlets(); }
    /// A point of the view (flipped) on the screen.
    Point onScreen(const Point& inView) const {
        // A null target means window coordinates. The view counts y downwards and the window
        // upwards: y 200 in the view is y 100 in the window, 300 high.
        return window->convertPointToScreen(view->convertPointToView(inView, nullptr));
    }
    /// The centre of a control, in whichever window, on the screen.
    static Point centreOf(const plat::View& control) {
        const Rect inWindow = control.convertRectToView(control.bounds(), nullptr);
        return control.window()->convertPointToScreen({inWindow.midX(), inWindow.midY()});
    }
    /// Time passes in small steps, timers due firing and animations going on.
    void rest(double seconds) {
        auto& manual = clock.clock();
        const auto end = manual.now() + plat::fromSeconds(seconds);
        // Steps are at most 0.05 s and the last one is cut to fit: rest(0.12) advances 0.05, 0.05
        // and 0.02. The loop tests at its end, so rest(0) still runs one round of queued work
        // without moving the clock.
        do {
            manual.advance(std::min(plat::fromSeconds(0.05), end - manual.now()));
            // Several turns in each step, so that work queued by other work also runs before the
            // clock moves on.
            for (int i = 0; i < 5; ++i) plat::RunLoop::main().runOnce();
            plat::AnimationTimer::shared().tick();
        } while (manual.now() < end);
    }
    void moveTo(const Point& inView) {
        EventInjector::mouseMoved(onScreen(inView));
        plat::AnimationTimer::shared().tick();
    }
    /// The bars show, so that their controls take the pointer.
    void showBars() {
        moveTo(picture);
        rest(0.05);
    }
    // The count belongs to the press. A double click is click(p) followed by click(p, 2), not a
    // single call with 2.
    void click(const Point& inView, int count = 1) {
        EventInjector::mouseDown(onScreen(inView), count);
        EventInjector::mouseUp(onScreen(inView));
    }
    bool barsShown() const { return !outlets().topBar->isHidden() && !outlets().bottomBar->isHidden(); }
    // Not the opposite of barsShown(): with one bar hidden and the other showing both are false,
    // so tests ask for the state they mean instead of negating the other.
    bool barsHidden() const { return outlets().topBar->isHidden() && outlets().bottomBar->isHidden(); }
    static bool pointerHidden() { return plat::Cursor::isHiddenUntilMouseMoves(); }

    // The first member, so the manual clock is in force before the others are made and is given up
    // after they are gone.
    test::ManualClockScope clock;
    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
    std::shared_ptr<MVView> view;
    std::shared_ptr<plat::Window> window;
    /// Over the picture, away from the bars.
    const Point picture{200, 150};

private:
    test::TempDir home_;
};

// Pins the limit of one second from both sides and shows that a new movement starts the second
// afresh.
TEST_F(MVViewPointerTest, TheBarsComeOnMovementAndGoAfterASecondAtRest) {
    struct Case {
        const char* what;
        std::vector<double> restsBetweenMoves;  // a move before each rest
        bool shown;
    };
    // In the third case the rests add up to 1.2 s, yet neither one reaches 1 s after its own
    // movement, so the bars stay.
    for (const Case& c : {Case{"rests 0.99 s", {0.99}, true}, Case{"rests 1.0 s", {1.0}, false},
                          Case{"moves again at 0.6 s", {0.6, 0.6}, true}, Case{"rests long", {5}, false}}) {
        rest(0);
        ASSERT_TRUE(barsHidden()) << c.what;
        double x = 150;
        for (const double pause : c.restsBetweenMoves) {
            moveTo({x += 7, 150});
            EXPECT_FALSE(pointerHidden()) << c.what << ": a movement shows the pointer";
            EXPECT_TRUE(barsShown()) << c.what;
            rest(pause);
        }
        // The pointer and the bars share one timer. The pointer goes at once, whereas the bars
        // still have to fade.
        EXPECT_EQ(pointerHidden(), !c.shown) << c.what;
        if (c.shown) {
            EXPECT_TRUE(barsShown()) << c.what;
        } else {
            rest(0.3);  // the bars fade
            EXPECT_TRUE(barsHidden()) << c.what;
        }
        // After a shown case the timer is still running, with 0.01 s or 0.4 s to go. This rest
        // covers what is left and the fade, so the next round starts with hidden bars.
        rest(1.5);
    }
    // Moving over the picture is no business of the page: notices come from the recommendation
    // control and its panel.
    EXPECT_TRUE(shell->notices.empty());
}

// Each holder follows the same course. The timer fires while the bars are held and does not start
// again, releasing the holder does not start it either, and the next movement does.
TEST_F(MVViewPointerTest, TheBarsStayWhileSomethingHoldsThemAndTheTimerWaitsForTheNextMove) {
    Slider& slider = *outlets().progressSlide;
    slider.setEnabled(true);
    struct Case {
        const char* what;
        std::function<void()> hold;
        std::function<void()> release;
    };
    // Inside the bottom bar at its own y 20, between the slider, which ends at 14, and the row of
    // controls, which begins at 30. The bar itself is tested, not a control.
    const Point overBottomBar{100, 250};
    const std::vector<Case> cases{
        {"the slider is pressed",
         [&] {
             moveTo(picture);
             EventInjector::mouseDown(centreOf(slider));
         },
         [&] { EventInjector::mouseUp(centreOf(slider)); }},
        // Leaving a bar is itself the next movement.
        {"the pointer rests over the bottom bar", [&] { moveTo(overBottomBar); }, [] {}},
        {"the pointer rests over the top bar",
         [&] {
             // In the top bar but to the right of the title button, which ends at x 220.
             moveTo({300, 10});
         },
         [] {}},
        {"the quality popover is open",
         [&] {
             moveTo(picture);
             // The call is a toggle: it opens the popover here and closes it again in the release
             // step.
             view->qualityClick();
         },
         [&] { view->qualityClick(); }},
        {"the volume popover is open",
         [&] {
             moveTo(picture);
             view->volumeClicked();
         },
         [&] { view->volumeClicked(); }},
        {"the page's panel is up",
         [&] {
             moveTo(picture);
             // A rectangle with an area says the panel is up, and the empty one in the release
             // step says it has gone.
             shell->follower(MVView::kRecommendChild, Rect{0, 0, kWidth, kHeight});
         },
         [&] { shell->follower(MVView::kRecommendChild, Rect{}); }},
    };
    for (const Case& c : cases) {
        c.hold();
        rest(0.1);
        ASSERT_TRUE(barsShown()) << c.what;
        // Together with the 0.1 s before, 1.3 s have passed since the last movement, so the timer
        // was due while the bars were held.
        rest(1.2);
        EXPECT_TRUE(barsShown()) << c.what;
        EXPECT_FALSE(view->hideTimerPending()) << c.what << ": the timer fired and stays idle";
        c.release();
        rest(3);
        EXPECT_TRUE(barsShown()) << c.what << ": nothing hides them before the next movement";
        // In the popover cases the pointer is already at this point. The movement event alone
        // starts the timer, not a change of place.
        moveTo(picture);
        // One second for the timer and the rest for the fade.
        rest(1.3);
        EXPECT_TRUE(barsHidden()) << c.what;
    }
}

// Once the video has ended the bars are brought up to stay: a movement does not arm the hide
// timer.
TEST_F(MVViewPointerTest, AfterTheEndMovementChangesNothing) {
    view->playbackStatus(MvPlayBackStatus::Ended);
    rest(0.3);
    ASSERT_TRUE(barsShown());
    moveTo(picture);
    EXPECT_FALSE(view->hideTimerPending());
    rest(2);
    EXPECT_TRUE(barsShown());
}

// A single press cannot act at once, because it may be the first half of a double click. The view
// waits for the double-click interval and toggles play if no second press came.
TEST_F(MVViewPointerTest, ClicksOnThePicturePauseAndADoubleClickFillsTheScreen) {
    const double interval = plat::doubleClickInterval();
    ASSERT_EQ(interval, 0.5) << "headless, half a second";

    click(picture);
    // Stops 0.05 s short of the interval. The rest after it reaches 0.5 s exactly, which is when
    // the click must count.
    rest(interval - 0.05);
    EXPECT_EQ(shell->playOrPauses, 0) << "a second press may still come";
    rest(0.05);
    EXPECT_EQ(shell->playOrPauses, 1);

    click(picture);
    rest(0.1);
    // The second press comes 0.1 s after the first and must cancel the toggle that is still
    // waiting, besides filling the screen.
    click(picture, 2);
    EXPECT_TRUE(window->isFullScreen()) << "the window model enters full screen";
    EXPECT_EQ(shell->notices, std::vector<std::string>{"hide"});
    // Three intervals, long enough for a toggle that was not cancelled to show itself.
    rest(interval * 3);
    EXPECT_EQ(shell->playOrPauses, 1) << "a double click does not toggle play";

    // The point is converted again at every click, so it still meets the view after the window has
    // gone full screen.
    click(picture);
    rest(interval + 0.1);
    click(picture);
    rest(interval + 0.1);
    EXPECT_EQ(shell->playOrPauses, 3) << "two clicks further apart than the interval";

    // Just a count of 2 means a double click. A count of 3 goes the way of a single one, delay
    // included.
    click(picture, 3);
    rest(interval);
    EXPECT_EQ(shell->playOrPauses, 4) << "a third press counts as an ordinary click";
}

// Each part rests longer than the double-click interval before the count is read, because a click
// wrongly accepted would not show in it sooner.
TEST_F(MVViewPointerTest, ClicksDuringLoadingAfterADragOrOnABarDoNothing) {
    outlets().beginLoadingView->setHidden(false);
    click(picture);
    rest(1);
    outlets().beginLoadingView->setHidden(true);
    outlets().progressLoadingView->setHidden(false);
    click(picture);
    rest(1);
    outlets().progressLoadingView->setHidden(true);
    EXPECT_EQ(shell->playOrPauses, 0) << "while loading";

    const Point before = window->frame().origin;
    // Taken once, before the drag. The window moves under the pointer, so converting the same view
    // point again later would give another place on the screen.
    const Point press = onScreen(picture);
    EventInjector::mouseDown(press);
    EventInjector::mouseDragged({press.x + 30, press.y - 20});
    EventInjector::mouseUp({press.x + 30, press.y - 20});
    rest(1);
    EXPECT_EQ(window->frame().origin, (Point{before.x + 30, before.y - 20})) << "the drag moved the window";
    EXPECT_EQ(shell->playOrPauses, 0);

    // Read again, since the drag above has moved the window. From here on it must stay put.
    const Point origin = window->frame().origin;
    // Hidden bars do not take the pointer, and a press at these points would then reach the
    // picture.
    showBars();
    // The first point lies right of the title button, which ends at x 220. The second is at the
    // bottom bar's own y 30, under the slider and just above the time label, which starts at 34.
    for (const Point between : {Point{300, 30}, Point{130, 260}}) {
        const Point at = onScreen(between);
        EventInjector::mouseDown(at);
        EventInjector::mouseDragged({at.x + 40, at.y});
        EventInjector::mouseUp({at.x + 40, at.y});
        click(between);
        rest(1);
    }
    EXPECT_EQ(shell->playOrPauses, 0) << "a press between a bar's controls";
    EXPECT_EQ(window->frame().origin, origin);

    // A control check: without it the zero counts above could also come from a view that no longer
    // answers at all.
    click(picture);
    rest(1);
    EXPECT_EQ(shell->playOrPauses, 1) << "the picture still answers";
}

TEST_F(MVViewPointerTest, ThePointerIsTrackedOverTheWholeViewAsItsSizeChanges) {
    const auto& area = view->trackingArea();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->rect(), view->bounds());
    EXPECT_EQ(area->options(),
              unsigned{plat::kTrackingMouseEnteredAndExited | plat::kTrackingMouseMoved | plat::kTrackingActiveAlways});
    // The window's content and the view are resized separately, as the view would otherwise not
    // fill the new window.
    window->setContentSize({600, 400});
    view->setFrame({0, 0, 600, 400});
    EXPECT_EQ(view->trackingArea()->rect(), (Rect{0, 0, 600, 400}));
    EXPECT_EQ(view->trackingAreas().size(), 1u) << "rebuilt, not added to";
    // Outside the old 400 by 300 area, so the movement is noticed only if the tracking area grew
    // with the view.
    moveTo({550, 380});
    EXPECT_TRUE(view->hideTimerPending()) << "a movement in the new part counts";
}

// The control shows the state of the main form's window. It follows messages that come from
// "MainForm" and carry "max".
TEST_F(MVViewPointerTest, TheMainFormsFullScreenSetsTheControl) {
    const auto& full = *outlets().fullButton;
    view->viewNotifyObserver("MainForm", Value{{"max", true}});
    EXPECT_EQ(full.state(), 1);
    // The control is on at this point, so a message taken by mistake, either this one without
    // "max" or the next one from another sender, would switch it off.
    view->viewNotifyObserver("MainForm", Value{{"status", false}});
    view->viewNotifyObserver("MVView", Value{{"max", false}});
    EXPECT_EQ(full.state(), 1) << "other names and statuses";
    view->viewNotifyObserver("MainForm", Value{{"max", false}});
    EXPECT_EQ(full.state(), 0);
}

TEST_F(MVViewPointerTest, TheRecommendationPanelIsWatchedUntilThePointerLeavesIt) {
    const auto& recommend = *outlets().recommendButton;
    // The button covers x 200 to 228 and y 260 to 288 of the view, so all three points are on it.
    // The first movement also enters the button, yet three movements make three notices.
    for (int move = 0; move < 3; ++move) moveTo({214.0 + move, 260});
    EXPECT_EQ(shell->notices, (std::vector<std::string>(3, "mv-click"))) << "at the entry and every movement";
    shell->notices.clear();

    // Calling an empty follower would throw, so the test stops here if the view has not registered
    // one.
    ASSERT_TRUE(shell->follower);
    shell->follower("other", Rect{10, 10, 50, 50});
    EXPECT_FALSE(view->recommendWatchRunning()) << "other names are ignored";

    // The panel, in the window's coordinates (y upward): its lower half.
    const Rect panel{0, 0, kWidth, kHeight / 2};
    shell->follower(MVView::kRecommendChild, panel);
    rest(0.3);
    // The button gives way while the panel is up and comes back when the panel goes.
    EXPECT_TRUE(recommend.isHidden());
    EXPECT_TRUE(view->recommendWatchRunning());
    moveTo({100, 200});  // flipped: inside the panel
    rest(0.5);
    EXPECT_TRUE(shell->notices.empty()) << "inside the panel";
    // View y 100 is window y 200, above the panel's top edge at 150. The next look of the watch
    // finds the pointer outside and sends "hide" once.
    moveTo({100, 100});
    rest(0.1);
    EXPECT_EQ(shell->notices, std::vector<std::string>{"hide"});
    EXPECT_FALSE(view->recommendWatchRunning());
    EXPECT_FALSE(recommend.isHidden());

    shell->notices.clear();
    shell->follower(MVView::kRecommendChild, panel);
    // The page itself took the panel away, so the watch ends and the button returns without a
    // "hide" going back to the page.
    shell->follower(MVView::kRecommendChild, Rect{});
    rest(0.3);
    EXPECT_FALSE(view->recommendWatchRunning()) << "the zero rectangle: the panel went";
    EXPECT_FALSE(recommend.isHidden());
    EXPECT_TRUE(shell->notices.empty());

    // A rectangle of negative size is used as given: nothing lies inside it.
    shell->follower(MVView::kRecommendChild, Rect{400, 300, -400, -300});
    rest(0.1);
    EXPECT_EQ(shell->notices, std::vector<std::string>{"hide"});

    // A pointer at the window's origin, or the end of the video, holds the watch.
    shell->notices.clear();
    shell->follower(MVView::kRecommendChild, panel);
    plat::setPointerLocation(window->convertPointToScreen({0, 0}));
    rest(0.5);
    EXPECT_TRUE(view->recommendWatchRunning());
    moveTo({100, 100});
    view->playbackStatus(MvPlayBackStatus::Ended);
    // Cleared after the status change, so that a notice found below can come only from the watch.
    // It keeps running with the pointer outside the panel but sends nothing.
    shell->notices.clear();
    rest(0.5);
    EXPECT_TRUE(view->recommendWatchRunning());
    EXPECT_TRUE(shell->notices.empty());
}

// The picker is sized and stacked from the list of offered qualities each time it opens, so each
// case opens it anew and closes it by the same toggle.
TEST_F(MVViewPointerTest, TheQualityPopoverStacksTheOfferedQualitiesAboveTheControl) {
    using enum MvQuality;
    struct Case {
        std::vector<MvQuality> offered;
        MvQuality playing;
    };
    // The last case offers nothing while a quality is playing: the picker then has no visible
    // button and shrinks to its margins.
    const std::vector<Case> cases{
        {{kBase, kSuper}, kSuper}, {{kHigh}, kHigh}, {{kBase, kHigh, kSuper, kBlue}, kBase}, {{}, kHigh}};
    for (const Case& c : cases) {
        const std::string what =
            "offered " + std::to_string(c.offered.size()) + ", playing " + std::to_string(static_cast<int>(c.playing));
        view->setMvQuality(c.playing, c.offered);
        view->qualityClick();
        const auto popover = view->qualityPopover();
        ASSERT_TRUE(popover && popover->isShown()) << what;
        const auto picker = std::dynamic_pointer_cast<MvQualityController>(popover->contentViewController());
        ASSERT_TRUE(picker) << what;
        // One button's height stands for all of them, since the stack is worked out with a single
        // height.
        const double h = picker->buttonOf(kBase)->frame().height();
        const double n = static_cast<double>(c.offered.size());
        // Each offered quality adds its height and a gap of 18, on top of 22 for the margins. With
        // buttons 24 high, two of them give 48 + 36 + 22 = 106.
        EXPECT_EQ(picker->view()->frame().height(), std::trunc(h * n + 18 * n + 22)) << what;
        EXPECT_EQ(popover->window()->frame().height(), picker->view()->frame().height()) << what;
        double y = 20;
        for (const MvQuality quality : kMvQualities) {
            const auto button = picker->buttonOf(quality);
            const bool offered = std::ranges::count(c.offered, quality) > 0;
            const int number = static_cast<int>(quality);
            EXPECT_EQ(button->isEnabled(), offered) << what << ", quality " << number;
            // The playing quality is marked even if it is not offered. Its button is then on but
            // hidden and disabled.
            EXPECT_EQ(button->state(), quality == c.playing ? 1 : 0) << what << ", quality " << number;
            EXPECT_EQ(button->isHidden(), !offered) << what << ", quality " << number;
            // A quality that is not offered takes no room: y does not advance, so the next offered
            // one moves up into its place.
            if (!offered) continue;
            EXPECT_EQ(button->frame().origin.y, y) << what << ", quality " << number;
            y += h + 18;
        }
        // Above the control, its anchor 10 points beyond the top edge.
        const auto& anchor = *outlets().qualityButton;
        const Rect control = anchor.convertRectToView(anchor.bounds(), nullptr);
        const Rect shown = popover->window()->frame();
        // Window and screen count y upwards, so maxY is the control's upper edge and the popover's
        // lower edge sits 10 above it.
        EXPECT_EQ(shown.minY(), window->convertPointToScreen({0, control.maxY() + 10}).y) << what;
        EXPECT_EQ(shown.midX(), window->convertPointToScreen({control.midX(), 0}).x) << what;
        view->qualityClick();
        EXPECT_FALSE(popover->isShown()) << what << ": a second click closes it";
        EXPECT_FALSE(view->qualityPopover()) << what << ": and the view forgets it";
    }
}

TEST_F(MVViewPointerTest, TheQualityPopoverSwitchesClosesAndFollowsItsRules) {
    view->setMvQuality(MvQuality::kBase, {kMvQualities.begin(), kMvQualities.end()});
    // The control sits in the bottom bar, which takes no clicks while hidden.
    showBars();
    EventInjector::mouseDown(centreOf(*outlets().qualityButton));
    EventInjector::mouseUp(centreOf(*outlets().qualityButton));
    const auto popover = view->qualityPopover();
    ASSERT_TRUE(popover && popover->isShown()) << "the control's click opens it";
    EXPECT_TRUE(popover->closesWhenEscapePressed());
    EXPECT_TRUE(popover->closesWhenPopoverResignsKey());
    EXPECT_TRUE(popover->closesWhenApplicationResignsActive());
    EXPECT_EQ(popover->animationType(), 1);
    EXPECT_EQ(popover->color(), plat::Color::black().withAlpha(0.85));
    EXPECT_FALSE(popover->window()->isOpaque());
    EXPECT_EQ(popover->window()->backgroundColor(), plat::Color::clear());

    const auto picker = std::dynamic_pointer_cast<MvQualityController>(popover->contentViewController());
    // Two presses in a row without opening the popover again: choosing a quality just tells the
    // shell and leaves the popover up. It closes when the switch is made with switchQuality().
    for (const MvQuality quality : {MvQuality::kBlue, MvQuality::kHigh}) {
        const auto button = picker->buttonOf(quality);
        EventInjector::mouseDown(centreOf(*button));
        EventInjector::mouseUp(centreOf(*button));
    }
    EXPECT_EQ(shell->qualityChanges, (std::vector{MvQuality::kBlue, MvQuality::kHigh}));
    view->switchQuality();
    EXPECT_FALSE(popover->isShown()) << "a switch closes it";
    EXPECT_FALSE(view->qualityPopover());

    view->qualityClick();
    // In both of these closings the popover goes by itself, without a call to the view, and the
    // view must still forget it.
    EventInjector::keyDown(plat::Popover::kKeyCodeEscape, "\x1b");
    EXPECT_FALSE(view->qualityPopover()) << "Escape";
    view->qualityClick();
    plat::Application::shared().resignActive();
    EXPECT_FALSE(view->qualityPopover()) << "deactivation";
}

// The volume popover opens by hovering, so it closes by a watch on the pointer instead of by key
// or focus. The test walks the pointer from the control into the popover, just below it and
// finally away.
TEST_F(MVViewPointerTest, HoveringTheVolumeControlOpensItsPopoverAndLeavingItClosesIt) {
    const auto& control = *outlets().volumeButton;
    const Point centre = centreOf(control);
    showBars();
    EventInjector::mouseMoved(centre);
    const auto popover = view->volumePopover();
    ASSERT_TRUE(popover && popover->isShown()) << "hovering opens it";
    // None of the automatic closings apply, unlike for the quality popover: the watch and the
    // click decide.
    EXPECT_FALSE(popover->closesWhenEscapePressed());
    EXPECT_FALSE(popover->closesWhenPopoverResignsKey());
    EXPECT_FALSE(popover->closesWhenApplicationResignsActive());
    EXPECT_EQ(popover->color(), plat::Color::black().withAlpha(0.85));
    const auto picker = std::dynamic_pointer_cast<MvVolumeController>(popover->contentViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->parentMVView(), view);
    const Rect frame = popover->window()->frame();
    const Rect anchor = control.convertRectToView(control.bounds(), nullptr);
    EXPECT_EQ(frame.minY(), window->convertPointToScreen({0, anchor.maxY() + 10}).y) << "above the control";

    // Up from the control through its margin into the popover.
    EventInjector::mouseMoved({centre.x, centre.y + 16});
    EXPECT_TRUE(view->volumeWatchRunning()) << "the margin starts the watch";
    // Small steps with a rest of 0.1 s each give the watch time to look at every stage, the gap
    // included.
    for (double y = centre.y + 18; y < frame.maxY() - 5; y += 5) {
        EventInjector::mouseMoved({centre.x, y});
        rest(0.1);
    }
    EXPECT_EQ(view->volumePopover(), popover) << "moving up into it keeps it";
    EXPECT_TRUE(popover->isShown());
    // The popover starts 10 above the control, so 19 below it is past the gap and back over the
    // control's height. That band must count as inside.
    EventInjector::mouseMoved({frame.midX(), frame.minY() - 19});
    rest(0.3);
    EXPECT_TRUE(popover->isShown()) << "the band below it still counts";
    EventInjector::keyDown(plat::Popover::kKeyCodeEscape, "\x1b");
    EXPECT_TRUE(popover->isShown()) << "Escape does not close it";

    EventInjector::mouseMoved({frame.maxX() + 40, frame.midY()});
    rest(0.1);
    EXPECT_FALSE(popover->isShown()) << "away from it, within 0.1 s";
    EXPECT_FALSE(view->volumePopover());
    EXPECT_FALSE(view->volumeWatchRunning());

    // The click uses the same popover as hovering, so the second call has to close and forget it.
    view->volumeClicked();
    ASSERT_TRUE(view->volumePopover());
    view->volumeClicked();
    EXPECT_FALSE(view->volumePopover()) << "a click toggles it";
}

// The setting is a fraction while the slider shows a whole number from 0 to 100, and unusable
// settings must still give a number in that range.
TEST_F(MVViewPointerTest, TheVolumeSliderShowsTheSharedVolumeInWholeSteps) {
    struct Case {
        Value setting;
        double shown;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The fraction is cut, not rounded: 0.999 becomes 99.9 and shows as 99. Values outside the
    // range are clamped, so -1 shows 0 and 2 shows 100, and NaN or a text falls back to 100.
    const std::vector<Case> cases{{0.999, 99}, {0.73, 73}, {0, 0},   {1.0, 100},
                                  {nan, 100},  {-1, 0},    {2, 100}, {"loud", 100}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        AppNotifyCenter::shared().updateValue(Value{{"PlayVolume", c.setting}}, "Base", HubValueKind::Settings, true);
        // Opened after the setting has changed and closed again at the end, so each case checks
        // the value a newly opened slider takes.
        view->volumeClicked();
        const auto picker =
            std::dynamic_pointer_cast<MvVolumeController>(view->volumePopover()->contentViewController());
        EXPECT_EQ(picker->volumeSlider()->doubleValue(), c.shown) << "case " << i;
        view->volumeClicked();
    }
}

// Every kind of delayed work is started first: a click waiting for its interval, the hide timer,
// both watches and both popovers. One call to stopPointerWork() must end them all.
TEST_F(MVViewPointerTest, APageThatHidesLeavesNothingThatActsLater) {
    click(picture);
    moveTo(picture);
    shell->follower(MVView::kRecommendChild, Rect{0, 0, 10, 10});
    // Entering the control opens the popover and leaving it starts the watch, both without moving
    // the injected pointer.
    view->volumeMouseAction(true);
    view->volumeMouseAction(false);
    view->qualityClick();
    // The test keeps its own pointers, because the view lets go of its popovers when it closes
    // them.
    const auto quality = view->qualityPopover();
    const auto volume = view->volumePopover();
    view->stopPointerWork();
    EXPECT_FALSE(quality->isShown());
    EXPECT_FALSE(volume->isShown());
    EXPECT_FALSE(view->hideTimerPending() || view->recommendWatchRunning() || view->volumeWatchRunning());
    // Cleared after the stop, so that the check below covers just what happens later.
    shell->notices.clear();
    // Longer than the click interval and the hide delay, so work left behind would have come due.
    rest(2);
    EXPECT_EQ(shell->playOrPauses, 0);
    EXPECT_TRUE(shell->notices.empty());

    // A view that goes with its timers due: they find nothing.
    click(picture);
    shell->follower(MVView::kRecommendChild, Rect{0, 0, 10, 10});
    // The superview and the test each hold the view, so both must let go before it is destroyed
    // with its timers still due.
    view->removeFromSuperview();
    view = nullptr;
    // The follower is emptied when the view's subscription is released, so the page cannot call
    // into a view that is gone.
    EXPECT_FALSE(shell->follower) << "the view stopped following the page";
    rest(2);
    EXPECT_EQ(shell->playOrPauses, 0);
}

}  // namespace
