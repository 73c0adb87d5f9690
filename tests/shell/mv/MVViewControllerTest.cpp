/*
 * Drives the video page's controller inside the main form fixture and checks its visible effects:
 * hashes requested, frames, registry entries, player state and notices sent to the main page. The
 * fixture registers the page and gives its player a recording download side that answers a
 * generated clip, so a requested quality shows up as a hash. Tests get a page with its view merely
 * loaded or one slid into the form, then act on it. Two kinds of waiting alternate: `runUntil`
 * polls for player and queue work, while `advance` and `pass` move the test's manual clock.
 * Teardown closes a page still registered and outwaits the registry's hold on it before the hooks
 * are removed.
 */
#include "../mainform/MainFormFixture.h"

#include "foundation/config/DefaultConfig.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/StatusButton.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "mv/MVView.h"
#include "mv/MvQualityController.h"
#include "mv/MvVolumeController.h"
#include "mv/player/MvDownloadSide.h"
#include "platform/controls/Slider.h"
#include "platform/graphics/Image.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/TextLayer.h"
#include "platform/video/VideoPlayerLayer.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Pointer.h"
#include "platform/view/ViewRenderer.h"
#include "platform/view/Window.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/ZQAudioPlayer.h"
#include "shell/RegistryPlayerShell.h"
#include "shell/mv/MVPageShell.h"
#include "shell/mv/MVViewController.h"
#include "views/mini/Slider.h"
#include "windows/NativeControllerClass.h"

#include "support/GeneratedMedia.h"
#include "support/ProgramViewContext.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using plat::Rect;
using plat::Value;

namespace {

/// The hash the page offers for quality `q`: 32 hexadecimal digits.
std::string hashOf(MvQuality quality) { return std::string(32, static_cast<char>('a' + static_cast<int>(quality))); }

/// Answers the generated clip for every video and notes what it was asked.
class RecordingDownloads final : public MvDownloadSide {
public:
    // The answer comes synchronously, on whichever thread asked. A noted entry is the hash, then "
    // speed-up" if that flag is set, then the file path if one was given, so an entry equal to the
    // bare hash also proves that neither of the others was passed.
    void playMV(const std::string& hash, const std::string& filePath, const std::string&, bool speedUp,
                AddressBlock completion) override {
        {
            // The lock ends with this block, before the completion runs, so a completion that
            // leads back to this object cannot deadlock.
            const std::lock_guard lock(mutex_);
            requests_.push_back(hash + (speedUp ? " speed-up" : "") + (filePath.empty() ? "" : " " + filePath));
        }
        completion("file://" + test::generatedMedia("mv.mp4").string());
    }
    void stopPreviousPlayingTask() override {}
    // Returns a copy taken under the lock, because requests arrive from a global queue while the
    // tests poll from the main loop.
    std::vector<std::string> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Mutable so that the const `requests()` can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

/// The video page in the main form of the shared registry, over the page
/// double, its player asking the recording download side.
class MVViewControllerTest : public test::MainFormTest {
protected:
    // The base fixture comes first. The hooks installed here are global, so each has its
    // counterpart in `TearDown`.
    void SetUp() override {
        MainFormTest::SetUp();
        MVViewController::registerClasses(test::programViewContext());
        MVViewShell::install(std::make_shared<MVPageShell>());
        installMVGetController([] { return MVViewController::getController(); });
        MVViewController::installPlayerNeighbours([this] {
            MvPlayerController::Neighbours neighbours;
            // Read when the block runs, not when it is installed. A test can therefore put another
            // recorder into `downloads`, provided it does so before the page makes its player.
            neighbours.downloads = downloads;
            // A callable that ignores its mail, so the player has something to call and nothing
            // leaves the test.
            neighbours.mark = [](std::shared_ptr<Mail>) {};
            return neighbours;
        });
    }
    // The order matters: first the page leaves the registry, then the time for which removed
    // objects are kept passes, and after that the hooks go, so that a page being released still
    // finds them in place.
    void TearDown() override {
        if (const auto page = WindowManager::shared().getViewController(MVViewController::name())) {
            // A test may end with its page still registered. The 0.8 s outlasts the hide, which
            // the hiding test finds complete after 0.7 s.
            WindowManager::shared().closeViewController(page);
            advance(0.8);
        }
        EXPECT_FALSE(WindowManager::shared().getViewController(MVViewController::name()))
            << "the page outlived the test";
        pass(WindowManager::kRemovedObjectsLifetime + 0.1);
        // Animations of the views gone end at the next tick, and with them the
        // timer that runs on this test's clock.
        plat::AnimationTimer::shared().tick();
        // The installed block captures this fixture, so it must not outlive it.
        MVViewController::installPlayerNeighbours(nullptr);
        installMVGetController(nullptr);
        MVViewShell::install(nullptr);
        // Undoes what the hot-key test installs; the other tests leave no shell here.
        PlayerShell::install(nullptr);
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(MVViewController::name());
        plat::ClassRegistry<NativeControllerClass>::shared().unregisterClass(MVViewController::kClassName);
        MainFormTest::TearDown();
    }

