/*
 * Drives a whole portrait page and checks what reaches its lyric view, labels, buttons and
 * popover. A test first writes the background type, lyric mode and font size to the hub, then
 * makes the page, since the page starts out from what is stored; after that it acts through the
 * controller or by clicking buttons. Results are read from view frames, the hub and the calls
 * recorded by the shell. Tests that loop over settings release the window manager's controllers
 * and adopt the main form again before making the next page. Slides, click guards and idle work
 * are waited out by running the main loop.
 */
#include "PortraitPageFixture.h"

#include "foundation/controls/BadgeView.h"
#include "foundation/controls/FNHUD.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/PolymCheckBox.h"
#include "lyrics/LyricDictionary.h"
#include "lyrics/draw/ShadowLyricStyle.h"
#include "lyrics/float/LyricLayoutSettingView.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/settings/LyricSettingPopover.h"
#include "lyrics/settings/LyricSettingView.h"
#include "lyrics/view/DoubleLayerLayout.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/VerScrollLayerLayout.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/Image.h"
#include "platform/layer/GradientLayer.h"
#include "platform/layer/Layer.h"
#include "platform/view/LayoutConstraint.h"
#include "platform/view/Pointer.h"
#include "platform/view/ViewController.h"
#include "player/playback/PlayingInfo.h"
#include "views/portrait/PortraitTitleLabel.h"
#include "views/portrait/SingerTextField.h"
#include "views/portrait/background/PortraitBackgroundType.h"
#include "views/portrait/lyric/TransparentView.h"

#include <gtest/gtest.h>

#include "support/Wait.h"
#include "windows/WindowManager.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The portrait page's lyric presentation, its geometry per layout, its
// layout menu and its function buttons, on the page the registry makes.

namespace {

using plat::Rect;
using plat::Value;

class PortraitLyricTest : public test::PortraitPageTest {
protected:
    // The message panels and the playing info are shared by the whole process, so what one test
    // leaves there would reach the next. They are cleared before the base fixture is taken down.
    void TearDown() override {
        FNHUD::hide();
        setSong("", {});
        hub().updateValue(Value::null(), "playLyric", HubValueKind::PlayAttribute, false);
        PortraitPageTest::TearDown();
    }

