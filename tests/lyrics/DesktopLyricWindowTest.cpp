// The desktop lyric window on the headless view kit and the manual clock:
// its size rule, settings, display modes, window levels, hover buttons,
// lock and settings popover, reached through the window registry.

#include "LyricMenusFixture.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/records/UserSetting.h"
#include "lyrics/desktop/DesktopLyricAnimations.h"
#include "lyrics/desktop/DesktopLyricStyle.h"
#include "lyrics/desktop/DesktopView.h"
#include "lyrics/desktop/DesktopViewController.h"
#include "lyrics/desktop/WindowPlacement.h"
#include "lyrics/settings/LyricSettingPopover.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/LyricViewLogicHandler.h"
#include "platform/app/UserDefaults.h"
#include "platform/layer/Animation.h"
#include "platform/layer/Layer.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/EventInjector.h"
#include "platform/view/Pointer.h"
#include "platform/view/Popover.h"
#include "platform/view/Screen.h"
#include "support/OpenedByName.h"
#include "support/Wait.h"
#include "windows/ContentWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace desktop_lyric_test {

using lyric_menus_test::MenusTest;
using lyric_menus_test::SettingsListener;

// The setting plus 5 is the ceiling: 16 gives 21 in two rows 100 high, and still 21 in one row
// 1000 high. Two rows are also limited by the height, so 16 drops to 14 at 60 points and 41
// reaches 39 instead of 46 at 110. Even a height of zero gives a usable size, 9 for setting 15.
TEST(DesktopLyricStyle, PointSizeFollowsRowsAndHeight) {
    struct Case {
        std::int64_t setting, rows, height, expected;
    };
    for (const Case& c : {Case{16, 2, 60, 14}, Case{16, 2, 100, 21}, Case{16, 1, 60, 21}, Case{16, 1, 1000, 21},
                          Case{41, 2, 110, 39}, Case{15, 2, 0, 9}}) {
        EXPECT_EQ(desktop_lyric::pointSize(c.setting, c.rows, c.height), c.expected)
            << c.setting << " in " << c.rows << " rows, " << c.height << " high";
    }
}

// Numbers are held to the range 15 to 41, so 100000 becomes 41 and -5 becomes 15, while 23 passes
// unchanged. A value that is no number, or no value at all, gives 16 instead of an end of the
// range.
TEST(DesktopLyricStyle, AbsurdSettingsFallBackToSaneOnes) {
    EXPECT_EQ(desktop_lyric::fontSizeSetting(100000), 41);
    EXPECT_EQ(desktop_lyric::fontSizeSetting(-5), 15);
    EXPECT_EQ(desktop_lyric::fontSizeSetting("abc"), 16);
    EXPECT_EQ(desktop_lyric::fontSizeSetting(plat::Value()), 16);
    EXPECT_EQ(desktop_lyric::fontSizeSetting(23), 23);
    // An unreadable colour comes back as an empty optional, which leaves the choice of another
    // colour to the caller.
    EXPECT_FALSE(desktop_lyric::playedColor("zzz"));
    EXPECT_FALSE(desktop_lyric::playedColor(""));
    const auto green = desktop_lyric::playedColor("43df91");
    ASSERT_TRUE(green);
    // The text is read as pairs of hex digits, red first: the middle pair df is 223, and 223 / 255
    // is about 0.875. The text carries no alpha, so 0.9 is supplied by the parser.
    EXPECT_NEAR(green->green, 0xdf / 255.0, 1e-6);
    EXPECT_NEAR(green->alpha, 0.9, 1e-6);
}

TEST(DesktopLyricStyle, UnknownFamiliesGiveTheBoldSystemFont) {
    // The fallback is compared as a whole font, so the size and the bold weight have to match as
    // well as the family.
    const plat::Font system = plat::Font::systemFont(21).bold();
    for (const char* family : {"苹方-简", "", "No Such Family"}) {
        EXPECT_EQ(desktop_lyric::lyricFont(family, 21), system) << family;
    }
    EXPECT_EQ(desktop_lyric::lyricFont("DejaVu Serif", 21).familyName(), "DejaVu Serif");
}

