/*
 * Drives the real main form, made through the shared window registry over a page double, and
 * checks what its window, start-up notifications, full-screen changes, swipes and layout do. Tests
 * start from makeForm() for a form not yet shown, or shownForm() for one that is loaded, shown and
 * painted, except for one that asks the windows service. The registry's reports and the recording
 * presentation write into the same log, so one vector gives the order of steps across both. Time
 * stands still until a test moves it: toggleFullScreen() starts a transition and pass(0) runs the
 * main loop turns that end it.
 */
#include "MainFormFixture.h"

#include "foundation/LogFolder.h"
#include "foundation/controls/DragView.h"
#include "foundation/controls/ResizeFrame.h"
#include "foundation/log/LogAppender.h"
#include "platform/view/Screen.h"
#include "shell/ShellWiring.h"
#include "shell/mainform/MainForm.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

using plat::Rect;
using plat::Size;
using plat::Value;

namespace {

// This is the content size, not the frame size. The window's minimum and maximum are both expected
// to equal it, which is what fixes the size.
constexpr Size kFormSize{1000, 690};

/// Writes down the frames it is asked to follow.
class FrameFollower final : public plat::View, public FrameResizing {
public:
    using View::View;
    // Keeps the frames in order of arrival, so back() is the latest one and an empty list means no
    // layout reached the view.
    void resizeFrame(const Rect& rect) override { frames.push_back(rect); }
    std::vector<Rect> frames;
};

// The event holds a shared pointer to a non-const window, so the window must already be owned by a
// shared_ptr; shared_from_this() throws otherwise. The point lies well inside the 1000 by 690
// content. The sign of deltaX gives the direction.
plat::Event swipeEvent(const plat::Window& window, double deltaX) {
    plat::Event event;
    event.type = plat::EventType::Swipe;
    event.window = std::const_pointer_cast<plat::Window>(window.shared_from_this());
    event.locationInWindow = {500, 300};
    event.deltaX = deltaX;
    return event;
}

}  // namespace

class MainFormControllerTest : public test::MainFormTest {};

TEST_F(MainFormControllerTest, IsAFixedContentWindowWithItsBackViewBelowThePage) {
    const auto made = makeForm();
    ASSERT_TRUE(made);
    EXPECT_EQ(MainFormController::getController(), made) << "a second ask makes a second main form";
    EXPECT_EQ(made->name(), "MainForm");
    EXPECT_EQ(made->frameType(), FrameType::ContentWindow);
    // Closing must leave the form registered, because later tests hide it and show the same object
    // again. The fixture turns this flag on in TearDown to get rid of it.
    EXPECT_FALSE(made->destroyWhenClose());

    const auto window = made->contentWindow();
    ASSERT_TRUE(window) << "the main form is not in a content window";
    EXPECT_EQ(window->collectionBehavior(), 128u);
    EXPECT_EQ(window->contentRect().size, kFormSize);
    EXPECT_EQ(window->minSize(), kFormSize);
    EXPECT_EQ(window->maxSize(), kFormSize);
    // The controller's own maximum is separate from the window's. The window takes this larger one
    // on entering full screen and goes back to kFormSize on leaving.
    EXPECT_GT(made->maxSize().width, kFormSize.width) << "the maximum before the main form fixed it is not kept";
    EXPECT_EQ(window->showStandButtonsType(), 14u);
    EXPECT_EQ(window->title(), "plimo");

    const auto root = std::dynamic_pointer_cast<MainForm>(made->view());
    ASSERT_TRUE(root) << "the root view is no MainForm";
    ASSERT_EQ(root->trackingAreas().size(), 1u);
    const auto& area = root->trackingAreas().front();
    EXPECT_EQ(area->options(), 0x42u);
    EXPECT_EQ(area->owner(), root);
    EXPECT_EQ(area->rect(), root->frame());

    const auto& subviews = root->subviews();
    const auto web = std::find(subviews.begin(), subviews.end(), made->webView()->webView());
    // Both asserts guard the step to web - 1 below: end() means the page is no direct subview, and
    // begin() has nothing before it.
    ASSERT_NE(web, subviews.end());
    ASSERT_NE(web, subviews.begin());
    EXPECT_EQ(*(web - 1), made->backView()) << "the back view is not directly below the page";
    EXPECT_TRUE(std::dynamic_pointer_cast<DragView>(made->backView()));
    EXPECT_EQ(made->backView()->frame(), root->bounds()) << "the back view does not fill the form";
    EXPECT_EQ(made->mainView(), made->backView());

    // The user cannot resize it.
    window->setFrame({window->frame().origin, {1200, 800}});
    // The frame asked for, 1200 by 800, is above the maximum in both directions, so the content
    // has to stay at 1000 by 690.
    EXPECT_EQ(window->contentRect().size, kFormSize);
}

