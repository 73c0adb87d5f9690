/*
 * Tests the short control bar shown at the bottom of the now-playing page, from its placement to
 * its commands and its shade. Bars are opened by class name and stay registered until hidden, so a
 * test that needs a new one must hide the old one first. State goes in through the shared hub, and
 * commands come out in the shell's list of calls. The last test stands apart and loads the
 * floating strip from its interface.
 */
#include "PortraitPageFixture.h"

#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/StatusButton.h"
#include "platform/layer/Layer.h"
#include "platform/view/InterfaceBuilder.h"
#include "support/OpenedByName.h"
#include "views/full/FloatMainViewController.h"
#include "views/full/FullView.h"
#include "views/full/FullViewController.h"
#include "views/portrait/lyric/TransparentView.h"

#include <gtest/gtest.h>

namespace {

using plat::Color;
using plat::Rect;

// Adds the bar's registration to the page fixture, and ways to feed the hub and to reach the bar.
class FullViewTest : public test::PortraitPageTest {
protected:
    void SetUp() override {
        PortraitPageTest::SetUp();
        FullViewController::registerClasses(WindowManager::shared());
    }
    void TearDown() override {
        // The hub is shared, so the two play attributes that tests here leave changed are put back
        // before the base fixture is taken down.
        hub().updateValue(false, "guessStatus", HubValueKind::PlayAttribute, false);
        hub().updateValue(0, "preState", HubValueKind::PlayAttribute, false);
        PortraitPageTest::TearDown();
    }
    // The tests read the controls straight after this call, so a change has to reach the bar
    // before it returns.
    static void playAttribute(plat::Value value, const std::string& key) {
        hub().updateValue(std::move(value), key, HubValueKind::PlayAttribute, true);
    }
    static void setting(plat::Value value, const std::string& section) {
        hub().updateValue(std::move(value), section, HubValueKind::Settings, true);
    }
    /// The bar as the page makes it, by its class name.
    static std::shared_ptr<FullViewController> openedBar() {
        return test::openedByName<FullViewController>(PortraitViewController::kShortBarClass);
    }
    // Only looks the bar up and never makes one, unlike openedBar, so null here proves that a
    // close dropped it.
    static std::shared_ptr<FullViewController> registeredBar() {
        return std::dynamic_pointer_cast<FullViewController>(
            WindowManager::shared().getViewController(FullViewController::kName));
    }
};

TEST_F(FullViewTest, ShowsCentredOnThePagesBottomEdgeAtTheSizeItWasMade) {
    struct Case {
        double pageWidth;
        double barWidth;
        double x;
    };
    // The expected x is half the difference of the widths: (1200 - 400) / 2 = 400 and (1000 - 360)
    // / 2 = 320. For a page narrower than the bar, (300 - 360) / 2 = -30, so the bar hangs over
    // both sides and is not clamped to 0.
    for (const Case c : {Case{1200, 400, 400}, Case{1000, 360, 320}, Case{300, 360, -30}}) {
        const auto portrait = shownPage();
        portrait->view()->setFrame({0, 0, c.pageWidth, 690});
        const auto bar = openedBar();
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->frameType(), FrameType::View);
        // The bar starts at y 50, so the expected 0 proves that showing moves it, while its width
        // and height must stay.
        bar->view()->setFrame({0, 50, c.barWidth, 56});
        bar->showWithHandler(nullptr);
        EXPECT_EQ(bar->view()->superview(), portrait->view()) << "in the page's main view";
        EXPECT_EQ(bar->view()->frame(), (Rect{c.x, 0, c.barWidth, 56})) << c.pageWidth;
        EXPECT_EQ(portrait->view()->subviews().back(), bar->view()) << "above the page's content";
        // Hiding unregisters the bar, so the next case gets a new one and not this one at its old
        // size.
        bar->hideWithHandler(nullptr);
    }
}

