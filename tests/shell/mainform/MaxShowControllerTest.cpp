/*
 * Runs the program's own full-screen presentation inside the real main form and checks that what
 * it picks on entering, the now-playing page or a video, is what it undoes on leaving. Tests
 * toggle the window and then compare the result with expectPortraitFullScreen() or expectLeft().
 * Whether the page was open at entry is remembered too, and decides if it stays afterwards. Slides
 * run on the manual clock: toggleFullScreen() lets no time pass, so a slide is still under way
 * after it, and settle() carries it to its end.
 */
#include "MainFormFixture.h"

#include "lyrics/desktop/DesktopViewController.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/Layer.h"
#include "platform/view/InterfaceBuilder.h"
#include "shell/commands/MVVideoController.h"
#include "support/ProgramViewContext.h"
#include "views/full/FullViewController.h"
#include "views/portrait/PortraitView.h"
#include "views/portrait/PortraitViewController.h"
#include "views/portrait/lyric/TransparentView.h"
#include "windows/ContentWindow.h"
#include "windows/NativeControllerClass.h"

#include <gtest/gtest.h>

namespace {

using Mode = MaxShowController::ModeType;

/// A video page in the main form that notes each exit from full mode.
class VideoProbe final : public CommonViewController, public MVVideoController {
public:
    void loadView() override { setView(std::make_shared<plat::View>(plat::Rect{0, 0, 100, 100})); }
    // Hiding closes the probe, so the registry no longer finds it afterwards. A test that wants it
    // hidden but still registered hides the view instead.
    void hideWithHandler(std::function<void()> handler) override {
        registry().closeViewController(std::static_pointer_cast<CommonViewController>(shared_from_this()),
                                       std::move(handler));
    }
    // The interface demands these methods, but the tests watch exitFullMode() alone, so they do
    // nothing.
    void showUnlessShowing() override {}
    void setMVHashes(const Hashes&, const std::string&) override {}
    void playHashQuality(MvQuality) override {}
    void changeHashQuality(MvQuality) override {}
    void playOrPause() override {}
    void exitFullMode() override { ++exits; }
    int exits = 0;
};

/// The program's own full-screen presentation in the real main form, with
/// the now-playing page and the short control bar made by their interfaces.
class MaxShowControllerTest : public test::MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // The base SetUp has just installed the recording presentation. Its maker must be removed
        // after that and before a form is made, or the tests would run against the recorder.
        MaxShowController::setMaker(nullptr);
        PortraitViewController::registerClasses(test::programViewContext());
        FullViewController::registerClasses(WindowManager::shared());
        for (const char* name :
             {DesktopViewController::kEnterFullModeNotification, DesktopViewController::kExitFullModeNotification}) {
            // The lambda owns a copy of the name and writes into this fixture, so the subscription
            // must end before the fixture does.
            notices_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
                name, [this, name = std::string(name)](const auto&) { posted.push_back(name); }));
        }
    }
    void TearDown() override {
        // Goes first, so that nothing closed below can still write into posted.
        notices_.clear();
        auto& registry = WindowManager::shared();
        if (const auto portrait = PortraitViewController::registered()) {
            // The page outlives an ordinary close, so it is marked for destruction before it is
            // closed; the next test then starts without one.
            portrait->setDestroyWhenClose(true);
            registry.closeViewController(portrait);
        }
        for (const char* name : {FullViewController::kName, MaxShowController::kMVViewName}) {
            if (const auto controller = registry.getViewController(name)) registry.closeViewController(controller);
        }
        settle(1);
        // The registry holds on to removed objects for a while. The clock is moved just past that
        // time so they are let go before their interfaces are unregistered and the base fixture is
        // taken down.
        pass(WindowManager::kRemovedObjectsLifetime + 0.1);
        plat::AnimationTimer::shared().tick();
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(PortraitViewController::kName);
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(FullViewController::kName);
        MainFormTest::TearDown();
    }

    /// Time passes in small steps, the slides and the main loop catching up.
    void settle(double seconds) {
        // Small steps let a slide pass through its middle states. The tolerance absorbs rounding:
        // the twenty additions of 0.05 for settle(1) could end just below 1 and cause an extra
        // step. Four turns per step let work that queues further work finish.
        for (double done = 0; done < seconds - 1e-9; done += 0.05) {
            clock.advance(0.05);
            for (int i = 0; i < 4; ++i) turn();
        }
    }
    /// What the user's full-screen command does: the window toggles, and
    /// the transition's end is reported on the next turn.
    void toggleFullScreen() {
        form->contentWindow()->toggleFullScreen();
        pass(0);
    }
    std::shared_ptr<MaxShowController> presentation() const { return form->maxShowController(); }
    // Gives null while no page has been made, whereas getController() makes one. Tests use this
    // one to prove that the page does not exist.
    static std::shared_ptr<PortraitViewController> portrait() { return PortraitViewController::registered(); }
    // Looks the bar up afresh each time, so null means that it is closed and no pointer kept here
    // can prolong its life.
    static std::shared_ptr<CommonViewController> bar() {
        return WindowManager::shared().getViewController(FullViewController::kName);
    }
    bool webHidden() const { return form->webView()->isHidden(); }
    /// The page opened as the user opens it, its slide ended.
    void openPage() {
        // An ASSERT that fails in here ends this helper, not the test that called it.
        PortraitViewController::getController()->showWithHandler(nullptr);
        settle(1);
        ASSERT_TRUE(portrait()->isViewShowing());
    }
    std::shared_ptr<VideoProbe> showVideo() {
        const auto video = std::make_shared<VideoProbe>();
        // The probe is put into the registry directly, not made from a class name, so the test
        // keeps a typed pointer and can read exits.
        WindowManager::shared().adoptViewController(MaxShowController::kMVViewName, video, FrameType::View);
        WindowManager::shared().showViewController(video, MainFormController::kName, ShowType::Child);
        EXPECT_TRUE(video->isViewShowing());
        return video;
    }
    /// The page in full screen with the bar: no slide, hide-bar mode, the
    /// bar centred on its bottom edge over the shade.
    void expectPortraitFullScreen() const {
        const auto page = portrait();
        ASSERT_TRUE(page);
        const auto view = page->portraitView();
        EXPECT_EQ(presentation()->modeType(), Mode::Portrait);
        EXPECT_TRUE(webHidden());
        EXPECT_EQ(view->superview(), form->mainView());
        EXPECT_FALSE(view->animating()) << "shown without a slide";
        EXPECT_EQ(view->frame().size, form->mainView()->bounds().size);
        EXPECT_FALSE(page->useAnimation());
        // The blur layer serves as the outward sign of hide-bar mode; expectLeft() looks for its
        // absence from the layer tree.
        EXPECT_TRUE(view->blurLayer()) << "hide-bar mode";
        EXPECT_TRUE(view->hideButton.lock()->isHidden());
        const auto shown = bar();
        ASSERT_TRUE(shown) << "no short bar";
        ASSERT_TRUE(shown->isViewShowing());
        EXPECT_EQ(shown->view()->superview(), view);
        const plat::Rect frame = shown->view()->frame();
        EXPECT_EQ(frame.minY(), 0);
        // The bar's frame is in the page's coordinates. On a page 1440 wide, a bar 600 wide runs
        // from 420 to 1020, and its middle is 720.
        EXPECT_DOUBLE_EQ(frame.midX(), view->bounds().width() / 2);
        // The shade lies in the image view's layer and must be exactly as wide as the bar.
        EXPECT_EQ(view->fullBackGroundLayer()->superlayer(), view->imageView.lock()->layer());
        EXPECT_EQ(view->fullBackGroundLayer()->frame().size.width, frame.width());
    }
    /// Out of full screen: web page back, page back to its usual modes.
    void expectLeft() const {
        EXPECT_EQ(presentation()->modeType(), Mode::None);
        EXPECT_FALSE(presentation()->enterFullStatusIsShowingPortrait());
        EXPECT_FALSE(webHidden());
        EXPECT_FALSE(bar()) << "the bar is closed";
        // The page may never have been made, as after full screen over a video, and then there is
        // nothing of it to check.
        if (const auto page = portrait()) {
            EXPECT_TRUE(page->useAnimation());
            // The layer object may live on after use; what counts is that it no longer hangs in a
            // layer tree. The same goes for the shade.
            EXPECT_FALSE(page->portraitView()->blurLayer() && page->portraitView()->blurLayer()->superlayer());
            EXPECT_FALSE(page->portraitView()->fullBackGroundLayer() &&
                         page->portraitView()->fullBackGroundLayer()->superlayer());
        }
    }

    // Has the same name as the base fixture's list, which goes on collecting the start-up
    // notifications. This one holds just the two full-mode notices, so tests can compare it whole.
    std::vector<std::string> posted;