    /// Time passes in steps, the main loop, the animations and the player's
    /// reports catching up after each.
    void advance(double seconds, double step = 0.05) {
        // The small tolerance keeps rounding in the summed steps from adding one more: 0.7 s at
        // 0.05 is 14 steps. A time that is no multiple of the step is rounded up, so 0.12 s would
        // take three steps, 0.15 s in all.
        for (double done = 0; done < seconds - 1e-9; done += step) {
            clock.advance(step);
            // One turn may queue work for the next, so several turns let such chains settle before
            // the clock moves again.
            for (int i = 0; i < 10; ++i) turn();
        }
    }
    /// A page offering `qualities`, its view loaded.
    std::shared_ptr<MVViewController> loadedPage(const std::vector<MvQuality>& qualities) {
        const auto page = MVViewController::getController();
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and null is returned.
        EXPECT_TRUE(page);
        if (!page) return nullptr;
        // Asking for the view loads it and with it the player; without this a later
        // `playHashQuality` would only keep the hash.
        page->view();
        offer(*page, qualities);
        return page;
    }
    // Gives the page one hash per quality, in the nested form it expects, together with the title
    // that the title button later shows.
    static void offer(MVViewController& page, const std::vector<MvQuality>& qualities) {
        MVVideoController::Hashes hashes;
        for (const auto quality : qualities) hashes.emplace(quality, Value{{"hash", hashOf(quality)}});
        page.setMVHashes(hashes, "Singer - Song");
    }
    /// Plays until the player plays with the whole clip read ahead, so that
    /// time alone moves it.
    void playing(MVViewController& page, MvQuality quality) {
        // A fatal failure in this helper ends the helper, not the calling test.
        page.playHashQuality(quality);
        const auto& player = *page.mvPlayerController();
        const auto& slider = *page.mvView()->outlets().progressSlide;
        // Playing status alone is not enough: the duration must be known and the slider's cached
        // part must reach it to within one unit. After that, `advance(1.0)` moves the position by
        // about 1,000, with no loading left to hold it up.
        ASSERT_TRUE(plat::RunLoop::main().runUntil(
            [&] {
                return player.playBackStatus() == MvPlayBackStatus::Playing && player.duration() > 0 &&
                       slider.cacheCurrent() >= player.duration() - 1;
            },
            test::scaled(std::chrono::seconds(20))));
        pass(0);
    }
    /// The page notices of the video page that reached the main page.
    std::vector<std::string> notices() const {
        // Picks the statuses out of all the messages sent so far, in the order sent. The list
        // grows through a test, so callers compare the whole of it or its change in size.
        std::vector<std::string> statuses;
        for (const auto& message : sentToPage()) {
            if (message["cmd"].toInt() == 21 && message["subCmd"].toInt() == 8 &&
                message["data"]["type"].toString() == "mv-recommend") {
                statuses.push_back(message["data"]["status"].toString());
            }
        }
        return statuses;
    }
    // Offers two qualities, shows the page and waits out the slide: the handler has run by 0.55 s
    // and the container is gone by 0.7 s. Returns null if the form cannot be shown, so callers
    // must check the result.
    std::shared_ptr<MVViewController> shownPage() {
        if (!shownForm()) return nullptr;
        const auto page = MVViewController::getController();
        offer(*page, {MvQuality::kBase, MvQuality::kHigh});
        page->showWithHandler(nullptr);
        advance(0.7);
        return page;
    }