TEST(DesktopLyricStyle, SungTextTakesThePlayedColourOverTheSameFontAndEdge) {
    // Both lists have four entries that are compared by position. Entries 0 and 2 must be equal
    // and entries 1 and 3 must differ; a font that differed between the lists would give the sung
    // and unsung text different widths, and the two would no longer line up.
    const auto lists = desktop_lyric::styleLists(plat::Font::systemFont(20), {1, 0, 0, 1});
    ASSERT_EQ(lists.nodraw.size(), 4u);
    ASSERT_EQ(lists.draw.size(), 4u);
    EXPECT_EQ(lists.nodraw[0], lists.draw[0]);
    EXPECT_EQ(lists.nodraw[2], lists.draw[2]);
    EXPECT_NE(lists.nodraw[1], lists.draw[1]);
    EXPECT_NE(lists.nodraw[3], lists.draw[3]);
}

TEST(DesktopLyricPlacement, AWindowOffTheScreenComesBackWhole) {
    // The expected zeros below assume a visible frame that starts at the origin, so the screen is
    // put back to its default first.
    plat::Screen::reset();
    const plat::Rect visible = plat::Screen::mainScreen()->visibleFrame();
    struct Case {
        plat::Rect frame;
        plat::Point expected;
    };
    // Each axis is corrected by itself and only as far as needed. A window at y -300 rises to 0
    // and keeps x 100, and one at x -800 moves to 0 and keeps y 400. At the far side the size
    // counts too: x 5000 becomes the right edge less the width of 700, so the whole window shows.
    for (const Case& c : {Case{{100, 100, 700, 110}, {100, 100}}, Case{{100, -300, 700, 110}, {100, 0}},
                          Case{{5000, 5000, 700, 110}, {visible.maxX() - 700, visible.maxY() - 110}},
                          Case{{-800, 400, 700, 110}, {0, 400}}}) {
        EXPECT_EQ(placedOnScreen(c.frame), c.expected) << c.frame.minX() << ", " << c.frame.minY();
    }
}

TEST(DesktopLyricAnimationsTest, WordsSwayUnderATwirlAndFadeUpwardsOnceSung) {
    // The random source is injected, and a fixed 9 makes the sway angle predictable.
    DesktopLyricAnimations animations([] { return std::uint32_t(9); });
    const LineWordInfo line;
    const plat::Rect rect{0, 0, 40, 20};
    const auto playing = animations.playingWord(line, 0, rect, nullptr);
    ASSERT_TRUE(playing);
    ASSERT_TRUE(playing->nameFilters.filters);
    const plat::Filter& twirl = playing->nameFilters.filters->front();
    EXPECT_EQ(twirl.type, "CITwirlDistortion");
    EXPECT_EQ(twirl.name, "dance");
    // For a word 40 wide and 20 high the centre is halfway along it, at x 20, but at y 40, which
    // lies beyond the word's own height. With a radius of 40 the twirl still reaches the word.
    EXPECT_EQ(twirl.parameters.at("inputCenter"), plat::LayerValue(plat::Point{20, 40}));
    EXPECT_EQ(twirl.parameters.at("inputRadius"), plat::LayerValue(40.0));
    const auto sway = std::dynamic_pointer_cast<plat::KeyframeAnimation>(playing->animation);
    ASSERT_TRUE(sway);
    // The key path finds the filter by its name, so "dance" has to be the same here and in the
    // filter. If only one of them were renamed, the animation would address a filter that is not
    // there.
    EXPECT_EQ(sway->keyPath(), "filters.dance.inputAngle");
    // 9 mod 6 = 3: 0.5 each way.
    ASSERT_EQ(sway->values().size(), 4u);
    EXPECT_NEAR(std::get<double>(sway->values()[1]), -0.5, 1e-6);
    EXPECT_NEAR(std::get<double>(sway->values()[3]), 0.5, 1e-6);
    EXPECT_TRUE(sway->autoreverses());
    EXPECT_EQ(sway->duration(), 2.0);
    EXPECT_EQ(sway->repeatCount(), 9999);

    // Becoming active has no effect of its own in this window; only playing and sung words are
    // animated.
    EXPECT_FALSE(animations.wordActive(line, 0, rect, nullptr));

    auto layer = std::make_shared<plat::Layer>();
    // The layer's frame differs from `rect` on purpose. Its centre is (10 + 20, 5 + 10) = (30,
    // 15), while the centre of `rect` would be (20, 10), so the start point checked below shows
    // that the rise begins where the layer really is. It ends 20 points higher, at y 35.
    layer->setFrame({10, 5, 40, 20});
    const auto sung = animations.wordDeActive(line, 0, rect, layer);
    ASSERT_TRUE(sung);
    const auto group = std::dynamic_pointer_cast<plat::AnimationGroup>(sung->animation);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->animations().size(), 2u);
    const auto rise = std::dynamic_pointer_cast<plat::BasicAnimation>(group->animations()[1]);
    ASSERT_TRUE(rise);
    EXPECT_EQ(rise->fromValue(), plat::LayerValue(plat::Point{30, 15}));
    EXPECT_EQ(rise->toValue(), plat::LayerValue(plat::Point{30, 35}));
}