    // Takes a Value rather than a layout type, so that a test can also store a mode that is no
    // layout at all.
    void storeLyricMode(Value mode) {
        hub().updateValue(Value{{"PortraitLyricType", std::move(mode)}}, "PortraitView", HubValueKind::Settings, false);
    }
    void storeFontSize(std::int64_t size) {
        hub().updateValue(Value{{"color", "4cf0ff"}, {"fontSize", size}}, "Lyric", HubValueKind::Settings, false);
    }
    // Replaces the song in the shared playing info while holding its lock. An empty album also
    // empties the hash, so setSong("", {}) stands for no song.
    static void setSong(const std::string& album, plat::Array singers) {
        const auto& info = PlayingInfo::shared();
        const std::lock_guard lock(*info);
        info->albumName = album;
        info->singers = std::move(singers);
        info->remoteHash = album.empty() ? "" : "A1B2";
    }
    // Searches the shown panels' view trees depth first and gives the text of the first text field
    // it meets, or an empty string if there is none. The stack is popped from the back, so the
    // last panel in the list is searched first.
    static std::string hudText() {
        std::vector<std::shared_ptr<plat::View>> open(FNHUD::shownPanels().begin(), FNHUD::shownPanels().end());
        while (!open.empty()) {
            const auto view = open.back();
            open.pop_back();
            if (const auto label = std::dynamic_pointer_cast<plat::TextField>(view)) return label->stringValue();
            for (const auto& sub : view->subviews()) open.push_back(sub);
        }
        return "";
    }
    std::vector<std::string> pageCalls() const { return shell->calls; }
    // A view's constraints are resolved when its superview is laid out, so the frame read without
    // this pass could still be the old one. The view must have a superview; the frame is in its
    // coordinates.
    static Rect laidOut(const std::shared_ptr<plat::View>& view) {
        view->superview()->layoutSubtreeIfNeeded();
        return view->frame();
    }
};

TEST_F(PortraitLyricTest, EachLayoutTypeBuildsItsLayoutStylesAndFontSize) {
    // Background 0 is the singer photos and 1 the album. Modes 0, 1 and 2 are the side, centred
    // and two-line layouts.
    struct Case {
        int background;
        int mode;
        bool twoLines;
        LineAlignment alignment;
        double zoom;
        double fontSize;
        bool mask;
        bool overlayHasLyric;
    };
    // The float 0.2f widened to double is slightly more than 0.2. The zoom is compared exactly
    // below, so the expected value has to take the same way through float.
    const double zoom = static_cast<double>(0.2f);
    const Case cases[] = {
        {0, 0, false, LineAlignment::Right, 0.0, 12, true, true},
        {0, 1, false, LineAlignment::Centre, zoom, 16, true, true},
        {0, 2, true, LineAlignment::Left, 0.0, 21, false, false},
        {1, 0, false, LineAlignment::Left, zoom, 16, true, true},
        {1, 2, false, LineAlignment::Left, zoom, 16, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("background " + std::to_string(c.background) + ", mode " + std::to_string(c.mode));
        // Drops the page of the previous case. The main form is dropped along with it and has to
        // be adopted again before page() can build a page from this case's settings.
        WindowManager::shared().releaseAll();
        WindowManager::shared().adoptViewController("MainForm", mainForm, FrameType::View);
        storeBackgroundType(c.background);
        storeLyricMode(c.mode);
        storeFontSize(16);
        const auto controller = page();
        const auto lyric = controller->portraitView()->lyricView();
        EXPECT_EQ(lyric->fontSize(), c.fontSize);
        EXPECT_EQ(lyric->styleNames(), (std::vector<std::string>{"nodraw", "draw"}));
        EXPECT_EQ(controller->portraitView()->enableGradientLayer(), c.mask);
        // In the two-line layout the overlay gets no lyric view, and the lyric view's own
        // transparentHitTest is switched on instead.
        EXPECT_EQ(controller->transparentView.lock()->lyricView() != nullptr, c.overlayHasLyric);
        EXPECT_EQ(lyric->transparentHitTest(), c.twoLines);
        if (c.twoLines) {
            const auto layout = std::dynamic_pointer_cast<DoubleLayerLayout>(lyric->layout());
            ASSERT_TRUE(layout);
            EXPECT_EQ(layout->type(), DoubleLayerLayout::RowAlignment::SecondRight);
            EXPECT_EQ(layout->verType(), DoubleLayerLayout::RowPlacement::NearBottom);
            EXPECT_EQ(layout->rowSpace(), 23);
            EXPECT_EQ(layout->lineSpace(), 2);
        } else {
            const auto layout = std::dynamic_pointer_cast<VerScrollLayerLayout>(lyric->layout());
            ASSERT_TRUE(layout);
            EXPECT_EQ(layout->lineLayoutType(), c.alignment);
            EXPECT_EQ(layout->zoomPerTime(), c.zoom);
            // The smallest zoom is what one step leaves of full size: about 0.8 with zoom, exactly
            // 1 without.
            EXPECT_EQ(layout->minZoom(), 1 - c.zoom);
            EXPECT_EQ(layout->rowSpace(), 21);
            EXPECT_EQ(layout->lineSpace(), 5);
            EXPECT_EQ(layout->drawType(), 0);
        }
    }
}

TEST_F(PortraitLyricTest, FontSizesOutsideTheMenusRangeAreMended) {
    // The settings size, and what the page lays the centred lyric out at.
    const std::pair<std::int64_t, double> cases[] = {{-3, 16}, {0, 16}, {20, 20}, {5000, 41}};
    storeBackgroundType(0);
    // Centred, because this layout adds nothing to the settings size. The side layout would turn
    // 16 into 12 and the two checks below would need different numbers.
    storeLyricMode(1);
    for (const auto& [stored, used] : cases) {
        SCOPED_TRACE(stored);
        WindowManager::shared().releaseAll();
        WindowManager::shared().adoptViewController("MainForm", mainForm, FrameType::View);
        storeFontSize(stored);
        const auto controller = page();
        EXPECT_EQ(controller->getLyricFontSize(), used);
        EXPECT_EQ(controller->portraitView()->lyricView()->fontSize(), used);
    }
}

TEST_F(PortraitLyricTest, ADamagedLyricModeCountsAsCentredAndTheStoredModeChangesNothing) {
    storeBackgroundType(0);
    // One number outside the three layouts and one value of the wrong kind.
    for (const Value& damaged : {Value(7), Value("side")}) {
        storeLyricMode(damaged);
        EXPECT_EQ(portraitLyricType(hub()), PortraitLyricLayout::kCentred);
    }
    const auto controller = page();
    EXPECT_EQ(controller->lyricLayoutType(), PortraitLyricLayout::kCentred);
    // Making the page may already have reported a mode. The hub still holds the damaged text,
    // which reads as centred, so asking for centred has to count as no change.
    shell->lyricModes.clear();
    controller->setLyricMode(PortraitLyricLayout::kCentred);
    EXPECT_TRUE(shell->lyricModes.empty()) << "the stored mode was laid out again";

    controller->setLyricMode(PortraitLyricLayout::kTwoLines);
    EXPECT_EQ(portraitLyricType(hub()), PortraitLyricLayout::kTwoLines);
    EXPECT_EQ(controller->lyricLayoutType(), PortraitLyricLayout::kTwoLines);
    // Fatal on failure, as the next line indexes the first entry.
    ASSERT_EQ(shell->lyricModes.size(), 1u);
    EXPECT_EQ(shell->lyricModes[0]["subType"].toInt(), 2);
}

TEST_F(PortraitLyricTest, OffsetsMoveTheLyricAndSayBy) {
    const auto controller = page();
    controller->setOffset(500);  // without a lyric: only logged
    EXPECT_TRUE(FNHUD::shownPanels().empty());

    const auto lyric = giveLyric(false, false);
    // Each step adds to the offset the one before left, so the order matters: 500, then 500 + 1500
    // = 2000, then 2000 - 500 = 1500. The message gives the size of the step in seconds and not
    // the total, hence 1.5 at an offset of 2000. A step of 0 adds nothing but sets the offset back
    // to 0.
    const std::tuple<int, std::int64_t, std::string> steps[] = {
        {500, 500, "已提前0.5"}, {1500, 2000, "已提前1.5"}, {-500, 1500, "已延后0.5"}, {0, 0, "已重置"}};
    for (const auto& [delta, offset, message] : steps) {
        controller->setOffset(delta);
        EXPECT_EQ(lyric->offset(), offset) << delta;
        EXPECT_EQ(hudText(), message) << delta;
    }
}

TEST_F(PortraitLyricTest, TheSwitchesShowForTheLinesTheLyricHasAndLightThemselves) {
    const auto controller = page();
    const auto translate = controller->buttonOfTranslate.lock();
    const auto pronounce = controller->buttonOfPronunciation.lock();
    // Without a lyric there are no further lines to switch on, so both start hidden.
    EXPECT_TRUE(translate->isHidden());
    EXPECT_TRUE(pronounce->isHidden());

    giveLyric(true, false);
    controller->_resetLyricButton();
    EXPECT_FALSE(translate->isHidden());
    EXPECT_TRUE(pronounce->isHidden());
    EXPECT_EQ(controller->constraintOfTranslateBtnHorizontalSpace(), 9);
    giveLyric(true, true);
    controller->_resetLyricButton();
    EXPECT_FALSE(pronounce->isHidden());
    // The translate switch moves 30 further along, from 9 to 39, to make room for the
    // pronunciation switch now shown beside it.
    EXPECT_EQ(controller->constraintOfTranslateBtnHorizontalSpace(), 39);
    EXPECT_GT(translate->frame().minX(), pronounce->frame().maxX()) << "the two switches overlap";

    // Sets a known starting mode, since a click's result depends on the mode before it.
    controller->lyricType().set(LyricDisplayMode::kLyricOnly);
    translate->performClick();
    EXPECT_EQ(controller->lyricType().get(), LyricDisplayMode::kWithTranslation);
    EXPECT_EQ(translate->state(), plat::Button::kStateOn);
    // Goes straight from one extra line to the other, without passing through the plain lyric.
    // Clicking the same switch once more then turns its line off.
    pronounce->performClick();
    EXPECT_EQ(controller->lyricType().get(), LyricDisplayMode::kWithPronunciation);
    pronounce->performClick();
    EXPECT_EQ(controller->lyricType().get(), LyricDisplayMode::kLyricOnly);
}

TEST_F(PortraitLyricTest, AlbumModePlacesTheLyricColumnAndTheCoverFromTheMainWindow) {
    struct Case {
        double width, height, column, side, left;
    };
    // Both rows fit the same sums. The column is 0.277 of the width (1280 * 0.277 = 354.56) and
    // the cover's side is the height * 269 / 690. The cover is centred in the space left of the
    // lyric and moved 30 to the right: for 1000 the lyric starts at 832 - 277 = 555, and (555 -
    // 269) / 2 + 30 = 173.
    const Case cases[] = {{1000, 690, 277.0, 269.0, 173.0}, {1280, 800, 354.56, 311.89, 252.78}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        WindowManager::shared().releaseAll();
        // The main form and window get their new size before the page is made, so that the page is
        // measured against this case's window from the start.
        mainForm->view()->setFrame({0, 0, c.width, c.height});
        mainForm->main->setFrame({0, 0, c.width, c.height});
        window->setContentSize({c.width, c.height});
        WindowManager::shared().adoptViewController("MainForm", mainForm, FrameType::View);
        storeBackgroundType(1);
        const auto controller = shownPage();
        const auto lyric = laidOut(controller->portraitView()->lyricView());
        EXPECT_NEAR(lyric.width(), c.column, 0.01);
        EXPECT_NEAR(lyric.maxX(), c.width - 168, 0.01);
        const auto cover = laidOut(controller->albumImage.lock());
        EXPECT_NEAR(cover.width(), c.side, 0.01);
        EXPECT_NEAR(cover.height(), c.side, 0.01);
        EXPECT_NEAR(cover.minX(), c.left, 0.01);
    }
}

TEST_F(PortraitLyricTest, SingerModeLayoutsPlaceTheLyric) {
    storeBackgroundType(0);
    storeLyricMode(1);
    const auto controller = shownPage();
    const auto lyric = controller->portraitView()->lyricView();
    controller->setLyricMode(PortraitLyricLayout::kTwoLines);
    // Long enough for the slide to end. The two-line lyric is centred: 75 + 850 + 75 = 1000.
    advance(1);
    EXPECT_EQ(laidOut(lyric), (Rect{75, 120, 850, 300}));

    controller->setLyricMode(PortraitLyricLayout::kSide);
    advance(0.3);
    // The slide keeps the old width, before the constraints take over.
    EXPECT_EQ(lyric->frame(), (Rect{1000 - 850 + 40, 0, 850, 300}));
    // The layout pass replaces the slide's end frame, which reached 40 past the window's edge,
    // with the 337 wide column ending 40 inside it, at 623 to 960.
    const Rect side = laidOut(lyric);
    EXPECT_EQ(side.width(), 337);
    EXPECT_EQ(side.maxX(), 1000 - 40);
    // The fade mask covers the lyric where it now is; another size hides lines.
    EXPECT_EQ(controller->portraitView()->gradientLayer()->frame(), lyric->bounds());
    // The title block starts at the same left edge as the lyric, 623 here.
    EXPECT_EQ(laidOut(controller->viewOfTitleView.lock()).minX(), side.minX());
}

// On screen the window lays itself out at every pass of the main loop, so
// the page's layout pass runs while the lyric slides; the lyric must still
// end where its layout puts it, not where the slide stopped.
TEST_F(PortraitLyricTest, TheLyricEndsInItsLayoutsPlaceWhenTheWindowLaidItOutDuringTheSlide) {
    storeBackgroundType(0);
    storeLyricMode(1);
    const auto controller = shownPage();
    const auto lyric = controller->portraitView()->lyricView();
    // Gives the lyric its centred frame first, so that the first slide has a real place to start
    // from.
    window->layoutIfNeeded();
    using enum PortraitLyricLayout;
    struct Case {
        PortraitLyricLayout mode;
        double minX;
        double width;
    };
    // The side layout comes twice, from the centred lyric both times, but the second time after
    // the other layouts have left their constraints behind. Its left edge is 1000 - 40 - 337 =
    // 623.
    const Case cases[] = {
        {kSide, 1000 - 40 - 337, 337}, {kTwoLines, 75, 850}, {kCentred, (1000 - 337) / 2.0, 337}, {kSide, 623, 337}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)));
        controller->setLyricMode(c.mode);
        // A short step into the slide, then a layout pass in the middle of it. settle() lets the
        // slide finish and the second pass applies the final constraints.
        advance(0.05);
        window->layoutIfNeeded();
        settle();
        window->layoutIfNeeded();
        EXPECT_EQ(lyric->frame().minX(), c.minX);
        EXPECT_EQ(lyric->frame().width(), c.width);
    }
}