    // Played without sound, the video follows this test's manual clock.
    test::ScopedEnv noSound{"PLIMO_AUDIO_SINK", "wav:/nonexistent-folder/mv-sound.wav"};
    std::shared_ptr<RecordingDownloads> downloads = std::make_shared<RecordingDownloads>();
};

TEST_F(MVViewControllerTest, IsRegisteredAsAViewOfTheMainForm) {
    const auto page = MVViewController::getController();
    ASSERT_TRUE(page);
    EXPECT_EQ(WindowManager::shared().getViewController("MVView"), page) << "registered under its name";
    EXPECT_EQ(MVViewController::getController(), page) << "the registered page answers";
    EXPECT_EQ(page->frameType(), FrameType::View);
    EXPECT_EQ(std::string(MVViewController::name()), "MVView");
    // The adapter made from the class name must lead to the page already registered, not to a
    // second one.
    const auto native = plat::ClassRegistry<NativeControllerClass>::shared().create("MVViewController");
    ASSERT_TRUE(native) << "the show command reaches the page by its class";
    EXPECT_EQ(native->getController(), page);
    EXPECT_EQ(sharedMVGetController()(), page) << "the video command's look-up";
    // `viewIfLoaded` is used because `view()` would itself load the view and defeat the check.
    EXPECT_FALSE(page->viewIfLoaded()) << "the view loads when the page first shows";
}

// An offered quality is played as asked. Otherwise the first offered of base, high and super is
// taken, not the nearest: blue asked of base, high and super gives base. The fallback may also lie
// above the one asked, as base asked of high and super gives high, but blue is not a substitute:
// base asked of blue alone requests nothing.
TEST_F(MVViewControllerTest, PlaysTheAskedQualityElseTheFirstOfTheLowerOnes) {
    using enum MvQuality;
    struct Case {
        std::vector<MvQuality> offered;
        MvQuality asked;
        std::vector<std::string> requests;
        // Empty when nothing should play; the wait and the checks on the view are then skipped.
        std::optional<MvQuality> shown;
    };
    const std::vector<Case> cases{
        {{kBase, kHigh, kSuper}, kBlue, {hashOf(kBase)}, kBase},
        {{kHigh, kSuper}, kBlue, {hashOf(kHigh)}, kHigh},
        {{kBase, kBlue}, kBlue, {hashOf(kBlue) + " speed-up"}, kBlue},
        {{kBlue}, kBase, {}, std::nullopt},
        {{kHigh, kSuper}, kBase, {hashOf(kHigh)}, kHigh},
        {{kBase, kHigh, kSuper, kBlue}, kSuper, {hashOf(kSuper)}, kSuper},
    };
    for (const auto& c : cases) {
        // A fresh recorder for each case, set before the page loads, because the player takes its
        // download side when it is made.
        downloads = std::make_shared<RecordingDownloads>();
        const auto page = loadedPage(c.offered);
        ASSERT_TRUE(page);
        page->playHashQuality(c.asked);
        const int asked = static_cast<int>(c.asked);
        if (c.shown) {
            // The view starts without the offered qualities, so their count tells when the play
            // has reached it.
            ASSERT_TRUE(
                plat::RunLoop::main().runUntil([&] { return page->mvView()->qualities().size() == c.offered.size(); },
                                               test::scaled(std::chrono::seconds(20))))
                << "asked " << asked;
            EXPECT_EQ(page->mvView()->playingQuality(), *c.shown) << "asked " << asked;
            EXPECT_EQ(page->mvView()->qualities(), c.offered) << "asked " << asked;
            EXPECT_EQ(page->mvView()->outlets().titleButton->titleText(), "Singer - Song");
            EXPECT_EQ(page->mvView()->avLayer()->player(), page->mvPlayerController()->avPlayer());
        }
        // Lets queued work run first, so that an unexpected request in the case that plays nothing
        // would be noted.
        pass(0);
        EXPECT_EQ(downloads->requests(), c.requests) << "asked " << asked;
        // The page must leave the registry here, or the next case would be given this page, with
        // its old player and recorder.
        WindowManager::shared().closeViewController(page);
        advance(0.7);
        ASSERT_FALSE(WindowManager::shared().getViewController(MVViewController::name()));
    }
}

// The player is made with the view, so before that a play can do no more than store the hash it
// resolved.
TEST_F(MVViewControllerTest, APlayAskedBeforeTheViewLoadedPlaysNothing) {
    const auto page = MVViewController::getController();
    ASSERT_TRUE(page);
    offer(*page, {MvQuality::kBase, MvQuality::kHigh});
    page->playHashQuality(MvQuality::kHigh);
    pass(0.1);
    EXPECT_TRUE(downloads->requests().empty());
    EXPECT_EQ(page->playingHash(), hashOf(MvQuality::kHigh)) << "the hash is kept";
    EXPECT_FALSE(page->mvPlayerController());
}

TEST_F(MVViewControllerTest, AVideoAskedOfAPageNotShownBringsThePageFirst) {
    ASSERT_TRUE(shownForm());
    const auto page = MVViewController::getController();
    ASSERT_TRUE(page);
    offer(*page, {MvQuality::kBase});
    // Loads the view at once, so the play that follows has a player although the slide is still
    // under way.
    page->showUnlessShowing();
    EXPECT_TRUE(page->mvPlayerController()) << "the player comes with the view";
    page->playHashQuality(MvQuality::kBase);
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !downloads->requests().empty(); },
                                               test::scaled(std::chrono::seconds(20))));
    EXPECT_EQ(downloads->requests(), std::vector<std::string>{hashOf(MvQuality::kBase)});
    // Outlasts the slide, so that a second slide started by the next call would show as animating
    // again.
    advance(0.7);
    EXPECT_TRUE(page->isViewShowing());
    EXPECT_FALSE(page->mvView()->animating());
    page->showUnlessShowing();
    EXPECT_FALSE(page->mvView()->animating()) << "a page that shows does not slide in again";
}