TEST_F(MainFormControllerTest, StaysInvisibleUntilItsFirstPageHasDrawn) {
    ASSERT_TRUE(makeForm());
    form->loadwithParam(Value{{"address", "y.plimo.com/index.html"}});
    form->showWithHandler(nullptr);
    // Showing alone leaves the window fully transparent, so the user does not see an empty form.
    EXPECT_EQ(form->window()->alphaValue(), 0);
    page().finishNavigation("adzip://y.plimo.com/index.html");
    // A finished navigation says that the page has loaded, not that it has drawn anything. The
    // form waits for the first non-empty paint before it turns opaque.
    EXPECT_EQ(form->window()->alphaValue(), 0);
    page().paintVisuallyNonEmpty();
    EXPECT_EQ(form->window()->alphaValue(), 1);
}

TEST_F(MainFormControllerTest, PostsEachStartUpNotificationOncePerRun) {
    ASSERT_TRUE(makeForm());
    form->loadwithParam(Value{{"address", "y.plimo.com/index.html"}});
    // Comparing the whole list also proves that the home page notification has not been posted
    // yet; that one comes with the first show.
    EXPECT_EQ(posted, std::vector<std::string>{kFrameIsReady}) << "not posted while loading";
    form->loadwithParam(Value{{"address", "y.plimo.com/other.html"}});
    // The once-per-run rule holds back the notification, not the load: both addresses must reach
    // the page.
    ASSERT_EQ(page().loads().size(), 2u);
    EXPECT_EQ(page().loads().back().url, "adzip://y.plimo.com/other.html") << "the second address was not loaded";

    form->showWithHandler(nullptr);
    EXPECT_EQ(count(kHomePageIsReady), 1u);
    form->hideWithHandler(nullptr);
    EXPECT_FALSE(form->window()->isVisible());
    EXPECT_EQ(WindowManager::shared().getViewController("MainForm"), form) << "closing let go of the main form";
    // resetFrame() answers true between a hide and the next show, and false again once the form is
    // shown.
    EXPECT_TRUE(form->resetFrame());
    form->showWithHandler(nullptr);
    EXPECT_TRUE(form->window()->isVisible());
    EXPECT_FALSE(form->resetFrame());
    EXPECT_EQ(count(kFrameIsReady), 1u);
    EXPECT_EQ(count(kHomePageIsReady), 1u);
}

TEST_F(MainFormControllerTest, CentresOnlyAtTheFirstShow) {
    ASSERT_TRUE(shownForm());
    const auto window = form->window();
    const Rect visible = plat::Screen::mainScreen()->visibleFrame();
    // With a visible area 1440 wide starting at 0 and a frame 1000 wide, the left edge belongs at
    // 0 + (1440 - 1000) / 2 = 220.
    EXPECT_DOUBLE_EQ(window->frame().minX(), visible.minX() + (visible.width() - window->frame().width()) / 2);
    const plat::Point moved{40, 30};
    // The window is moved off centre first; otherwise a second centring at the next show would go
    // unnoticed.
    window->setFrameOrigin(moved);
    form->hideWithHandler(nullptr);
    form->showWithHandler(nullptr);
    EXPECT_EQ(window->frame().origin, moved);
}