/// The window made through the registry, with its idle set-up run.
class DesktopLyricWindow : public MenusTest {
protected:
    // The lock flag and the first placement both outlast a controller. Left over from an earlier
    // test, the flag would open the window locked, and the placement would count this opening as a
    // later one.
    void SetUp() override {
        MenusTest::SetUp();
        plat::UserDefaults::standard().removeObjectForKey(DesktopView::kLockKey);
        DesktopViewController::resetFirstPlacement();
    }
    // Some tests close the window themselves, so the registry may have nothing to close. The
    // pointer is parked far off the screen so that the next test's window does not open under it
    // and show its hover buttons at once.
    void TearDown() override {
        if (const auto shown = WindowManager::shared().getViewController(DesktopViewController::kName)) {
            WindowManager::shared().closeViewController(shown);
        }
        plat::setPointerLocation({-1000, -1000});
        MenusTest::TearDown();
    }

    // Showing only starts the work: the lyric handler is made in the idle set-up, so callers need
    // the settle() before they use it. A test that wants the state before loading has to make the
    // controller without this helper.
    std::shared_ptr<DesktopViewController> open() {
        auto controller = test::openedByName<DesktopViewController>(DesktopViewController::kClassName);
        controller->showWithHandler(nullptr);
        settle();
        return controller;
    }

    static plat::Point centreOf(const plat::View& view) { return screenCentre(view); }
};

TEST_F(DesktopLyricWindow, OpensAsAKeptAboveSeeThroughWindowOfItsOwn) {
    const auto controller = open();
    // The registry knows the open controller by its own name, while openedByName() is given the
    // class name.
    EXPECT_EQ(WindowManager::shared().getViewController("DesktopView"), controller);
    EXPECT_EQ(controller->frameType(), FrameType::TitleWindow);
    const auto window = std::dynamic_pointer_cast<ContentWindow>(controller->window());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->level(), plat::kStatusWindowLevel);
    EXPECT_FALSE(window->isOpaque());
    EXPECT_TRUE(window->styleMask() & plat::kWindowStyleFullSizeContentView);
    EXPECT_EQ(window->showStandButtonsType(), 0u);
    EXPECT_TRUE(window->canBecomeKeyWindow());
    ASSERT_TRUE(controller->lyricHandler());
    EXPECT_TRUE(controller->loaded());

    auto& center = plat::NotificationCenter::defaultCenter();
    // The level is checked right after each post with no settle between, so the window must change
    // level inside the notification itself. Entering full mode drops it to the level of ordinary
    // windows, and leaving restores the status level.
    center.post(DesktopViewController::kEnterFullModeNotification);
    EXPECT_EQ(window->level(), plat::kNormalWindowLevel);
    center.post(DesktopViewController::kExitFullModeNotification);
    EXPECT_EQ(window->level(), plat::kStatusWindowLevel);
}

