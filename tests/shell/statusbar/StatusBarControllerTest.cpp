// The menu-bar item's wrapper and controller headless, on the manual clock:
// the hub over a settings file in a temporary home, a recording player
// shell, the model status bar and the pictures of the source tree.
#include "StatusBarFixture.h"

#include "foundation/controls/PolymCheckBox.h"
#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/view/LyricView.h"
#include "platform/graphics/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Application.h"
#include "platform/view/Event.h"
#include "platform/view/Menu.h"
#include "platform/view/StatusBar.h"
#include "platform/view/Window.h"
#include "shell/statusbar/StatusBarController.h"
#include "shell/statusbar/StatusBarLogoButton.h"
#include "shell/statusbar/StatusBarWrapper.h"
#include "support/Wait.h"
#include "windows/WindowManager.h"
#include "windows/ZQAppActivate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using plat::Value;

/// The main window as the item sees it: a controller registered under
/// "MainForm" whose view is in a window of its own.
class MainFormDouble final : public CommonViewController {
public:
    void loadView() override { setView(std::make_shared<plat::View>(plat::Rect{0, 0, 200, 100})); }
};

// The shared steps of these tests: settings writes, the menu as text and a main window. Each test
// makes `wrapper` itself, because some must set the appearance or the stored mode first; until
// then controller() is null.
class StatusBarTest : public test::StatusBarFixture {
protected:
    // The window goes first, because the fixture's TearDown then closes the "MainForm" controller
    // whose view is this window's content. Tests that never call showMainWindow() leave the
    // pointer null.
    void TearDown() override {
        if (mainWindow_) mainWindow_->close();
        StatusBarFixture::TearDown();
    }

    // Asks the shared status bar and not the wrapper, so the count can still be read after
    // `wrapper` is reset.
    static std::size_t items() { return plat::StatusBar::systemStatusBar().items().size(); }

    // Passes true as the last argument, unlike storeMode(): a live wrapper is expected to react to
    // this write at once, as the item count is read straight after it.
    void showSetting(Value value) {
        hub().updateValue(Value{{"ShowStatusBar", std::move(value)}}, "Base", HubValueKind::Settings, true);
    }
    // For use before a wrapper exists: the mode is to be picked up when the item is made, not by a
    // change to a live one.
    void storeMode(Value value) {
        hub().updateValue(Value{{"StatusBarStatus", std::move(value)}}, "Base", HubValueKind::Settings, false);
    }
    // Separators become "-", so that one list of strings checks both the entries and their order.
    // The menu is asked for at each call, so a call after a mode change sees the new one;
    // controller() must not be null.
    std::vector<std::string> menuTitles() {
        std::vector<std::string> titles;
        const auto menu = controller()->statusMenu();
        for (const auto& item : menu->items()) {
            titles.push_back(item->isSeparator() ? "-" : item->title());
        }
        return titles;
    }
    /// A main window that is visible, its controller registered as "MainForm".
    void showMainWindow() {
        const auto main = std::make_shared<MainFormDouble>();
        WindowManager::shared().adoptViewController("MainForm", main, FrameType::View);
        mainWindow_ = plat::Window::create({0, 0, 200, 100}, plat::kWindowStyleTitled);
        mainWindow_->setContentView(main->view());
        mainWindow_->orderFront();
        // SetUp records "MainForm" as not visible; without this the shell's record would
        // contradict the window just ordered to the front.
        shell->windows["MainForm"].windowVisible = true;
    }

    // Null until showMainWindow() runs. Kept here so that the window outlives that helper and
    // TearDown can close it.
    std::shared_ptr<plat::Window> mainWindow_;
};