TEST_F(PortraitLyricTest, TheCommentBadgeFollowsTheCount) {
    const auto controller = page();
    // The count goes through the page here. Zero alone keeps the plain picture; -1 gets the
    // picture for existing comments together with 999+.
    const std::tuple<std::int64_t, std::string, std::string> cases[] = {
        {0, "", "comment"},         {1, "1", "comments"},        {999, "999", "comments"},
        {1000, "999+", "comments"}, {9999, "999+", "comments"},  {10000, "1w", "comments"},
        {25000, "2w", "comments"},  {999999, "99w", "comments"}, {1000000, "99w+", "comments"},
        {-1, "999+", "comments"}};
    for (const auto& [count, badge, image] : cases) {
        controller->updateCommentCount(count);
        // A badge without a value counts the same as one with an empty text.
        EXPECT_EQ(controller->commentBadgeView.lock()->badgeValue().value_or(""), badge) << count;
        EXPECT_EQ(controller->buttonOfCommentImageName(), image) << count;
    }
}

TEST_F(PortraitLyricTest, TheFunctionButtonsAskThePageOnceWithinTheirGuard) {
    // The album and singer labels ask the page for something just when there is a song with these
    // names, so one is set before the page is made.
    setSong("Album", plat::Array{Value{{"author_name", "A"}, {"id", 7}}});
    const auto controller = page();
    // Calls made while the page was being built are not part of the expectation.
    shell->calls.clear();
    const auto download = controller->buttonOfDownload.lock();
    download->performClick();
    // The first click disabled the button, so this one adds no call. The comment button has no
    // such guard and its two clicks give two calls.
    download->performClick();
    controller->buttonOfComment.lock()->performClick();
    controller->buttonOfComment.lock()->performClick();
    // The label's click handler is called directly, with the label itself as the sender, in place
    // of a mouse event.
    controller->labelOfAlbumName.lock()->clickedBlock(*controller->labelOfAlbumName.lock());
    controller->labelOfSingerName.lock()->clickedBlock(*controller->labelOfSingerName.lock());
    EXPECT_EQ(shell->calls, (std::vector<std::string>{"notifyToDo 3", "notifyToDo 2", "notifyToDo 2", "notifyToDo 5",
                                                      "notifyToDo 4"}));
    EXPECT_FALSE(download->isEnabled());
    // Checks at 1.9 s and 2.1 s enclose the two-second guard.
    advance(1.9);
    EXPECT_FALSE(download->isEnabled());
    advance(0.2);
    EXPECT_TRUE(download->isEnabled());

    // The song is taken away under a living page, and clicks on the two names must now ask for
    // nothing.
    setSong("", {});
    shell->calls.clear();
    controller->labelOfAlbumName.lock()->clickedBlock(*controller->labelOfAlbumName.lock());
    controller->labelOfSingerName.lock()->clickedBlock(*controller->labelOfSingerName.lock());
    EXPECT_TRUE(shell->calls.empty());

    controller->updateFuncKeys(8);
    // The labels are reset once the main loop has nothing else to do.
    const auto album = controller->labelOfAlbumName.lock();
    // Waiting on one label's text rather than for a fixed time keeps the test quick. The ten
    // seconds, scaled for the test machine, limit the wait if the text never comes.
    plat::RunLoop::main().runUntil([&] { return album->stringValue() == "专辑 : 未知专辑"; },
                                   test::scaled(std::chrono::seconds(10)));
    EXPECT_FALSE(controller->enableFunction());
    EXPECT_FALSE(download->isEnabled());
    EXPECT_EQ(controller->labelOfSongName.lock()->stringValue(), "Plimo音乐");
    EXPECT_EQ(controller->labelOfAlbumName.lock()->stringValue(), "专辑 : 未知专辑");
    EXPECT_EQ(controller->labelOfSingerName.lock()->stringValue(), "歌手 : 未知歌手");
}