TEST_F(DesktopLyricWindow, SettingsChangesRestyleAndBadValuesFallBack) {
    const auto controller = open();
    EXPECT_EQ(controller->fontSize(), 16);
    // The window as first opened leaves the text its full size, so the setting's 16 plus 5 is what
    // shows.
    EXPECT_EQ(controller->pointSize(), 21);
    struct Case {
        plat::Value size;
        std::int64_t setting;
    };
    // The last case leaves the size at 20. The checks at the end of the test depend on that, since
    // 20 is the value the ignored changes must not disturb.
    for (const Case& c : {Case{100000, 41}, Case{-5, 15}, Case{"abc", 16}, Case{20, 20}}) {
        AppNotifyCenter::shared().updateValue(plat::Dictionary{{"fontSize", c.size}}, "Lyric", HubValueKind::Settings,
                                              true, false);
        settle();
        EXPECT_EQ(controller->fontSize(), c.setting);
        EXPECT_EQ(controller->pointSize(), c.setting + 5);
    }
    for (const char* bad : {"zzz", ""}) {
        AppNotifyCenter::shared().updateValue(plat::Dictionary{{"color", bad}}, "Lyric", HubValueKind::Settings, true,
                                              false);
        settle();
        // A colour that cannot be read is held as no colour, and does not stop the window from
        // taking the readable one that follows.
        EXPECT_FALSE(controller->fontColor()) << bad;
    }
    AppNotifyCenter::shared().updateValue(plat::Dictionary{{"color", "43df91"}}, "Lyric", HubValueKind::Settings, true,
                                          false);
    settle();
    ASSERT_TRUE(controller->fontColor());
    EXPECT_NEAR(controller->fontColor()->alpha, 0.9, 1e-6);
    // Other sections, and a section that is no dictionary, say nothing.
    controller->notifyConfig("Base", plat::Dictionary{{"fontSize", 30}});
    // The controller is called directly here, past the hub, so that it receives a bare string
    // where it expects a dictionary. The string even spells the key it looks for, and must still
    // change nothing.
    controller->notifyConfig("Lyric", plat::Value("fontSize"));
    EXPECT_EQ(controller->fontSize(), 20);
}

// Type 0 is shown in every mode and the mode adds at most one more: 2 gives {0, 2}, 1 gives {0, 1}
// and 0 gives {0} alone.
TEST_F(DesktopLyricWindow, DisplayModesChooseTheShownLyricTypes) {
    const auto controller = open();
    EXPECT_EQ(controller->lyricType(), LyricDisplayMode::kWithPronunciation);
    EXPECT_EQ(controller->lyricHandler()->showArray(), (std::vector<std::int64_t>{0, 2}));
    auto& center = plat::NotificationCenter::defaultCenter();
    const auto post = [&](plat::Value info) {
        center.post(kUserSettingLyricModeChangeNotification, {}, std::move(info));
    };
    post(plat::Dictionary{{"lyricType", 1}});
    EXPECT_EQ(controller->lyricHandler()->showArray(), (std::vector<std::int64_t>{0, 1}));
    post(plat::Dictionary{{"lyricType", 0}});
    EXPECT_EQ(controller->lyricHandler()->showArray(), (std::vector<std::int64_t>{0}));
    // Ignored: no information, no mode, no number.
    for (plat::Value ignored :
         {plat::Value(), plat::Value(plat::Dictionary{}), plat::Value(plat::Dictionary{{"lyricType", "1"}})}) {
        // The mode is lyric only at this point, which is not the default. A bad notice that fell
        // back to the default, when it should have been ignored, would therefore be caught.
        post(ignored);
        EXPECT_EQ(controller->lyricType(), LyricDisplayMode::kLyricOnly);
    }
    // An unknown number is treated differently from a missing one: 7 is accepted and shows the
    // same types as the default mode, {0, 2}, where a text "1" left the mode as it was.
    post(plat::Dictionary{{"lyricType", 7}});
    EXPECT_EQ(controller->lyricHandler()->showArray(), (std::vector<std::int64_t>{0, 2}));
}

TEST_F(DesktopLyricWindow, ADisplayModeBeforeTheFirstLyricChangeWaits) {
    // open() is avoided because it would run the idle set-up. The controller exists here without a
    // lyric handler, and setting a mode must not reach for one.
    const auto controller = test::openedByName<DesktopViewController>(DesktopViewController::kClassName);
    controller->setLyricType(LyricDisplayMode::kLyricOnly);
    EXPECT_FALSE(controller->loaded());
    EXPECT_FALSE(controller->lyricHandler());
    controller->showWithHandler(nullptr);
    settle();
    // Once loaded, the stored mode is applied (none is stored here: 2).
    ASSERT_EQ(UserSetting::getLyricDisplayMode(), -1);
    // The early choice of lyric only does not survive loading. The stored setting has the last
    // word, and with nothing stored that means the default mode.
    EXPECT_TRUE(controller->loaded());
    EXPECT_EQ(controller->lyricType(), LyricDisplayMode::kWithPronunciation);
    EXPECT_EQ(controller->lyricHandler()->showArray(), (std::vector<std::int64_t>{0, 2}));
}