TEST_F(FullViewTest, EachCloseDropsTheBarSoTheNextShowMakesANewOne) {
    shownPage();
    const auto first = openedBar();
    EXPECT_EQ(openedBar(), first) << "kept while registered";
    first->showWithHandler(nullptr);
    first->hideWithHandler(nullptr);
    EXPECT_FALSE(first->view()->superview());
    EXPECT_FALSE(registeredBar());
    const auto second = openedBar();
    // The first bar is still held here, so the second cannot sit at the same address and pass for
    // it by chance.
    EXPECT_NE(second, first);
    second->showWithHandler(nullptr);
    EXPECT_TRUE(second->isViewShowing());
}

TEST_F(FullViewTest, ButtonsSendThePlayCommandsToThePage) {
    const auto bar = openedBar();
    const auto& full = *bar->fullView();
    struct Case {
        std::shared_ptr<PolymButton> button;
        std::uint64_t playStatus;
        const char* command;
    };
    // The first button appears three times because its command depends on the play status: playing
    // gives "pause", while paused and stopped both give "play".
    const Case cases[]{
        {full.PlayPauseButton.lock(), PlayingInfo::kStatusPlaying, "pause"},
        {full.PlayPauseButton.lock(), PlayingInfo::kStatusPaused, "play"},
        {full.PlayPauseButton.lock(), PlayingInfo::kStatusStopped, "play"},
        {full.preButton.lock(), PlayingInfo::kStatusPlaying, "playPre"},
        {full.nextButton.lock(), PlayingInfo::kStatusPlaying, "playNext"},
        {full.likeButton.lock(), PlayingInfo::kStatusPlaying, "like"},
        {full.modeButton.lock(), PlayingInfo::kStatusPlaying, "playMode 1"},
        {full.deleteButton.lock(), PlayingInfo::kStatusPlaying, "deleted"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.button) << c.command;
        setPlayStatus(c.playStatus);
        // Cleared after the status is set, so that the list holds only what the click sends.
        shell->calls.clear();
        // Like and previous follow the song's state, which the next test reads.
        c.button->setEnabled(true);
        c.button->performClick();
        // The whole list is compared, so a second command sent by the same click would fail too.
        EXPECT_EQ(shell->calls, (std::vector<std::string>{c.command})) << c.command;
    }
}

TEST_F(FullViewTest, TheControlsFollowThePlayState) {
    const auto bar = openedBar();
    const auto& full = *bar->fullView();
    const auto pre = full.preButton.lock();
    const auto remove = full.deleteButton.lock();
    const auto play = full.PlayPauseButton.lock();
    const auto mode = full.modeButton.lock();
    EXPECT_EQ(mode->statusCount(), 3u) << "one picture per play mode";

    // Delete and previous trade places with guess mode; both directions are checked, since a bar
    // that only reacted to true would stay stuck.
    playAttribute(true, "guessStatus");
    EXPECT_FALSE(remove->isHidden()) << "guess mode shows delete";
    EXPECT_TRUE(pre->isHidden()) << "and hides previous";
    playAttribute(false, "guessStatus");
    EXPECT_TRUE(remove->isHidden());
    EXPECT_FALSE(pre->isHidden());

    // A preState of -1 disables the previous button and 0 enables it again; guess mode is off by
    // now, so the button is also visible.
    playAttribute(-1, "preState");
    EXPECT_FALSE(pre->isEnabled());
    playAttribute(0, "preState");
    EXPECT_TRUE(pre->isEnabled());

    // The status arrives inside a dictionary, unlike the plain values above: 5 selects the button
    // and 7 clears the selection.
    playAttribute(plat::Value{{"status", 5}}, "playStatus");
    EXPECT_EQ(play->state(), plat::Button::kStateOn) << "selected while playing";
    playAttribute(plat::Value{{"status", 7}}, "playStatus");
    EXPECT_EQ(play->state(), plat::Button::kStateOff);

    setting(plat::Value{{"PlayMode", 2}}, "Base");
    EXPECT_EQ(mode->statusIndex(), 2u);
    // Going from 2 back to 0 shows that the index is taken from the setting, not merely stepped
    // forward.
    setting(plat::Value{{"PlayMode", 0}}, "Base");
    EXPECT_EQ(mode->statusIndex(), 0u);
}