TEST_F(PortraitLyricTest, TheLayoutMenuIsEnabledInSingerModeOnlyAndSendsTheMode) {
    storeBackgroundType(1);
    const auto controller = page();
    // The menu is not part of the page. It learns the background and sends the chosen mode without
    // a reference to the controller, so the test gives it buttons of its own.
    const auto menu = LyricLayoutSettingView::create(WindowManager::shared(), {0, 0, 120, 100});
    std::vector<std::shared_ptr<PolymButton>> buttons;
    for (int i = 0; i < 3; ++i) buttons.push_back(PolymButton::create({10, 8 + 30.0 * i, 100, 24}));
    menu->buttonOfRightLyric = buttons[0];
    menu->buttonOfCenterLyric = buttons[1];
    menu->buttonOfDoubleLyric = buttons[2];
    // One turn of the main loop before the first look at the buttons. The later change of
    // background is expected to enable them at once, without another turn.
    advance(0);
    for (const auto& button : buttons) EXPECT_FALSE(button->isEnabled());

    controller->setPortraitViewMode(PortraitBackground::kSingerPhotos);
    for (const auto& button : buttons) EXPECT_TRUE(button->isEnabled());
    // The choice is read back from the hub, which shows that it was stored and not just laid out.
    menu->sideClick();
    EXPECT_EQ(portraitLyricType(hub()), PortraitLyricLayout::kSide);
    menu->doubleClick();
    EXPECT_EQ(portraitLyricType(hub()), PortraitLyricLayout::kTwoLines);
}