TEST_F(DesktopLyricWindow, HoverShowsTheButtonsUntilThePointerStraysBeyondFourPoints) {
    const auto controller = open();
    const auto view = controller->desktopView();
    const auto window = controller->window();
    const auto lock = view->lockBtn.lock();
    const auto close = view->closeButton.lock();
    const auto setting = view->buttonOfSetting.lock();
    // The buttons exist from the start and are only hidden, so a test can hold them before the
    // pointer ever enters.
    EXPECT_TRUE(lock->isHidden());
    EXPECT_EQ(view->layer()->backgroundColor().alpha, 0);

    plat::EventInjector::mouseMoved(window->convertPointToScreen({50, 50}));
    EXPECT_TRUE(view->mouseEnter());
    EXPECT_FALSE(lock->isHidden());
    EXPECT_FALSE(close->isHidden());
    EXPECT_FALSE(setting->isHidden());
    EXPECT_NEAR(view->layer()->backgroundColor().alpha, 0.5, 1e-9);

    const plat::Rect frame = window->frame();
    // Three points past the right edge is outside the frame but inside the margin of 4. The half
    // second that follows is far longer than the hide takes further down, so the buttons stay
    // because of the margin and not for lack of time.
    plat::EventInjector::mouseMoved({frame.maxX() + 3, frame.midY()});
    advance(0.5);
    EXPECT_FALSE(close->isHidden()) << "within 4 points the buttons stay";
    plat::EventInjector::mouseMoved({frame.maxX() + 20, frame.midY()});
    // Leaving is not acted on at once. The buttons are still there 0.05 seconds after the pointer
    // is 20 points away, and gone by 0.15, which keeps them from flickering when the pointer only
    // brushes the edge.
    advance(0.05);
    EXPECT_FALSE(close->isHidden());
    advance(0.1);
    EXPECT_TRUE(close->isHidden());
    EXPECT_TRUE(lock->isHidden());
    EXPECT_FALSE(view->mouseEnter());
    EXPECT_EQ(view->layer()->backgroundColor().alpha, 0);
}

TEST_F(DesktopLyricWindow, ALockedWindowLetsClicksThroughExceptOnTheLockButton) {
    // This window lies under the lyric window and covers its place on the screen, so a click that
    // is let through has somewhere to land and can be told from one that hits nothing.
    const auto below = shown({{0, 0}, {1400, 800}});
    const auto controller = open();
    const auto view = controller->desktopView();
    const auto window = controller->window();
    const auto lock = view->lockBtn.lock();
    plat::EventInjector::mouseMoved(window->convertPointToScreen({50, 50}));
    // The pointer has to enter first, as the lock button is hidden until then. The point is given
    // in the button's own coordinates and converted to the window's, so the click follows the
    // button if the layout changes.
    click(*window, lock->convertPointToView({10, 10}, nullptr));
    settle();
    ASSERT_TRUE(view->locked());
    EXPECT_EQ(lock->state(), 1);
    EXPECT_TRUE(view->closeButton.lock()->isHidden());
    EXPECT_FALSE(lock->isHidden());
    EXPECT_EQ(view->layer()->backgroundColor().alpha, 0);
    // The same window answers differently for two points: the text area passes the click to the
    // window below, and the lock button keeps it. Without that exception a locked window could not
    // be unlocked with the mouse.
    EXPECT_EQ(plat::EventInjector::windowAt(window->convertPointToScreen({50, 50})), below);
    EXPECT_EQ(plat::EventInjector::windowAt(screenCentre(*lock)), window);
    // The flag is waited for, so the test does not depend on the defaults being written within the
    // click.
    EXPECT_TRUE(test::waitUntil([] { return plat::UserDefaults::standard().boolForKey(DesktopView::kLockKey); }));

    // The pointer over the rest of the window is found by polling.
    plat::EventInjector::mouseMoved(window->convertPointToScreen({-100, -100}));
    advance(0.3);
    EXPECT_TRUE(lock->isHidden());
    // Only the location is set and no move event is sent, because a window that ignores the mouse
    // gets none. The button must then appear from the timed check alone, within 0.15 seconds.
    plat::setPointerLocation(window->convertPointToScreen({60, 40}));
    advance(0.15);
    EXPECT_FALSE(lock->isHidden());
    // While the window is locked, hovering brings back the lock button and nothing else.
    EXPECT_TRUE(view->buttonOfSetting.lock()->isHidden());

    // Unlocking shows the rest at once.
    click(*window, lock->convertPointToView({10, 10}, nullptr));
    // Neither settle() nor the clock runs before these checks, so unlocking must restore the
    // buttons, the backdrop and the mouse handling within the click.
    EXPECT_FALSE(view->locked());
    EXPECT_FALSE(view->closeButton.lock()->isHidden());
    EXPECT_NEAR(view->layer()->backgroundColor().alpha, 0.5, 1e-9);
    EXPECT_EQ(plat::EventInjector::windowAt(window->convertPointToScreen({50, 50})), window);
    below->close();
}