TEST_F(FullViewTest, TheShortBlurLiesBehindTheBarAndReachesThePagesEdge) {
    const auto portrait = shownPage();
    const auto view = portrait->portraitView();
    const auto overlay = view->imageView.lock();
    const auto layer = overlay->layer();
    struct Case {
        double overlayY;
        Rect rect;
    };
    // The shade's height is the bar's 56 plus the size of the overlay's y offset, whatever its
    // sign, with the fraction cut: 56 + 30.7 gives 86 and 56 + 12.9 gives 68. Its x centres the
    // 360 wide bar on 1000, which is 320.
    for (const Case c : {Case{0, {320, 0, 360, 56}}, Case{-30.7, {320, 0, 360, 86}}, Case{12.9, {320, 0, 360, 68}}}) {
        overlay->setFrame({0, c.overlayY, 1000, 690});
        const auto before = layer->sublayers();
        portrait->showShortController(true);
        const auto after = layer->sublayers();
        // The shade's layers must come last in the list, which puts them above the sublayers that
        // were there before.
        ASSERT_EQ(after.size(), before.size() + 3);
        EXPECT_EQ(std::vector(after.end() - 3, after.end()),
                  (std::vector{view->fullBackGroundLayer(), view->fullBlurLayer(), view->fullBlurGrayLayer()}))
            << "added in this order";
        EXPECT_EQ(view->fullBackGroundLayer()->frame(), c.rect) << c.overlayY;
        EXPECT_EQ(view->fullBackGroundLayer()->bounds().size, c.rect.size);
        EXPECT_EQ(view->fullBackGroundLayer()->backgroundColor(), Color(0, 0, 0, 0.2));
        EXPECT_EQ(view->fullBackGroundLayer()->cornerRadius(), 5);
        EXPECT_EQ(view->fullBlurLayer()->frame(), c.rect);
        EXPECT_TRUE(view->fullBlurLayer()->masksToBounds());
        EXPECT_EQ(view->fullBlurGrayLayer()->frame(), c.rect);
        EXPECT_EQ(view->fullBlurGrayLayer()->backgroundColor(), Color(0, 0, 0, 0.3));
        EXPECT_EQ(view->fullBlurGrayLayer()->cornerRadius(), 5);
        // The bar was not opened by the test: turning the short controller on must register and
        // show it as well.
        EXPECT_TRUE(registeredBar() && registeredBar()->isViewShowing());

        // The page may reach its size after the bar showed: the shade follows.
        overlay->setFrame({0, c.overlayY, 1280, 800});
        const Rect wider{460, 0, 360, c.rect.height()};
        EXPECT_EQ(view->fullBackGroundLayer()->frame(), wider) << c.overlayY;
        EXPECT_EQ(view->fullBlurLayer()->frame(), wider);
        EXPECT_EQ(view->fullBlurGrayLayer()->frame(), wider);

        portrait->showShortController(false);
        // Comparing with the list taken before showing also proves that the older layers kept
        // their order.
        EXPECT_EQ(layer->sublayers(), before) << "off removes the three";
        EXPECT_FALSE(registeredBar());
    }
}

TEST_F(FullViewTest, TheFloatingStripsInterfaceGivesItsControllerAndLyricButton) {
    // The interface has to be registered under its name before it can be instantiated by that
    // name.
    FloatMainViewController::registerInterface();
    const auto controller =
        plat::instantiateFromInterface<FloatMainViewController>(FloatMainViewController::kInterfaceName);
    ASSERT_TRUE(controller);
    // Called for its effect: the view must be loaded before the button in it can be looked up.
    controller->view();
    const auto button = controller->lyricButton.lock();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isDescendantOf(*controller->view()));
    EXPECT_TRUE(button->normalImage) << "the lyric picture is shipped";
}

}  // namespace