// Changing quality notes the position, requests the other hash and seeks the new item there.
// Asking for the quality already playing must do none of this.
TEST_F(MVViewControllerTest, AnotherQualityGoesOnFromThePositionReached) {
    const auto page = loadedPage({MvQuality::kBase, MvQuality::kHigh});
    playing(*page, MvQuality::kBase);
    advance(1.0);
    page->changeHashQuality(MvQuality::kBase);
    pass(0);
    EXPECT_EQ(downloads->requests().size(), 1u) << "the quality playing changes nothing";
    EXPECT_FALSE(page->mvView()->qualitySwitch().isSwitchQuality());

    page->changeHashQuality(MvQuality::kHigh);
    // The switch is marked and the position stored within the call itself, before the new address
    // arrives. Positions are in milliseconds, so one second played reads about 1,000.
    EXPECT_TRUE(page->mvView()->qualitySwitch().isSwitchQuality());
    EXPECT_NEAR(page->mvView()->qualitySwitch().getPosition(), 1000, 100);
    // The flag drops once the new item has taken over; before that the player's position could
    // still belong to either item.
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !page->mvView()->qualitySwitch().isSwitchQuality(); },
                                               test::scaled(std::chrono::seconds(20))));
    EXPECT_EQ(downloads->requests(), (std::vector<std::string>{hashOf(MvQuality::kBase), hashOf(MvQuality::kHigh)}));
    EXPECT_EQ(page->playingQuality(), MvQuality::kHigh);
    advance(0.2);
    // Whether the new item resumes at once after the seek is the player's
    // affair; it goes on from the position reached, not from the start.
    EXPECT_GE(page->mvPlayerController()->getPosition(), 950);
    // The 1,000 reached plus at most 200 from the last advance leaves 100 to spare, while a
    // restart would stay far below the lower bound.
    EXPECT_LE(page->mvPlayerController()->getPosition(), 1300);
}

TEST_F(MVViewControllerTest, PlayOrPauseTogglesAndAfterTheEndStartsAgain) {
    const auto page = loadedPage({MvQuality::kSuper});
    playing(*page, MvQuality::kSuper);
    page->playOrPause();
    EXPECT_FALSE(page->mvPlayerController()->isPlaying());
    page->playPauseClick();
    EXPECT_TRUE(page->mvPlayerController()->isPlaying());

    // The clip lasts about 3 s, so this passes its end. From there the toggle no longer resumes
    // but requests the same hash once more.
    advance(3.5);
    ASSERT_TRUE(page->mvView()->isPlayEnd());
    page->playOrPause();
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return !page->mvView()->isPlayEnd(); },
                                               test::scaled(std::chrono::seconds(20))));
    EXPECT_EQ(downloads->requests(), (std::vector<std::string>{hashOf(MvQuality::kSuper), hashOf(MvQuality::kSuper)}))
        << "the same hash again";
    EXPECT_EQ(page->playingQuality(), MvQuality::kSuper);
}

// Drives the song's status through the hub that the page listens to: 3 leaves the video alone, 5
// pauses it, and the later 0 does not start it again.
TEST_F(MVViewControllerTest, ASongThatStartsPausesTheVideoForGood) {
    const auto page = loadedPage({MvQuality::kBase});
    playing(*page, MvQuality::kBase);
    auto& hub = AppNotifyCenter::shared();
    hub.updateValue(Value{{"status", 3}}, "playStatus", HubValueKind::PlayAttribute, true);
    EXPECT_TRUE(page->mvPlayerController()->isPlaying()) << "only a song that plays pauses the video";
    hub.updateValue(Value{{"status", 5}}, "playStatus", HubValueKind::PlayAttribute, true);
    EXPECT_FALSE(page->mvPlayerController()->isPlaying());
    hub.updateValue(Value{{"status", 0}}, "playStatus", HubValueKind::PlayAttribute, true);
    advance(0.2);
    EXPECT_FALSE(page->mvPlayerController()->isPlaying()) << "the video does not resume by itself";
}

TEST_F(MVViewControllerTest, ThePlayHotKeyTogglesTheRegisteredVideo) {
    PlayerShell::install(std::make_shared<RegistryPlayerShell>());
    // The result tells whether a video page took the key; without a registered page it is false.
    EXPECT_FALSE(PlayerShell::installed()->playOrPauseMV()) << "no page registered";
    const auto page = loadedPage({MvQuality::kBase});
    playing(*page, MvQuality::kBase);
    EXPECT_TRUE(PlayerShell::installed()->playOrPauseMV());
    EXPECT_FALSE(page->mvPlayerController()->isPlaying());
    EXPECT_TRUE(PlayerShell::installed()->playOrPauseMV());
    EXPECT_TRUE(page->mvPlayerController()->isPlaying());
}