TEST_F(DesktopLyricWindow, TheLockSurvivesReopeningWithTheButtonsLeftAlone) {
    // The flag is stored before the window is opened, because it is read while the window is being
    // set up.
    plat::UserDefaults::standard().setObject(DesktopView::kLockKey, true);
    const auto controller = open();
    const auto view = controller->desktopView();
    EXPECT_TRUE(view->locked());
    // With the pointer away, the whole window ignores the mouse and the lock button is hidden; it
    // appears once the pointer is found over the window.
    EXPECT_TRUE(controller->window()->ignoresMouseEvents());
    EXPECT_TRUE(view->lockBtn.lock()->isHidden());
}

TEST_F(DesktopLyricWindow, TheCloseButtonStoresStatusAndTellsListeners) {
    // The status starts as true, so the false found at the end can only have been written by the
    // close button.
    AppNotifyCenter::shared().updateValue(plat::Dictionary{{"status", true}}, "DesktopView", HubValueKind::Settings,
                                          false);
    const auto listener = std::make_shared<SettingsListener>();
    AppNotifyCenter::shared().addNotifyWithDelegate(listener);
    const auto controller = open();
    const auto view = controller->desktopView();
    plat::EventInjector::mouseMoved(controller->window()->convertPointToScreen({50, 50}));
    click(*controller->window(), view->closeButton.lock()->convertPointToView({10, 10}, nullptr));
    settle();
    AppNotifyCenter::shared().removeNotifyWithDelegate(listener);
    EXPECT_FALSE(AppNotifyCenter::shared().dataForSection("DesktopView", "status").toBool());
    bool told = false;
    // Other sections may be heard as well, in any order, so the list is searched for this one and
    // not compared as a whole.
    for (const auto& [key, value] : listener->heard) told = told || key == "DesktopView";
    EXPECT_TRUE(told);
    EXPECT_EQ(WindowManager::shared().getViewController("DesktopView"), nullptr);
    // Closing may leave the controller with no window or with a hidden one, and both count as
    // closed.
    EXPECT_FALSE(controller->window() && controller->window()->isVisible());
}

TEST_F(DesktopLyricWindow, TheFirstOpeningHangsBelowTheFirstWindowInsideTheScreen) {
    // Only 20 points are free below this window, too few for the lyric window, so the wish to hang
    // below it and the edge of the screen pull against each other. Across the screen nothing is in
    // the way, and the centres meet at 300 + 400 = 700.
    const auto main = shown({{300, 20}, {800, 500}});
    const auto controller = open();
    const plat::Rect frame = controller->window()->frame();
    EXPECT_NEAR(frame.midX(), main->frame().midX(), 1);
    EXPECT_GE(frame.minY(), plat::Screen::mainScreen()->visibleFrame().minY()) << "kept on the screen";
    // The new origin is far from where the first placement would put the window, and `main` stays
    // open. If the reopening centred the window again, x would not be 40.
    controller->window()->setFrameOrigin({40, 500});
    controller->hideWithHandler(nullptr);
    settle();
    const auto again = open();
    EXPECT_EQ(again->window()->frame().origin, (plat::Point{40, 500})) << "the saved frame stands";
    main->close();
}