TEST_F(StatusBarTest, ShowStatusBarShowsOneItemAndRemovesIt) {
    wrapper = StatusBarWrapper::create();  // the default is true
    ASSERT_EQ(items(), 1u);
    // Held to the end of the test: while the old controller lives, a new one cannot get its
    // address, so the later comparison of the two pointers means something.
    const auto first = controller();
    ASSERT_TRUE(first);
    EXPECT_EQ(WindowManager::shared().getViewController(StatusBarController::kName), first);
    EXPECT_EQ(first->frameType(), FrameType::View);
    EXPECT_EQ(wrapper->statusItem()->view(), first->view());
    EXPECT_EQ(wrapper->statusItem()->iconView(), first->outlets().logoBtn);
    EXPECT_EQ(wrapper->statusItem()->width(), 355);

    struct Step {
        Value value;
        std::size_t items;
        bool controller;
    };
    // The steps build on each other on one wrapper. The text "false" comes while the item is
    // shown, so taking it for a boolean would give 0 items instead of 1. The repeated false finds
    // nothing left to remove, and the number 1, unlike text, does count as true.
    const std::vector<Step> steps{
        {Value(true), 1, true},     // a second true makes no second item
        {Value("false"), 1, true},  // text answers no boolean: nothing
        {Value(false), 0, false},  {Value(false), 0, false}, {Value(1), 1, true},
    };
    for (const auto& step : steps) {
        showSetting(step.value);
        EXPECT_EQ(items(), step.items) << step.value.description();
        EXPECT_EQ(controller() != nullptr, step.controller) << step.value.description();
    }
    EXPECT_NE(controller(), first) << "shown again, a new controller";
    wrapper.reset();
    EXPECT_EQ(items(), 0u) << "the wrapper took its item with it";
}

TEST_F(StatusBarTest, SimpleModeHidesTheControlsNarrowsStoresAndTrimsTheMenu) {
    wrapper = StatusBarWrapper::create();
    const auto bar = controller();
    // Moves the clock by nothing but runs the main loop twice, so that work queued while the item
    // was made is done before the label is read.
    advance(0);
    EXPECT_EQ(wrapper->statusItem()->label(), StatusBarController::kIdleTitle) << "the lyric's idle line";
    EXPECT_EQ(menuTitles(), (std::vector<std::string>{"喜欢", "删除歌曲", "-", "收起任务栏", "退出"}));

    bar->modeClick();
    EXPECT_TRUE(bar->simpleMode());
    EXPECT_TRUE(bar->outlets().controlArea->isHidden());
    // The view and the status item each hold a width of their own, and both must go from 355 to
    // 37.
    EXPECT_EQ(bar->view()->frame().width(), 37);
    EXPECT_EQ(wrapper->statusItem()->width(), 37);
    EXPECT_EQ(hub().dataForSection("Base", std::string("StatusBarStatus")), Value(true));
    // Asserted, not expected, because back() on an empty list in the next check would be
    // undefined.
    ASSERT_FALSE(listener->heard.empty());
    EXPECT_EQ(listener->heard.back().first, "Base");
    EXPECT_EQ(wrapper->statusItem()->label(), "");
    // Like and delete are gone, but the separator that followed them stays as the first entry, and
    // the collapse entry has become the expand entry.
    EXPECT_EQ(menuTitles(), (std::vector<std::string>{"-", "展开任务栏", "退出"}));

    bar->modeClick();
    EXPECT_FALSE(bar->outlets().controlArea->isHidden());
    EXPECT_EQ(bar->view()->frame().width(), 355);
    // Going back stores an explicit false; the key is not just removed.
    EXPECT_EQ(hub().dataForSection("Base", std::string("StatusBarStatus")), Value(false));
}

// Each case plays one start of the program: the mode is stored while no item exists, the wrapper
// is made, and the result is read without any click. `written` says whether the start itself made
// a change that the listener heard.
TEST_F(StatusBarTest, TheStoredModeAppliesWhenShown) {
    struct Case {
        Value stored;
        bool simple;
        double width;
        bool written;
    };
    // A stored true turns the full mode into the simple one during the start, which narrows the
    // view to 37 and is heard as a change. The text "1" is no boolean and leaves the full mode in
    // place, just as false does.
    const std::vector<Case> cases{
        {Value(true), true, 37, true},
        // Already the mode: nothing changes, the loaded width stays.
        {Value(false), false, 355, false},
        {Value("1"), false, 355, false},
    };
    for (const auto& c : cases) {
        storeMode(c.stored);
        // Emptied between storing the mode and making the wrapper, so that only what the start
        // causes is counted.
        listener->heard.clear();
        wrapper = StatusBarWrapper::create();
        EXPECT_EQ(controller()->simpleMode(), c.simple) << c.stored.description();
        EXPECT_EQ(controller()->view()->frame().width(), c.width) << c.stored.description();
        EXPECT_EQ(!listener->heard.empty(), c.written) << c.stored.description();
        // Resetting the wrapper alone would not do: this also takes the controller out of the
        // registry and lets ten seconds of delayed work run, so the next case inherits nothing.
        closeController();
    }
}