namespace {

/// The log without the window's size and position reports.
std::vector<std::string> fullScreenSteps(const std::vector<std::string>& log) {
    std::vector<std::string> steps;
    // Matches the beginning of the serialized text, so it drops an entry whose first key is size
    // or position. {"max":true} and bare step names such as EnterMaxMode pass through in their old
    // order.
    std::copy_if(log.begin(), log.end(), std::back_inserter(steps), [](const std::string& entry) {
        return !entry.starts_with(R"({"size")") && !entry.starts_with(R"({"position")");
    });
    return steps;
}

}  // namespace

TEST_F(MainFormControllerTest, ReportsFullScreenAndTellsThePresentationInOrder) {
    ASSERT_TRUE(shownForm());
    const auto window = form->contentWindow();
    // Showing the form has already written reports, and the comparisons below take the whole log.
    log->clear();
    window->toggleFullScreen();
    // Checked before the loop turns: the limit has to be lifted as the transition starts, or the
    // 1000 by 690 maximum would hold the window back.
    EXPECT_EQ(window->maxSize(), form->maxSize()) << "the window may not grow in full screen";
    pass(0);
    ASSERT_TRUE(window->isFullScreen());
    EXPECT_GT(window->frame().width(), kFormSize.width);
    // On entering, the registry's report comes before both presentation steps.
    EXPECT_EQ(fullScreenSteps(*log), (std::vector<std::string>{R"({"max":true})", "WillEnterMaxMode", "EnterMaxMode"}));
    EXPECT_TRUE(form->isFullScreen());

    log->clear();
    window->toggleFullScreen();
    pass(0);
    EXPECT_FALSE(window->isFullScreen());
    // On leaving, the report falls between the two steps: WillExitMaxMode still runs before
    // observers hear that full screen has ended.
    EXPECT_EQ(fullScreenSteps(*log), (std::vector<std::string>{"WillExitMaxMode", R"({"max":false})", "ExitMaxMode"}));
    EXPECT_EQ(window->maxSize(), kFormSize);
    EXPECT_EQ(window->contentRect().size, kFormSize);
}