TEST_F(PortraitLyricTest, TheSettingsPopoverStaysNearThePointerAndClosesSoonAfterItLeaves) {
    LyricSettingView::registerInterfaces(hub(), WindowManager::shared());
    const auto controller = shownPage();
    const auto button = controller->buttonOfShowLyricSetting.lock();
    // The pointer's place is given in screen coordinates, so the centre goes from the view to its
    // window and from there to the screen. The view must be in a window.
    const auto centre = [](const plat::View& view) {
        const Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
        return view.window()->convertPointToScreen({inWindow.midX(), inWindow.midY()});
    };
    // The pointer is put on the button before the click, because the popover closes by itself once
    // the pointer is away from both the button and the settings.
    plat::setPointerLocation(centre(*button));
    button->performClick();
    const auto popover = controller->settingPopover();
    ASSERT_TRUE(popover && popover->popoverController());
    const auto shown = popover->popoverController();
    EXPECT_FALSE(button->isEnabled());
    // The popover's own three ways of closing are off, which leaves the pointer check to close it.
    EXPECT_FALSE(shown->closesWhenApplicationResignsActive());
    EXPECT_FALSE(shown->closesWhenPopoverResignsKey());
    EXPECT_FALSE(shown->closesWhenEscapePressed());
    EXPECT_EQ(shown->animationType(), 1);
    EXPECT_EQ(shown->borderWidth(), 0);
    EXPECT_NEAR(shown->color().alpha, 0.73, 1e-9);
    EXPECT_FALSE(popover->lyricSettingView()->shouldShowFontFamilySetting());
    // The button is disabled while the popover is shown, so a second click must leave the same
    // popover in place.
    button->performClick();
    EXPECT_EQ(popover->popoverController(), shown) << "a second click opened another";

    // Resting on the button, then over the settings: it stays.
    advance(0.5);
    plat::setPointerLocation(centre(*shown->contentViewController()->view()));
    advance(0.5);
    EXPECT_TRUE(popover->popoverController());
    // Away and back within 0.1 s: it stays.
    plat::setPointerLocation({5000, 5000});
    advance(0.05);
    plat::setPointerLocation(centre(*button));
    // Twice the 0.1 s allowed away, so a closing countdown that the return failed to cancel would
    // have run out by now.
    advance(0.2);
    EXPECT_TRUE(popover->popoverController());
    // Away for good: closed 0.1 s later, the button back, the check stopped.
    plat::setPointerLocation({5000, 5000});
    // Half of the allowed time: still open. The 0.15 s after it bring the total to 0.2 s, past the
    // limit.
    advance(0.05);
    EXPECT_TRUE(popover->popoverController());
    advance(0.15);
    EXPECT_FALSE(popover->popoverController());
    EXPECT_FALSE(popover->lyricSettingView());
    EXPECT_TRUE(button->isEnabled());
    // Leaves the repeating check time to run once more and stop itself now that the popover is
    // gone.
    advance(0.1);
    EXPECT_FALSE(popover->isChecking());
}