// Length and position come in milliseconds, and the ring holds whole seconds, cut and not rounded:
// 61500 gives 61 and 999.9 gives 0.
TEST_F(StatusBarTest, TheRingCountsWholeSecondsAndEmptiesWhenPlaybackEnds) {
    wrapper = StatusBarWrapper::create();
    const auto& logo = *controller()->outlets().logoBtn;
    struct Case {
        Value duration;
        Value position;
        long max;
        long current;
        double band;
    };
    // The last number is the height of the filled band, which is at most 22. For 61 of 200
    // seconds, 61 * 22 / 200 = 6.71 becomes 7. A position past the end, 250 of 200, keeps its 250
    // as the current value, but the band stops at 22 instead of 27.5. A length given as text
    // counts as not known.
    const std::vector<Case> cases{
        {Value(200000), Value(61500), 200, 61, 7},
        {Value(200000.0), Value(999.9), 200, 0, 0},
        {Value(200000), Value(250000), 200, 250, 22},
        // The length is not known yet: the ring stays empty.
        {Value(0), Value(61500), 0, 0, 0},
        {Value(), Value(61500), 0, 0, 0},
        {Value("200000"), Value(61500), 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The length is in the hub before the position is sent, so that the ring has both when the
        // position reaches it.
        hub().updateValue(c.duration, "playDuration", HubValueKind::PlayAttribute, false);
        play("playPosition", c.position);
        EXPECT_EQ(logo.max(), c.max) << c.duration.description() << " " << c.position.description();
        EXPECT_EQ(logo.current(), c.current) << c.duration.description() << " " << c.position.description();
        EXPECT_EQ(logo.maskRect().height(), c.band) << c.duration.description();
    }
    // Each round first fills the ring to 61 of 200 again, so that an empty ring is the work of
    // this status and not left over from the round before. Status 7 comes last, after three that
    // emptied the ring, and must leave it as it is.
    for (const int status : {8, 9, 10, 7}) {
        hub().updateValue(Value(200000), "playDuration", HubValueKind::PlayAttribute, false);
        play("playPosition", Value(61500));
        play("playStatus", Value{{"status", status}});
        const bool empties = status != 7;
        EXPECT_EQ(logo.current(), empties ? 0 : 61) << "status " << status;
        EXPECT_EQ(logo.max(), empties ? 0 : 200) << "status " << status;
    }
}

TEST_F(StatusBarTest, ImagesAndLyricStylesFollowTheAppearance) {
    // The item is made under the dark look; the loop then sends dark once more and after it
    // removes the style, which stands for the light look.
    setAppearance(Value("Dark"));
    wrapper = StatusBarWrapper::create();
    const auto& bar = *controller();
    // The colour of the last "nodraw" style. If that is not a ColorLyricStyle, the cast gives null
    // and a default colour is returned instead of reading through the null pointer.
    const auto nodraw = [&] {
        const auto& styles = bar.outlets().lyricV->imageProvider().getStyles("nodraw");
        const auto colour = std::dynamic_pointer_cast<ColorLyricStyle>(styles.back());
        return colour ? colour->gradientColors.front() : plat::Color();
    };
    struct Look {
        Value style;
        const char* logo;
        const char* logoDown;
        const char* pre;
        const char* pause;
        plat::Color text;
    };
    // The two logos change places between the looks: the one shown normally in one look is the
    // pressed one in the other.
    const std::vector<Look> looks{
        {Value("Dark"), "StatusBarLogoDark", "StatusBarLogoLight", "StatusBarPreDarkNormal", "StatusBarPauseDarkNormal",
         plat::Color::white()},
        {Value(), "StatusBarLogoLight", "StatusBarLogoDark", "StatusBarPreNormal", "StatusBarPauseNormal",
         plat::Color::grey(7.0 / 255.0, 1)},
    };
    for (const auto& look : looks) {
        setAppearance(look.style);
        // Every picture must exist before the comparisons below; if a name were not found, two
        // null pointers could compare equal and hide it.
        for (const char* name : {look.logo, look.logoDown, look.pre, look.pause}) {
            ASSERT_NE(plat::Image::named(name), nullptr) << name << " was not drawn";
        }
        const auto& logo = *bar.outlets().logoBtn;
        EXPECT_EQ(logo.normalImage, plat::Image::named(look.logo)) << look.logo;
        EXPECT_EQ(logo.downImage, plat::Image::named(look.logoDown)) << look.logo;
        EXPECT_EQ(logo.image(), plat::Image::named(look.logo)) << "shown at once";
        EXPECT_EQ(bar.outlets().preBtn->normalImage, plat::Image::named(look.pre));
        EXPECT_EQ(bar.outlets().playBtn->selectNormalImage, plat::Image::named(look.pause));
        // The pictures checked for like and delete have the same name in both looks, so they are
        // not part of Look.
        EXPECT_EQ(bar.outlets().likeBtn->selectNormalImage, plat::Image::named("StatusBarLikeNormal"));
        EXPECT_EQ(bar.outlets().deleteBtn->hoverImage, plat::Image::named("MiniDeleteHov"));
        EXPECT_EQ(nodraw(), look.text);
        EXPECT_EQ(bar.outlets().lyricV->styleNames(), (std::vector<std::string>{"nodraw", "draw"}));
    }
}

// Runs the target and action each button carries instead of sending it a mouse event, so this
// checks the wiring alone, not the hit testing.
TEST_F(StatusBarTest, ButtonsGoToThePlayersClickHandlers) {
    wrapper = StatusBarWrapper::create();
    const auto& bar = *controller();
    const std::vector<std::pair<std::shared_ptr<PolymButton>, std::string>> buttons{
        {bar.outlets().preBtn, "playPre"},
        {bar.outlets().nextBtn, "playNext"},
        {bar.outlets().likeBtn, "like"},
        {bar.outlets().deleteBtn, "deleted"},
    };
    for (const auto& [button, call] : buttons) {
        // Emptied for each button, so that the comparison proves this button made exactly one
        // call.
        shell->calls.clear();
        ASSERT_TRUE(button->target()) << call;
        button->target()->performAction(button->action(), button.get());
        EXPECT_EQ(shell->calls, std::vector<std::string>{call});
    }
    shell->calls.clear();
    wrapper->statusItem()->performSecondaryAction();  // a tray's middle click
    EXPECT_EQ(shell->calls, std::vector<std::string>{"play"});
}

// One click has two ways to go. With no visible main window the shell is asked to restore it; with
// a visible one the shell hears nothing and the application is activated, with the reason given as
// its source.
TEST_F(StatusBarTest, TheLogoRestoresAHiddenMainWindowAndActivatesAVisibleOne) {
    wrapper = StatusBarWrapper::create();
    auto& bar = *controller();
    bar.statusBarModeClick();
    EXPECT_EQ(shell->calls, std::vector<std::string>{"resetoreShow NO"});

    showMainWindow();
    shell->calls.clear();
    // Made inactive first, so that the click has an activation to bring about.
    plat::Application::shared().resignActive();
    // Filled from inside the notification and empty if none comes, so the comparison below also
    // proves that the application became active.
    std::optional<std::uint64_t> source;
    auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kApplicationDidBecomeActiveNotification,
        [&](const plat::Notification&) { source = ZQAppActivate::shared().source(); });
    bar.statusBarModeClick();
    EXPECT_EQ(source, ZQAppActivate::kSourceStatusBarShowMain);
    EXPECT_TRUE(shell->calls.empty());
}