// In full screen the flag decides: on, the form leaves full screen and does nothing more; off, it
// stays there and is shown again. Out of full screen the window is shown whatever the flag says.
TEST_F(MainFormControllerTest, RestoreShowLeavesFullScreenOrShowsTheWindow) {
    struct Case {
        const char* what;
        bool fullScreen;
        bool flag;
        bool staysFullScreen;
        bool shownAgain;
    };
    const Case cases[] = {
        {"hidden, flag off", false, false, false, true},
        {"hidden, flag on", false, true, false, true},
        {"full screen, flag on", true, true, false, false},
        {"full screen, flag off", true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one form, so each starts from the state the row before left. Row three
        // leaves full screen, for example, and row four has to enter it again.
        if (!form) {
            ASSERT_TRUE(shownForm());
        }
        const auto window = form->contentWindow();
        if (c.fullScreen != window->isFullScreen()) {
            window->toggleFullScreen();
            pass(0);
        }
        if (!c.fullScreen) form->hideWithHandler(nullptr);
        // The mini player is made visible anew in each row, so finding it hidden afterwards is the
        // work of this row's restore.
        const auto mini = showPlayerView(std::string(MiniViewController::name()));
        ASSERT_TRUE(mini);
        // Hiding, toggling and showing the mini player may have written reports; the count below
        // must cover the restore alone.
        log->clear();
        // With the application inactive beforehand, isActive() afterwards tells whether the
        // restore brought it forward.
        plat::Application::shared().resignActive();

        form->restoreShow(c.flag);
        pass(0);
        EXPECT_EQ(window->isFullScreen(), c.staysFullScreen);
        EXPECT_TRUE(mini->view()->isHidden()) << "the mini player still shows";
        EXPECT_EQ(std::count(log->begin(), log->end(), R"({"status":true})"), c.shownAgain ? 1 : 0);
        EXPECT_EQ(plat::Application::shared().isActive(), c.shownAgain);
        EXPECT_TRUE(window->isVisible());
    }
}

TEST_F(MainFormControllerTest, RestoreToStartHidesThePlayerViewsOnceFullScreenIsLeft) {
    ASSERT_TRUE(shownForm());
    const auto window = form->contentWindow();
    const auto portrait = showPlayerView("PortraitView");
    const auto video = showPlayerView("MVView");
    const auto mini = showPlayerView(std::string(MiniViewController::name()));
    ASSERT_TRUE(portrait && video && mini);

    window->toggleFullScreen();
    pass(0);
    // In full screen the mini player is hidden at once, while the portrait and video views wait in
    // the exit callback until the transition has ended.
    form->restoreToStartShowWindow();
    EXPECT_EQ(portrait->hides, 0) << "hidden before full screen was left";
    EXPECT_EQ(video->hides, 0);
    EXPECT_EQ(mini->hides, 1);
    pass(0);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(portrait->hides, 1);
    EXPECT_EQ(video->hides, 1);
    // The callback resets the member it is stored in while it runs. The recording presentation
    // therefore calls a copy, which keeps the running function alive.
    EXPECT_FALSE(maxShow->exitMaxCallback) << "the exit callback did not clear itself";

    // A later exit restores nothing more.
    showPlayerView("PortraitView");
    // The portrait view is showing again here, so a callback left over from the restore would
    // raise its count to 2 on this second exit.
    window->toggleFullScreen();
    pass(0);
    window->toggleFullScreen();
    pass(0);
    EXPECT_EQ(portrait->hides, 1);

    // Out of full screen the views go at once and the window comes forward.
    form->hideWithHandler(nullptr);
    // The portrait view still shows, so its count goes from 1 to 2. The video view has been hidden
    // since the first restore and stays at 1.
    form->restoreToStartShowWindow();
    EXPECT_EQ(portrait->hides, 2);
    EXPECT_EQ(video->hides, 1) << "a hidden view is hidden again";
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainFormControllerTest, SwipesGoBackAndForwardUnlessAPlayerViewShows) {
    ASSERT_TRUE(shownForm());
    const auto window = form->window();
    struct Case {
        const char* what;
        double deltaX;
        const char* showing;
        std::vector<Value> sent;
    };
    const Value back{{"type", "back"}};
    const Value forward{{"type", "forward"}};
    // A positive deltaX sends back, a negative one forward and zero nothing. The last two rows use
    // movements that would send a message if no player view were showing.
    const Case cases[] = {
        {"to the right", 1, nullptr, {back}},      {"to the left", -1, nullptr, {forward}},
        {"no movement", 0, nullptr, {}},           {"over the portrait view", 1, "PortraitView", {}},
        {"over the video view", -1, "MVView", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<test::PlayerViewDouble> shown;
        if (c.showing) shown = showPlayerView(c.showing);
        // sentToPage() keeps growing over the test, so the row compares just the messages added
        // after this index.
        const std::size_t before = sentToPage().size();
        window->sendEvent(swipeEvent(*window, c.deltaX));
        const auto all = sentToPage();
        std::vector<Value> sent;
        for (std::size_t i = before; i < all.size(); ++i) sent.push_back(all[i]["data"]);
        EXPECT_EQ(sent, c.sent);
        // Without this the portrait view would still show in the video row and could block the
        // swipe by itself.
        if (shown) shown->hideWithHandler(nullptr);
    }
}

TEST_F(MainFormControllerTest, LayoutHandsTheFormsBoundsToTheNativeViews) {
    ASSERT_TRUE(shownForm());
    // Starts at 10 by 10, a size unlike the form's, and records what it is handed. Several layouts
    // may run, so the last frame is the one compared.
    const auto follower = std::make_shared<FrameFollower>(Rect{0, 0, 10, 10});
    form->backView()->addSubview(follower);
    form->window()->layoutIfNeeded();
    ASSERT_FALSE(follower->frames.empty());
    EXPECT_EQ(follower->frames.back(), form->view()->bounds());
}

TEST_F(MainFormControllerTest, OnlyTheFirstLayoutWritesStartUpMarks) {
    const test::TempDir logs;
    auto& appender = applog::LogAppender::shared();
    // The log has to be open, at a level that lets the marks through, before the form is made,
    // because its first layout comes while it is being shown.
    ASSERT_TRUE(appender.open(logs.path(), "plimo"));
    appender.setLevel(applog::LogLevel::Info);
    ASSERT_TRUE(shownForm());
    const auto follower = std::make_shared<FrameFollower>(Rect{0, 0, 10, 10});
    form->backView()->addSubview(follower);
    turn();
    for (const double width : {1100.0, 1200.0}) {
        // The limits are widened first; the form's own maximum of 1000 would otherwise stop the
        // content from reaching 1100 or 1200, and no new layout would follow.
        form->window()->setMinSize({800, 600});
        form->window()->setMaxSize({1400, 900});
        form->window()->setContentSize({width, kFormSize.height});
        turn();
    }
    // Closed before the folder is read, so that the text is complete.
    appender.close();

    ASSERT_FALSE(follower->frames.empty());
    // Without this proof that later layouts ran, a count of two marks would say nothing about
    // them.
    EXPECT_EQ(follower->frames.back().width(), 1200.0) << "the later layouts reached the native views";
    const std::string text = test::readLogFolder(logs.path());
    const std::string layoutMark = "[StartupCrashMark][MainFormController.cpp, viewDidLayout, ";
    std::size_t marks = 0;
    // Each search starts one character after the last hit, which counts every occurrence and ends
    // at npos. The first layout accounts for both marks; the two resizes must add none.
    for (auto at = text.find(layoutMark); at != std::string::npos; at = text.find(layoutMark, at + 1)) ++marks;
    EXPECT_EQ(marks, 2u) << text;
}

TEST_F(MainFormControllerTest, TheWindowsServiceAnswersWithTheMainForm) {
    const auto windows = shellServices().windows;
    const auto answered = windows->mainFormController();
    ASSERT_TRUE(answered) << "no main form from the windows service";
    form = std::dynamic_pointer_cast<MainFormController>(answered);
    // Fills the fixture's members as makeForm() does, since this form came from the service.
    // TearDown needs form to have it destroyed.
    mainForm = form;
    ASSERT_TRUE(form);
    form->showWithHandler(nullptr);
    const auto portrait = showPlayerView("PortraitView");
    form->hideWithHandler(nullptr);

    windows->restoreShow(false);
    EXPECT_TRUE(form->window()->isVisible());
    form->hideWithHandler(nullptr);
    windows->restoreToStartShowWindow();
    EXPECT_TRUE(form->window()->isVisible());
    EXPECT_EQ(portrait->hides, 1);
}

TEST_F(MainFormControllerTest, PointerMovesOverTheFormEndTheirResponderChain) {
    ASSERT_TRUE(shownForm());
    const auto window = form->window();
    window->makeKeyAndOrderFront();
    plat::Application::shared().becomeActive();
    // The form's tracking area hands it every move; none may come back round.
    for (const plat::Point at : {plat::Point{10, 10}, plat::Point{500, 300}, plat::Point{600, 320}}) {
        // The injector takes screen points, so each window point is converted first. A move handed
        // back to the form would recurse without end, so getting through the loop is itself part
        // of the check.
        plat::EventInjector::mouseMoved(window->convertPointToScreen(at));
    }
    // Shows that the moves did reach the tracking area, without which the loop would prove
    // nothing.
    EXPECT_TRUE(form->view()->trackingAreas().front()->isInside());
}