// The same click is tried in two states. The player is paused before each, so that playing
// afterwards can only come from the click.
TEST_F(MVViewControllerTest, ThePausedControlPlaysUnlessTheVideoLoads) {
    const auto page = loadedPage({MvQuality::kBase});
    page->playHashQuality(MvQuality::kBase);
    // Catches the loading phase, which is over once the video has started, so the click has to
    // follow without waiting.
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return page->mvView()->isBuffering(); },
                                               test::scaled(std::chrono::seconds(20))));
    page->mvPlayerController()->pause();
    page->pausingClick();
    EXPECT_FALSE(page->mvPlayerController()->isPlaying()) << "a click during loading does nothing";
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return page->mvView()->isStarted(); },
                                               test::scaled(std::chrono::seconds(20))));
    pass(0);
    page->mvPlayerController()->pause();
    page->pausingClick();
    EXPECT_TRUE(page->mvPlayerController()->isPlaying());
}

// The page slides inside a temporary container placed over the main view and moves into the main
// view when the slide is over. It starts one height below its place: in a form 600 high its origin
// goes from -600 to 0.
TEST_F(MVViewControllerTest, ShowingSlidesThePageUpThroughAContainerAboveThePage) {
    ASSERT_TRUE(shownForm());
    const auto mainView = form->mainView();
    const auto root = mainView->superview();
    const Rect full{{0, 0}, mainView->bounds().size};
    const auto page = MVViewController::getController();
    int finished = 0;
    page->showWithHandler([&] { ++finished; });
    const auto view = page->view();
    const auto container = view->superview();
    ASSERT_TRUE(container);
    EXPECT_NE(container, mainView);
    EXPECT_EQ(container->superview(), root);
    // The last subview is drawn on top, so this is what puts the slide above the web page.
    EXPECT_EQ(root->subviews().back(), container) << "the container slides above the page";
    EXPECT_EQ(container->frame(), full);
    EXPECT_EQ(view->frame(), (Rect{0, -full.height(), full.width(), full.height()}));
    EXPECT_TRUE(page->mvView()->animating());
    EXPECT_EQ(form->contentWindow()->showStandButtonsType(), MVViewController::kShowingButtons);

    // Checkpoints of the slide: at 0.25 s it is between its ends, at 0.55 s the handler has run,
    // and at 0.7 s the container has gone.
    advance(0.25);
    EXPECT_GT(view->frame().minY(), -full.height());
    EXPECT_LT(view->frame().minY(), 0);
    EXPECT_EQ(finished, 0);
    advance(0.3);
    EXPECT_EQ(view->frame(), full);
    // Counted rather than flagged, so that a handler run twice would fail.
    EXPECT_EQ(finished, 1) << "the registry's block runs when the slide ends";
    advance(0.15);
    EXPECT_FALSE(container->superview()) << "the container leaves 0.1 s later";
    EXPECT_EQ(view->superview(), mainView);
    EXPECT_EQ(view->frame(), full);
    EXPECT_FALSE(page->mvView()->animating());
    EXPECT_TRUE(page->isViewShowing());

    // While sliding, the frame belongs to the animation; at rest the page must take the frame it
    // is given.
    page->mvView()->resizeFrame({0, 0, 500, 400});
    EXPECT_EQ(view->frame(), (Rect{0, 0, 500, 400})) << "the main form lays the page out once it rests";
}

// Stopping the player and marking the page as left happen within the call; the slide and the
// removal from the registry follow later. Not const, because the test must drop its own reference
// to see the page released.
TEST_F(MVViewControllerTest, HidingSlidesThePageDownAndTheRegistryForgetsIt) {
    auto page = shownPage();
    ASSERT_TRUE(page);
    playing(*page, MvQuality::kBase);
    const auto mainView = form->mainView();
    const auto view = page->view();
    int finished = 0;
    page->hideWithHandler([&] { ++finished; });
    EXPECT_TRUE(page->exited());
    EXPECT_FALSE(page->mvPlayerController()->isPlaying()) << "the player stops at once";
    const auto container = view->superview();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->superview(), mainView->superview());
    const Rect rest = view->frame();

    // Checkpoints counted from the hide: unmoved at 0.1 s, on its way at 0.4 s, one full height
    // down and detached at 0.7 s.
    advance(0.1);
    EXPECT_EQ(view->frame(), rest) << "the slide starts 0.1 s later";
    advance(0.3);
    EXPECT_LT(view->frame().minY(), 0);
    advance(0.3);
    EXPECT_EQ(view->frame(), (Rect{0, -rest.height(), rest.width(), rest.height()}));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(view->superview());
    EXPECT_FALSE(container->superview());
    EXPECT_EQ(form->contentWindow()->showStandButtonsType(), MVViewController::kHiddenButtons);
    EXPECT_FALSE(WindowManager::shared().getViewController(MVViewController::name())) << "the registry forgets it";

    // Weak references, so that watching the release does not prevent it.
    const std::weak_ptr<MVViewController> gone = page;
    const std::weak_ptr<MvPlayerController> player = page->mvPlayerController();
    page = nullptr;
    // The registry holds removed objects for this long, so the page can expire only after it.
    pass(WindowManager::kRemovedObjectsLifetime + 0.1);
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return gone.expired(); }, test::scaled(std::chrono::seconds(10))))
        << "released 5 s later";
    EXPECT_TRUE(player.expired());
    // The next look-up makes a new page, which must not carry over the mark of having been left.
    const auto next = MVViewController::getController();
    EXPECT_NE(next.get(), nullptr);
    EXPECT_FALSE(next->exited());
}