TEST_F(StatusBarTest, APressWhileInactiveReactivatesAQuarterSecondAfterAWindowBecameMain) {
    wrapper = StatusBarWrapper::create();
    auto& bar = *controller();
    showMainWindow();
    auto& app = plat::Application::shared();

    plat::Event press;
    press.type = plat::EventType::LeftMouseDown;
    app.becomeActive();
    bar.outlets().logoBtn->mouseDown(press);
    EXPECT_FALSE(bar.needReactive()) << "active: nothing to do";

    // The same press as before, now while inactive: only the state at the moment of the press
    // decides whether the flag is set.
    app.resignActive();
    bar.outlets().logoBtn->mouseDown(press);
    EXPECT_TRUE(bar.needReactive());

    std::optional<std::uint64_t> source;
    auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kApplicationDidBecomeActiveNotification,
        [&](const plat::Notification&) { source = ZQAppActivate::shared().source(); });
    auto other = plat::Window::create({0, 0, 50, 50}, plat::kWindowStyleTitled);
    other->makeKeyAndOrderFront();  // becomes main
    // Delayed work reaches the main queue from a timer thread of its own.
    const auto activated = [&] {
        return plat::RunLoop::main().runUntil([&] { return source.has_value(); },
                                              test::scaled(std::chrono::milliseconds(200)));
    };
    // The two steps enclose the quarter second: 0.2 is still short of 0.25, and with 0.1 more the
    // clock stands at 0.3.
    advance(0.2);
    EXPECT_FALSE(activated()) << "too early";
    advance(0.1);
    EXPECT_TRUE(activated());
    EXPECT_EQ(source, ZQAppActivate::kSourceStatusBarReactivate);
    EXPECT_FALSE(bar.needReactive());
    // TearDown knows only mainWindow_, so a window made in the test is closed by the test.
    other->close();
}