private:
    std::vector<plat::Subscription> notices_;
};

TEST_F(MaxShowControllerTest, FullScreenWithThePageClosedOpensItWithoutASlideAndClosesItAfter) {
    ASSERT_TRUE(shownForm());
    ASSERT_FALSE(portrait());
    EXPECT_EQ(presentation()->modeType(), Mode::None);
    EXPECT_FALSE(presentation()->enterFullStatusIsShowingPortrait());
    toggleFullScreen();
    ASSERT_TRUE(form->isFullScreen());
    expectPortraitFullScreen();
    // Entering has opened the page by now, yet this still answers false: it keeps the state from
    // before, and the exit closes the page because of it.
    EXPECT_FALSE(presentation()->enterFullStatusIsShowingPortrait());

    toggleFullScreen();
    EXPECT_FALSE(form->isFullScreen());
    expectLeft();
    // Entering switched the slide off; it has to be on again before the page is hidden, or the
    // page would vanish at once.
    EXPECT_TRUE(portrait()->portraitView()->animating()) << "the page slides away";
    settle(1);
    EXPECT_FALSE(portrait()->isViewShowing());
    EXPECT_FALSE(portrait()->portraitView()->superview());
}

TEST_F(MaxShowControllerTest, FullScreenWithThePageOpenLeavesItOpen) {
    ASSERT_TRUE(shownForm());
    openPage();
    toggleFullScreen();
    expectPortraitFullScreen();
    EXPECT_TRUE(presentation()->enterFullStatusIsShowingPortrait());

    toggleFullScreen();
    expectLeft();
    // Gives a slide started by mistake the time to finish, so that the page would be gone when
    // checked.
    settle(1);
    EXPECT_TRUE(portrait()->isViewShowing());
    EXPECT_EQ(portrait()->portraitView()->superview(), form->mainView());
}