TEST_F(MVViewControllerTest, AHideDuringTheShowsLastStepLeavesTheViewOut) {
    ASSERT_TRUE(shownForm());
    const auto page = MVViewController::getController();
    page->showWithHandler(nullptr);
    // At 0.55 s the slide has ended but the container has not yet left, so the step that moves the
    // view into the main view is still pending. A hide begun here must win: the view may not be
    // put back after it.
    advance(0.55);
    page->hideWithHandler(nullptr);
    advance(0.8);
    EXPECT_FALSE(page->view()->superview());
    EXPECT_FALSE(page->view()->isDescendantOf(*form->mainView()));
    EXPECT_FALSE(WindowManager::shared().getViewController(MVViewController::name()));
}

TEST_F(MVViewControllerTest, BackInFullScreenHidesOnceFullScreenHasEnded) {
    // The program's own presentation of full screen, which asks the page to exit.
    MaxShowController::setMaker(nullptr);
    const auto page = shownPage();
    ASSERT_TRUE(page);
    const auto window = form->contentWindow();
    window->toggleFullScreen();
    // Lets the change to full screen take effect before it is checked.
    pass(0);
    ASSERT_TRUE(form->isFullScreen());
    playing(*page, MvQuality::kBase);

    // Leaving full screen hides the page only if back was chosen before; without that it stays in
    // place.
    page->exitFullMode();
    EXPECT_TRUE(page->isViewShowing()) << "a page not left stays";
    // In full screen, back marks the page as left and stops the video at once. The hide waits for
    // full screen to end, which the next pass allows.
    page->titleClick();
    EXPECT_TRUE(page->exited());
    EXPECT_FALSE(page->mvPlayerController()->isPlaying());
    pass(0);
    EXPECT_FALSE(window->isFullScreen());
    advance(0.8);
    EXPECT_FALSE(page->view()->superview());
    EXPECT_FALSE(WindowManager::shared().getViewController(MVViewController::name()));
}

TEST_F(MVViewControllerTest, BackOutsideFullScreenHides) {
    const auto page = shownPage();
    ASSERT_TRUE(page);
    page->titleClick();
    advance(0.8);
    EXPECT_FALSE(page->view()->superview());
    EXPECT_FALSE(WindowManager::shared().getViewController(MVViewController::name()));
}

// The main page is told "hide" when a video loads, "mv-end" at its end and "hide" again when the
// screen mode changes. The expected lists grow because the notices accumulate.
TEST_F(MVViewControllerTest, ThePageHearsOfALoadTheEndAndTheScreenMode) {
    const auto page = shownPage();
    ASSERT_TRUE(page);
    playing(*page, MvQuality::kBase);
    EXPECT_EQ(notices(), std::vector<std::string>{"hide"});
    advance(3.5);
    EXPECT_EQ(notices(), (std::vector<std::string>{"hide", "mv-end"}));
    page->screenModeClick();
    pass(0);
    EXPECT_TRUE(form->isFullScreen());
    EXPECT_EQ(notices(), (std::vector<std::string>{"hide", "mv-end", "hide"}));
}

}  // namespace

namespace {

// The controls are used in an order where each relies on the state left by the one before: pause,
// play through the large control, replay, full screen, back. Asserting `sendAction` shows that the
// control is wired at all.
TEST_F(MVViewControllerTest, TheViewsControlsSendThePagesActions) {
    const auto page = shownPage();
    ASSERT_TRUE(page);
    playing(*page, MvQuality::kBase);
    const auto& controls = page->mvView()->outlets();
    ASSERT_TRUE(controls.playPauseButton->sendAction());
    EXPECT_FALSE(page->mvPlayerController()->isPlaying()) << "play/pause";
    ASSERT_TRUE(controls.playingPauseButton->sendAction());
    EXPECT_TRUE(page->mvPlayerController()->isPlaying()) << "the large paused control plays";
    ASSERT_TRUE(controls.replayButton->sendAction());
    // The address is asked for on a global queue.
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return downloads->requests().size() == 2; },
                                               test::scaled(std::chrono::seconds(20))));
    EXPECT_EQ(downloads->requests(), (std::vector<std::string>{hashOf(MvQuality::kBase), hashOf(MvQuality::kBase)}))
        << "replay starts again";
    ASSERT_TRUE(controls.fullButton->sendAction());
    pass(0);
    EXPECT_TRUE(form->isFullScreen()) << "the screen mode";
    ASSERT_TRUE(controls.titleButton->sendAction());
    EXPECT_TRUE(page->exited()) << "back";
}

}  // namespace