TEST_F(DesktopLyricWindow, WithoutRoomBelowTheFirstWindowItsControlsStayClear) {
    // A main window that leaves less than the lyric's height below it, as
    // on a screen of 800 points: its play controls run along its bottom.
    const plat::Rect visible = plat::Screen::mainScreen()->visibleFrame();
    // The gap of 55 points is left both below and above, since 110 is taken from the height.
    // Neither side has room for the lyric window, which has to lie over the main one.
    const auto main = shown({{visible.minX() + 140, visible.minY() + 55},
                             {std::min(1000.0, visible.width() - 280), visible.height() - 110}});
    // The strip starts at the bottom edge of the main window and is 72 high, so it reaches from 55
    // to 127 points above the bottom of the visible screen. The lyric window has to stay out of
    // it.
    const plat::Rect controls{main->frame().origin, {main->frame().width(), 72}};
    const auto controller = open();
    const plat::Rect frame = controller->window()->frame();
    EXPECT_FALSE(frame.intersects(controls)) << frame.minY() << " over the controls up to " << controls.maxY();
    // An intersection equal to the frame means that no part of the window is cut off by the
    // screen.
    EXPECT_EQ(visible.intersection(frame), frame) << "kept on the screen";
    EXPECT_NEAR(frame.midX(), main->frame().midX(), 1);
    // A click on the play button, in the middle of the controls, reaches the main window.
    EXPECT_EQ(plat::EventInjector::windowAt({controls.midX(), controls.midY()}), main);
    main->close();
}

TEST_F(DesktopLyricWindow, TheSettingsPanelStaysNearThePointerAndClosesOnceItLeaves) {
    const auto controller = open();
    const auto view = controller->desktopView();
    const auto window = controller->window();
    const auto button = view->buttonOfSetting.lock();
    plat::EventInjector::mouseMoved(screenCentre(*button));
    click(*window, button->convertPointToView({10, 10}, nullptr));
    settle();
    const auto& popover = controller->settingPopover();
    ASSERT_TRUE(popover->popoverController());
    const auto panel = popover->lyricSettingView();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->shouldShowFontFamilySetting());
    EXPECT_EQ(panel->frame().height(), LyricSettingView::kHeightWithFontRow);
    // The button is disabled for as long as the panel is open, so another click cannot open a
    // second one. It has to be enabled again whenever the panel goes, as the end of the test
    // checks.
    EXPECT_FALSE(button->isEnabled());
    // This local hides the fixture's shown() from here on, so a further window cannot be opened by
    // that name later in the test.
    const auto& shown = popover->popoverController();
    // Neither losing the keyboard nor pressing Escape closes the panel. It closes when the pointer
    // leaves or when another application becomes active.
    EXPECT_FALSE(shown->closesWhenPopoverResignsKey());
    EXPECT_FALSE(shown->closesWhenEscapePressed());
    EXPECT_TRUE(shown->closesWhenApplicationResignsActive());
    EXPECT_EQ(shown->animationType(), 1);
    EXPECT_NEAR(shown->color().alpha, 0.73, 1e-9);

    // From the button into the panel: kept, and the hover buttons with it.
    plat::EventInjector::mouseMoved(screenCentre(*panel));
    // A whole second is more than twice the 0.45 seconds in which the panel closes below, so it is
    // kept for the pointer's place and not because the time was short.
    advance(1);
    ASSERT_TRUE(popover->popoverController());
    EXPECT_FALSE(view->closeButton.lock()->isHidden()) << "the window's buttons stay while it is open";

    // Away, then back before the hide: it closes all the same.
    plat::setPointerLocation({5000, 5000});
    // This is long enough for the stray pointer to be noticed and the hide to be set going, but
    // not for the hide to happen. Coming back to the button does not call it off, and the panel is
    // gone 0.25 seconds later.
    advance(0.2);
    plat::setPointerLocation(screenCentre(*button));
    advance(0.25);
    EXPECT_FALSE(popover->popoverController());
    EXPECT_TRUE(button->isEnabled());
}

}  // namespace desktop_lyric_test