TEST_F(MaxShowControllerTest, FullScreenOverAVideoLeavesTheWebAndThePageAlone) {
    ASSERT_TRUE(shownForm());
    const auto video = showVideo();
    toggleFullScreen();
    EXPECT_EQ(presentation()->modeType(), Mode::MusicVideo);
    EXPECT_FALSE(webHidden());
    EXPECT_FALSE(portrait()) << "no page made";
    EXPECT_FALSE(bar());
    EXPECT_EQ(posted, (std::vector<std::string>{DesktopViewController::kEnterFullModeNotification}));

    // Toggles the window directly because the helper would also run the main loop, and the gap
    // before the notice could not be seen.
    form->contentWindow()->toggleFullScreen();
    EXPECT_EQ(posted.size(), 1u) << "the notice comes on a later turn";
    EXPECT_EQ(video->exits, 0);
    pass(0);
    EXPECT_EQ(posted, (std::vector<std::string>{DesktopViewController::kEnterFullModeNotification,
                                                DesktopViewController::kExitFullModeNotification}));
    EXPECT_EQ(video->exits, 1);
    EXPECT_FALSE(portrait());
    expectLeft();
}

TEST_F(MaxShowControllerTest, TheExitFollowsTheChoiceMadeOnEntering) {
    ASSERT_TRUE(shownForm());
    // A video opened over the full-screen page.
    toggleFullScreen();
    // The mode was settled on entering, so a video that appears now changes nothing: the exit is
    // that of the page, with no notice posted and the video not asked to leave.
    const auto video = showVideo();
    toggleFullScreen();
    expectLeft();
    EXPECT_EQ(video->exits, 0);
    EXPECT_TRUE(posted.empty());
    settle(1);
    EXPECT_FALSE(portrait()->isViewShowing()) << "the page opened for full screen went";
    // Closes the first probe, which frees its registered name for the next one.
    video->hideWithHandler(nullptr);
    pass(0);

    // A video closed while in its full mode: asked to leave only while it is still there.
    const auto next = showVideo();
    toggleFullScreen();
    // Hides the view but leaves the probe registered, so the exit still finds it and calls
    // exitFullMode().
    next->view()->setHidden(true);
    toggleFullScreen();
    EXPECT_EQ(next->exits, 1);
    EXPECT_FALSE(webHidden());
    EXPECT_FALSE(portrait()->isViewShowing());

    // The view is shown again so that this round also begins over a showing video.
    next->view()->setHidden(false);
    toggleFullScreen();
    // This time the probe leaves the registry in the middle of full mode. The exit must cope with
    // finding none, and the count stays at 1 from the round before.
    next->hideWithHandler(nullptr);
    ASSERT_FALSE(WindowManager::shared().getViewController(MaxShowController::kMVViewName));
    toggleFullScreen();
    EXPECT_EQ(next->exits, 1) << "a page that is gone is not asked";
    expectLeft();
}