namespace {

TEST_F(MVViewControllerTest, TheViewsClicksActOnlyOnTheRegisteredPage) {
    MVViewShell::installed()->playOrPauseRegisteredPage();
    MVViewShell::installed()->changeQualityOfRegisteredPage(MvQuality::kHigh);
    // Looks in the registry directly, because `getController` would make the page whose absence is
    // being checked.
    EXPECT_FALSE(WindowManager::shared().getViewController(MVViewController::name()))
        << "no page is made for a click that comes after it went";

    const auto page = loadedPage({MvQuality::kBase, MvQuality::kHigh});
    playing(*page, MvQuality::kBase);
    MVViewShell::installed()->playOrPauseRegisteredPage();
    EXPECT_FALSE(page->mvPlayerController()->isPlaying());
    MVViewShell::installed()->playOrPauseRegisteredPage();
    EXPECT_TRUE(page->mvPlayerController()->isPlaying());
}

TEST_F(MVViewControllerTest, TheUsersSliderChangeSeeksAndShowsThatTime) {
    const auto page = loadedPage({MvQuality::kBase});
    playing(*page, MvQuality::kBase);
    auto& slider = *page->mvView()->outlets().progressSlide;
    // Slider values are milliseconds: 2,100 is shown as 00:02. Setting the value does not stand
    // for a user's change, so the test calls the change action itself, as a drag would.
    slider.setCurrent(2'100);
    ASSERT_TRUE(slider.changeAction());
    slider.changeAction()(slider);
    EXPECT_EQ(page->mvView()->labelTextLayer()->string().string(), "00:02 / 00:03");
    advance(0.2);
    // Whether it resumes at once after the seek is the player's affair.
    EXPECT_GE(page->mvPlayerController()->getPosition(), 2'050);
    // From 2,100 the 0.2 s may add up to 200, and 100 more is allowed. If the video stays paused
    // after the seek, the lower bound still holds.
    EXPECT_LE(page->mvPlayerController()->getPosition(), 2'400);
}

TEST_F(MVViewControllerTest, AQualityPickedInThePopoverPlaysItsHash) {
    const auto page = shownPage();
    ASSERT_TRUE(page);
    playing(*page, MvQuality::kBase);
    const auto& view = *page->mvView();
    ASSERT_TRUE(view.outlets().qualityButton->sendAction());
    const auto popover = view.qualityPopover();
    ASSERT_TRUE(popover && popover->isShown());
    // The cast also checks that the popover holds the quality picker and not some other
    // controller.
    const auto picker = std::dynamic_pointer_cast<MvQualityController>(popover->contentViewController());
    ASSERT_TRUE(picker);
    const auto high = picker->buttonOf(MvQuality::kHigh);
    EXPECT_EQ(high->titleText(), "高清");
    ASSERT_TRUE(high->sendAction());
    EXPECT_FALSE(popover->isShown()) << "the switch closes it";
    // The request is made on a queue, so it may come after the popover has closed.
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return downloads->requests().size() == 2; },
                                               test::scaled(std::chrono::seconds(20))));
    EXPECT_EQ(downloads->requests(), (std::vector<std::string>{hashOf(MvQuality::kBase), hashOf(MvQuality::kHigh)}));
}

TEST_F(MVViewControllerTest, TheVolumeSliderSetsTheVolumeSongsAndTheVideoShare) {
    // The settings are written to a file in this folder, so the folder is declared first and
    // outlives their use, and the user's own settings stay untouched.
    const test::TempDir home;
    const auto settings = home.path() / "config.plist";
    AppNotifyCenter::shared().readConfigFile(settings, DefaultConfig::defaultConfig(settings));
    const auto page = shownPage();
    ASSERT_TRUE(page);
    playing(*page, MvQuality::kBase);
    auto& view = *page->mvView();
    view.volumeClicked();
    ASSERT_TRUE(view.volumePopover() && view.volumePopover()->isShown());
    const auto picker = std::dynamic_pointer_cast<MvVolumeController>(view.volumePopover()->contentViewController());
    ASSERT_TRUE(picker);
    const auto slider = picker->volumeSlider();
    struct Case {
        double step;
        float volume;
        std::size_t icon;
    };
    // 0.3 read back in single precision lies above the double 0.3: loud.
    for (const Case& c : {Case{73, 0.73f, 2}, Case{25, 0.25f, 1}, Case{30, 0.3f, 2}, Case{0, 0, 0}}) {
        slider->setDoubleValue(c.step);
        ASSERT_TRUE(slider->sendAction());
        pass(0);
        EXPECT_FLOAT_EQ(ZQAudioPlayer::shared()->volume().get(), c.volume) << c.step;
        // The stored setting is compared too, since songs, the video and the settings must all
        // agree after one move of the slider.
        EXPECT_FLOAT_EQ(static_cast<float>(AppNotifyCenter::shared().dataForSection("Base", "PlayVolume").toDouble()),
                        c.volume)
            << c.step;
        EXPECT_FLOAT_EQ(page->mvPlayerController()->avPlayer()->volume(), c.volume) << c.step;
        EXPECT_EQ(view.outlets().volumeButton->statusIndex(), c.icon) << c.step;
    }

    page->hideWithHandler(nullptr);
    EXPECT_FALSE(view.volumePopover()) << "the page's hide closes it";
    // The audio player is shared by the whole process, so its volume is restored for later tests,
    // and the change is worked through before the settings are stopped.
    ZQAudioPlayer::shared()->setVolume(1.0f);
    pass(0);
    // Must come before the temporary folder is deleted at the end of the test.
    AppNotifyCenter::shared().stop();
}

TEST_F(MVViewControllerTest, ThePagesRecommendationPanelReachesTheView) {
    const auto page = shownPage();
    ASSERT_TRUE(page);
    const auto& view = *page->mvView();
    const auto host = form->window();
    ASSERT_TRUE(host);
    // The pointer is placed before the panel appears, at a point inside the rectangle, which spans
    // 10 to 210 across and 10 to 110 in the other direction.
    plat::setPointerLocation(host->convertPointToScreen({50, 50}));
    form->setRectForView("transparent.mv-recommend", Rect{10, 10, 200, 100});
    advance(0.3);
    EXPECT_TRUE(view.recommendWatchRunning()) << "the pointer is over the panel";
    EXPECT_TRUE(view.outlets().recommendButton->isHidden());
    // Earlier steps may have sent notices already, so the check is on the one that is added.
    const auto before = notices().size();
    plat::setPointerLocation(host->convertPointToScreen({400, 400}));
    advance(0.1);
    EXPECT_FALSE(view.recommendWatchRunning()) << "the pointer left the panel";
    EXPECT_EQ(notices().size(), before + 1);
    EXPECT_EQ(notices().back(), "hide");

    // The pointer is still outside the panel, so the next look at it would end the watch. No time
    // passes before the clear, which leaves the cleared rectangle as the cause of the stop.
    form->setRectForView("transparent.mv-recommend", Rect{10, 10, 200, 100});
    EXPECT_TRUE(view.recommendWatchRunning());
    form->clearAllViewRect();
    EXPECT_FALSE(view.recommendWatchRunning()) << "a cleared rectangle: the panel went";
}

/// The columns of a button's drawing that its title inks: where the
/// drawing with the title differs from the drawing without.
std::vector<int> titleColumns(PolymButton& button, const std::string& title) {
    // The button keeps the new title afterwards. At scale 1 a pixel column equals a point, so
    // callers can compare columns with view widths.
    button.setTitleText("");
    const plat::Image bare = plat::renderView(button, 1);
    button.setTitleText(title);
    const plat::Image titled = plat::renderView(button, 1);
    std::vector<int> columns;
    for (int x = 0; x < titled.pixelWidth(); ++x) {
        for (int y = 0; y < titled.pixelHeight(); ++y) {
            // Compares one pixel of four bytes; rows are found by each image's own stride, which
            // may exceed the visible width.
            if (std::memcmp(bare.data() + y * bare.stride() + x * 4, titled.data() + y * titled.stride() + x * 4, 4)) {
                columns.push_back(x);
                // One differing row is enough for a column. Columns are visited from left to
                // right, so the first and last entries are the edges of the title.
                break;
            }
        }
    }
    return columns;
}

TEST_F(MVViewControllerTest, TheTitleStandsBesideTheBackChevronAndTheQualityInsideItsFrame) {
    const auto page = loadedPage({MvQuality::kBase, MvQuality::kHigh});
    ASSERT_TRUE(page);
    const auto& controls = page->mvView()->outlets();
    const auto chevron = controls.titleButton->image();
    ASSERT_TRUE(chevron);
    const auto title = titleColumns(*controls.titleButton, "Singer - Song");
    ASSERT_FALSE(title.empty());
    EXPECT_GE(title.front(), chevron->size().width) << "the title's first letter under the chevron";
    // Goes through all the quality titles, as the widest one decides whether the frame is large
    // enough.
    for (const auto& quality : MVView::qualityTitles()) {
        const auto inked = titleColumns(*controls.qualityButton, quality);
        ASSERT_FALSE(inked.empty()) << quality;
        // Clear of the frame's lines on both sides.
        EXPECT_GE(inked.front(), 3) << quality;
        // Columns count from 0, so this leaves three free on the right, as on the left: in a
        // button 60 wide the last inked column may be 56, with 57 to 59 clear.
        EXPECT_LE(inked.back(), controls.qualityButton->frame().width() - 4) << quality;
    }
}

}  // namespace