TEST_F(PortraitLyricTest, TheCopyBarIsTheBottomOfTheBackgroundDarkenedByHalf) {
    const auto controller = page();
    // A picture whose lowest rows differ from the rest, to see which rows the bar takes.
    auto picture = std::make_shared<plat::Image>(plat::Size{1000, 690}, 1.0);
    for (int y = 0; y < 690; ++y) {
        // Rows 0 to 626 get one colour and the lowest 63, rows 627 to 689, another. The bar is 63
        // high, so it should take exactly the second colour.
        const std::uint32_t pixel = y < 690 - 63 ? 0xFF0000C8u : 0xFFC86400u;
        // Rows are reached through the stride, since a row in memory may be longer than 1000 * 4
        // bytes.
        for (int x = 0; x < 1000; ++x) std::memcpy(picture->data() + y * picture->stride() + x * 4, &pixel, 4);
    }
    // The pixels were written straight into the image's memory, so the image has to be told that
    // they changed.
    picture->markDirty();
    controller->portraitView()->imageView.lock()->layer()->setContents(picture);

    controller->showCopyBar(63);
    const auto bar = controller->barView();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->superview(), mainForm->main);
    EXPECT_EQ(bar->frame(), (Rect{0, 0, 1000, 63}));
    const auto drawn = bar->layer()->contents();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixelWidth(), 1000);
    EXPECT_EQ(drawn->pixelHeight(), 63);
    // The first pixel, one in the middle and the last, so a bar shifted by a single row would show
    // the other colour at one end.
    for (const auto& [x, y] : {std::pair{0, 0}, {500, 31}, {999, 62}}) {
        // Half of C8 is 64 and half of 64 is 32, with alpha left full: FFC86400 becomes FF643200.
        // Rows from the upper part would give FF000064.
        EXPECT_EQ(drawn->pixel(x, y), 0xFF643200u) << x << "," << y;
    }
    ASSERT_EQ(bar->layer()->sublayers().size(), 1u);
    // The blur is a background filter on a sublayer and is not drawn into the bar's picture, which
    // is why the pixels above can be compared exactly.
    EXPECT_EQ(bar->layer()->sublayers()[0]->backgroundFilters().at(0).type, "CIGaussianBlur");
}

}  // namespace