// The desktop's tray clicks the logo in the item's window while another
// application is in front: the press must find the application inactive,
// or neither the click nor the reactivation brings the main window back.
TEST_F(StatusBarTest, AClickOnTheItemRaisesTheMainWindowFromBehindAnother) {
    wrapper = StatusBarWrapper::create();
    showMainWindow();
    const auto other = plat::Window::create({0, 0, 50, 50}, plat::kWindowStyleTitled);
    // Put in front after the main window was shown, so that the rank check below can only pass if
    // the click moved the main window.
    other->makeKeyAndOrderFront();
    auto& app = plat::Application::shared();
    app.resignActive();

    const auto& window = wrapper->statusItem()->window();
    const auto& logo = *controller()->outlets().logoBtn;
    plat::Event click;
    click.window = window;
    click.clickCount = 1;
    // The event carries window coordinates, so the middle of the logo is converted out of the
    // button's own; the null view stands for the window.
    click.locationInWindow = logo.convertPointToView({logo.bounds().midX(), logo.bounds().midY()}, nullptr);
    click.type = plat::EventType::LeftMouseDown;
    window->sendEvent(click);
    EXPECT_FALSE(app.isActive()) << "the press activated the application";
    // The event went in through the window and not to the button directly, so this flag also shows
    // that the press landed on the logo.
    EXPECT_TRUE(controller()->needReactive());
    // The release reuses the event with its place and click count. The activation belongs to the
    // release: after the press alone the application was still inactive.
    click.type = plat::EventType::LeftMouseUp;
    window->sendEvent(click);

    EXPECT_TRUE(app.isActive());
    EXPECT_TRUE(mainWindow_->isKeyWindow());
    const auto ordered = app.orderedWindows();
    // The place in the front-to-back order, 0 for the frontmost. A window not in the list gets the
    // list's length and so ranks behind all that are in it.
    const auto rank = [&](const std::shared_ptr<plat::Window>& w) {
        return std::find(ordered.begin(), ordered.end(), w) - ordered.begin();
    };
    EXPECT_LT(rank(mainWindow_), rank(other)) << "the main window stayed behind";
    // The main window became main: the reactivation follows.
    advance(0.3);
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return !controller()->needReactive(); },
                                               test::scaled(std::chrono::milliseconds(200))));
    EXPECT_TRUE(mainWindow_->isVisible());
    other->close();
}

}  // namespace