TEST_F(MaxShowControllerTest, FullScreenWhileThePageSlidesAwayShowsItOnceTheSlideEnds) {
    ASSERT_TRUE(shownForm());
    openPage();
    portrait()->hideWithHandler(nullptr);
    // Two steps of 0.05 are enough to have the slide running but not finished.
    settle(0.1);
    ASSERT_TRUE(portrait()->portraitView()->animating());
    toggleFullScreen();
    // A page on its way out counts as closed, so full screen has to show it anew and take it away
    // again on leaving.
    EXPECT_FALSE(presentation()->enterFullStatusIsShowingPortrait());
    // The page cannot be shown until its slide is over; this time covers both the rest of the
    // slide and the delayed show.
    settle(1);
    expectPortraitFullScreen();

    toggleFullScreen();
    expectLeft();
    settle(1);
    EXPECT_FALSE(portrait()->isViewShowing()) << "shown for full screen, so it goes with it";
}

TEST_F(MaxShowControllerTest, LeavingBeforeTheSlideEndsShowsNothingLater) {
    ASSERT_TRUE(shownForm());
    openPage();
    portrait()->hideWithHandler(nullptr);
    toggleFullScreen();
    // Full screen is left while the show is still waiting for the slide to end, so that waiting
    // show must be dropped.
    toggleFullScreen();
    expectLeft();
    // Longer than the slide needs, so a show left waiting would have happened by now.
    settle(1.5);
    EXPECT_FALSE(portrait()->isViewShowing());
}

TEST_F(MaxShowControllerTest, APageClosedInFullScreenIsNotSlidAgainOnTheWayOut) {
    ASSERT_TRUE(shownForm());
    toggleFullScreen();
    portrait()->hideWithHandler(nullptr);
    settle(1);
    ASSERT_FALSE(portrait()->isViewShowing());
    toggleFullScreen();
    // Checked right after the toggle, when a slide would still be running. The exit has to see
    // that the page is already gone, although it was closed when full screen began.
    EXPECT_FALSE(portrait()->portraitView()->animating());
    EXPECT_FALSE(portrait()->portraitView()->superview());
    expectLeft();
}

TEST_F(MaxShowControllerTest, EveryExitRunsTheMainFormsCallbackOnce) {
    ASSERT_TRUE(shownForm());
    openPage();
    toggleFullScreen();
    // The page was open on entering, so the presentation by itself would leave it open. That it is
    // hidden in the end is the doing of the callback set here.
    form->restoreToStartShowWindow();
    pass(0);
    EXPECT_FALSE(form->isFullScreen());
    expectLeft();
    settle(1);
    EXPECT_FALSE(portrait()->isViewShowing()) << "the restore hid the page once full screen was left";

    // A second round with the page open and no restore: a callback still in place would hide the
    // page once more.
    openPage();
    toggleFullScreen();
    toggleFullScreen();
    settle(1);
    EXPECT_TRUE(portrait()->isViewShowing()) << "the callback cleared itself";
}

}  // namespace
