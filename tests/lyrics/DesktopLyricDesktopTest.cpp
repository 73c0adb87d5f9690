// The desktop lyric window on a virtual X display: opened by the play
// controls' lyric button through the real registry, fed by the real hub and
// lyric manager from a loopback lyric server, read back from its pixels and
// driven by xdotool: the wipe, the settings popover's road, the lock and
// the see-through window over a compositing manager.

#include "LyricFixtures.h"
#include "LyricHubPlayer.h"
#include "LyricMenusFixture.h"
#include "LyricServer.h"
#include "LyricTestHome.h"
#include "foundation/controls/PolymButton.h"
#include "lyrics/desktop/DesktopView.h"
#include "lyrics/desktop/DesktopViewController.h"
#include "lyrics/settings/FontCellView.h"
#include "lyrics/settings/FontSelectingView.h"
#include "lyrics/settings/LyricSettingPopover.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/LyricViewLogicHandler.h"
#include "platform/app/UserDefaults.h"
#include "platform/controls/TableView.h"
#include "platform/desktop/DesktopFixture.h"
#include "platform/view/Popover.h"
#include "platform/view/WindowSystem.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "shell/RegistryPlayerShell.h"
#include "support/OpenedByName.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>

namespace desktop_lyric_desktop_test {
namespace {

using desktoptest::runUntil;
using lyric_menus_test::SettingsListener;

AppNotifyCenter& hub() { return test::lyricHub(); }

/// Every pixel of a window, grabbed at once: one X round trip.
class Shot {
public:
    // A window that is not realized has no GdkWindow. The shot then stays empty with width and
    // height 0, so the counting loops find nothing and a caller that polls simply tries again.
    explicit Shot(const plat::Window& window) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(desktoptest::gtkWindowOf(window)));
        const int width = gdk ? gdk_window_get_width(gdk) : 0;
        const int height = gdk ? gdk_window_get_height(gdk) : 0;
        pixbuf_ = gdk ? gdk_pixbuf_get_from_window(gdk, 0, 0, width, height) : nullptr;
    }
    ~Shot() {
        if (pixbuf_) g_object_unref(pixbuf_);
    }
    // The shot owns one reference to the pixbuf and the destructor gives it back; a copy would
    // give it back twice.
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;

    int width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_) : 0; }
    int height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_) : 0; }
    /// From the top left.
    std::array<int, 3> at(int x, int y) const {
        // Rows may be padded, so the step down is the row stride and not width times channels.
        // There is no bounds check: x and y must lie inside a shot that was really taken.
        const guchar* p = gdk_pixbuf_get_pixels(pixbuf_) + y * gdk_pixbuf_get_rowstride(pixbuf_) +
                          x * gdk_pixbuf_get_n_channels(pixbuf_);
        return {p[0], p[1], p[2]};
    }
    /// Pixels matching `is`, left and right of `split`, in the rows of the
    /// lyric's band.
    std::pair<int, int> count(const std::function<bool(const std::array<int, 3>&)>& is, int split, int top,
                              int bottom) const {
        std::pair<int, int> found{0, 0};
        for (int y = std::max(0, top); y < std::min(height(), bottom); ++y) {
            for (int x = 0; x < width(); ++x) {
                // Five columns around the split are left out, for a split of 100 those from 98 to
                // 102, because glyph edges there can mix both colours.
                if (std::abs(x - split) <= 2 || !is(at(x, y))) continue;
                (x < split ? found.first : found.second) += 1;
            }
        }
        return found;
    }
    /// The rows holding any pixel that `is` matches.
    int inkRows(const std::function<bool(const std::array<int, 3>&)>& is) const {
        int rows = 0;
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                if (is(at(x, y))) {
                    ++rows;
                    // One match settles the row, so the result measures how tall the ink is and
                    // not how much of it there is.
                    break;
                }
            }
        }
        return rows;
    }

private:
    GdkPixbuf* pixbuf_ = nullptr;
};

/// Ink of a played colour (at 0.9 over the dark backdrop) and of white.
std::function<bool(const std::array<int, 3>&)> playedInk(int red, int green, int blue) {
    return [=](const std::array<int, 3>& p) {
        // The backdrop is 0x18 in each channel. For 4cf0ff this gives 70, 218 and 231, and each
        // channel may differ by up to 23, which leaves room for rendering but keeps white, with
        // its red above 200, out.
        const auto blend = [](int c) { return int(c * 0.9 + 0x18 * 0.1); };
        return std::abs(p[0] - blend(red)) < 24 && std::abs(p[1] - blend(green)) < 24 &&
               std::abs(p[2] - blend(blue)) < 24;
    };
}
bool whiteInk(const std::array<int, 3>& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
// The bare backdrop is 0x18, or 24, in each channel, so 90 passes glyphs of either colour and
// leaves the backdrop out.
bool anyInk(const std::array<int, 3>& p) { return p[0] > 90 || p[1] > 90 || p[2] > 90; }

/// Moves the X pointer to a point of a kit window (y up from its bottom).
void pointTo(const plat::Window& window, const plat::Point& inWindow) {
    // Kit coordinates run upwards and X coordinates downwards, so y is turned over against the
    // bottom of the screen: with a bottom of 800, a kit y of 760 becomes 40. The --sync option
    // makes xdotool wait until the pointer has moved.
    const plat::Point kit = window.convertPointToScreen(inWindow);
    const double bottom = desktoptest::backend().windowSystem().coordinates().bottom;
    ASSERT_EQ(test::runProcess(
                  {"xdotool", "mousemove", "--sync", std::to_string(int(kit.x)), std::to_string(int(bottom - kit.y))})
                  .exitCode,
              0);
}
void pointAtCentre(const plat::View& view) {
    // Converting to a null view gives window coordinates, which is what pointTo expects.
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    pointTo(*view.window(), {inWindow.midX(), inWindow.midY()});
}
void clickAtCentre(const plat::View& view) {
    pointAtCentre(view);
    ASSERT_EQ(test::runProcess({"xdotool", "click", "1"}).exitCode, 0);
}
/// Moves the X pointer to a corner of the screen, away from every window.
void pointAway() { ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--sync", "1275", "795"}).exitCode, 0); }
// The condition never holds, so the loop keeps handling events for the whole span.
void idleFor(std::chrono::milliseconds span) {
    runUntil([] { return false; }, span);
}
// False as well for a null window or one without a GTK window, so it can be polled while a window
// is still being opened or after it has closed.
bool isMapped(const std::shared_ptr<plat::Window>& window) {
    GtkWindow* gtk = window ? desktoptest::gtkWindowOf(*window) : nullptr;
    return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
}

void play(const std::string& key, const plat::Value& value) {
    hub().updateValue(value, key, HubValueKind::PlayAttribute, true);
}

// Gives each test a lyric server, folder and settings of its own. The services, the hub and the
// playing record are shared by the whole process, so the constructor sets them to a known state
// and the destructor undoes what a song left in them.
class DesktopLyricDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktoptest::backend();
        // Installed once for all tests of the suite, before the first press of the lyric button.
        PlayerShell::install(std::make_shared<RegistryPlayerShell>());
    }

    DesktopLyricDesktop() {
        std::filesystem::create_directories(lyricFolder_);
        // The lyric manager is set up first, because the playing record's services are given the
        // shared manager in the next statement.
        LyricManager::installServices({lyricFolder_, test::requesterFileDownload(5), 1});
        PlayingInfo::installServices({LyricManager::shared(), nullptr});
        // Known starting values, stored without notifying anyone. The tests rely on them: the
        // first colour sought is 4cf0ff, and one press of the larger button must lead from 16 to
        // 17.
        hub().updateValue(plat::Dictionary{{"color", "4cf0ff"}, {"fontSize", 16}, {"fontFamily", "苹方-简"}}, "Lyric",
                          HubValueKind::Settings, false);
        hub().updateValue(plat::Dictionary{{"status", false}}, "DesktopView", HubValueKind::Settings, false);
        // The lock outlives its window, and one test ends with it set; without this a later window
        // would open locked.
        plat::UserDefaults::standard().removeObjectForKey(DesktopView::kLockKey);
        DesktopViewController::resetFirstPlacement();
    }
    ~DesktopLyricDesktop() override {
        if (const auto shown = WindowManager::shared().getViewController(DesktopViewController::kName)) {
            WindowManager::shared().closeViewController(shown);
        }
        // Lets work left over from closing the window run while the services it may use are still
        // installed.
        idleFor(std::chrono::milliseconds(100));
        const auto& record = PlayingInfo::shared();
        {
            // The record is its own lock. The braces release it before the services are replaced.
            std::lock_guard lock(*record);
            record->songHash.clear();
            record->songName.clear();
            record->UID4Lyric.clear();
        }
        PlayingInfo::installServices({});
        test::lyricHubPlayer()->playerStatus().set(PlayerStatus::PipelineBuilt);
    }

    /// Serves the "Rain" record and starts its song: "Ra" from 1000 ms for
    /// 300 ms, then "in" for 200 ms.
    void startSong() {
        // The content of a reply is itself JSON text inside the route's value, so each body is
        // serialized separately.
        const auto json = [](const plat::Value& value) { return plat::json::serialize(value); };
        // The two routes belong together: the search offers one candidate with the access key
        // "AK", and the download route is named after that key.
        server_.setRoutes(plat::Value{
            {"search",
             plat::Value{{"body", json(plat::Value{
                                      {"status", 200},
                                      {"info", "OK"},
                                      {"candidates", plat::Array{plat::Value{
                                                         {"accesskey", "AK"}, {"id", "1"}, {"contenttype", 0}}}}})}}},
            {"download:AK", plat::Value{{"body", json(plat::Value{{"status", 200},
                                                                  {"info", "OK"},
                                                                  {"content", LyricFixtures::shared().text("zlib.b64")},
                                                                  {"charset", "utf8"}})}}},
        });
        {
            const auto& record = PlayingInfo::shared();
            // The record is filled under its lock, and the lock is released before the hub hands
            // the record on, so a listener can lock it in turn.
            std::lock_guard lock(*record);
            record->songHash = "DESKHASH";
            record->songName = "Rain";
            record->duration = 215000;
            record->UID4Lyric = "DESKHASH.zql";
        }
        // Sent after the fields are set, since listeners receive the record itself and read the
        // song from it.
        play("playSongInfo", plat::Value(plat::ObjectRef(PlayingInfo::shared())));
        test::lyricHubPlayer()->playerStatus().set(PlayerStatus::Ready);
    }

    /// The window opened by the lyric button, its lyric shown.
    std::shared_ptr<DesktopViewController> openWithLyric() {
        // The button is a toggle, so the window must be closed at this point; otherwise the press
        // would close it.
        PlayControllerHandler::lyricClick();
        auto controller = std::dynamic_pointer_cast<DesktopViewController>(
            WindowManager::shared().getViewController(DesktopViewController::kName));
        EXPECT_TRUE(controller);
        // A missing window is recorded as a failure and returned as null, so callers must check
        // the result before using it.
        if (!controller) return nullptr;
        // The song starts once the lyric handler exists, as the lyric is later awaited through
        // that handler.
        EXPECT_TRUE(runUntil([&] { return isMapped(controller->window()) && controller->lyricHandler(); }));
        startSong();
        EXPECT_TRUE(
            runUntil([&] { return controller->lyricHandler()->downLyric(); }, test::scaled(std::chrono::seconds(20))))
            << "the lyric never reached the window";
        // "Ra" lasts from 1000 to 1300 ms and "in" until 1500, so 1400 stands halfway through the
        // second word, with both colours on show.
        play("playPosition", 1400);
        return controller;
    }

    /// The window-space x where the wipe of "Rain" at 1400 ms stands: the
    /// first word and half the second, from the line's left.
    static int wipeX(const DesktopViewController& controller, const Shot& shot) {
        // Needs a lyric already loaded, as it reads the first line and its two words from the
        // view.
        const auto lyric = controller.lyricView();
        const LineWordInfo& line = lyric->getLineWord(0).at(0);
        const double sung = line.keyWords[0].width + 0.5 * line.keyWords[1].width;
        const plat::Rect inWindow = lyric->convertRectToView(lyric->bounds(), nullptr);
        // Centred line; the line's image is in pixels of the window's scale.
        const double scale = double(shot.width()) / controller.window()->frame().width();
        return int((inWindow.midX() - line.size.width / 2 / scale + sung / scale) * scale);
    }

    /// The ink of the lyric at 1400 ms in the played colour and in white,
    /// left and right of the wipe at `split`.
    struct Wipe {
        int split = 0;
        std::pair<int, int> played;
        std::pair<int, int> white;
        bool settled() const {
            // Each colour must have clear ink on its own side and not one pixel on the other. The
            // first part rejects a blank window, the second a frame drawn for another position.
            return played.first > 20 && played.second == 0 && white.second > 20 && white.first == 0;
        }
    };
    /// The wipe once the window shows it in place: a loaded machine may show
    /// frames drawn before the position reached the view. As it last stood
    /// when it never settles.
    static Wipe settledWipe(const DesktopViewController& controller) {
        Wipe wipe;
        runUntil([&] {
            // The shot and the split are taken anew in each round, so both always describe the
            // same moment.
            const Shot shot(*controller.window());
            wipe.split = wipeX(controller, shot);
            wipe.played = shot.count(playedInk(0x4c, 0xf0, 0xff), wipe.split, 0, shot.height());
            wipe.white = shot.count(whiteInk, wipe.split, 0, shot.height());
            return wipe.settled();
        });
        return wipe;
    }

    test::TempDir home_;
    // Members are built in the order they are declared: the folder's path needs home_, and the
    // addresses below need the running server_. They are torn down in reverse, after the
    // destructor's body has closed the window.
    const std::filesystem::path lyricFolder_ = home_ / "Lyric";
    test::LyricServer server_;
    test::ScopedLyricAddresses addresses_{server_.url("/search"), server_.url("/download")};
    test::ScopedLyricReachability reachable_{plat::Reachability::kReachableViaLocalNetwork};
};

TEST_F(DesktopLyricDesktop, TheLyricButtonShowsTheWipeAboveOtherWindowsAndHidesItAgain) {
    // Must live as long as the test, because the states checked below are kept up by a window
    // manager.
    const desktoptest::WindowManagerSession manager;
    if (!manager.running()) GTEST_SKIP() << "no window manager here";
    PlayControllerHandler::lyricClick();
    const auto controller = test::openedByName<DesktopViewController>(DesktopViewController::kClassName);
    ASSERT_TRUE(runUntil([&] { return isMapped(controller->window()) && controller->lyricHandler(); }));
    // Checked before startSong, while there is no lyric to take the tip's place; this is why
    // openWithLyric is not used here.
    EXPECT_TRUE(controller->lyricView()->showingTips()) << "the title tip first";
    const std::string xid = std::to_string(desktoptest::xidOf(*controller->window()));
    // The window manager changes the property in its own time, so it is read again until both
    // states are present.
    EXPECT_TRUE(runUntil([&] {
        const std::string state = test::runProcess({"xprop", "-id", xid, "_NET_WM_STATE"}).output;
        return state.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
               state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
    })) << test::runProcess({"xprop", "-id", xid, "_NET_WM_STATE"}).output;

    startSong();
    ASSERT_TRUE(
        runUntil([&] { return controller->lyricHandler()->downLyric(); }, test::scaled(std::chrono::seconds(20))));
    play("playPosition", 1400);
    const Wipe wipe = settledWipe(*controller);
    // The four conditions of settled(), checked one by one so that a failure names the side and
    // colour that went wrong.
    EXPECT_GT(wipe.played.first, 20) << "played ink left of " << wipe.split;
    EXPECT_EQ(wipe.played.second, 0) << "no played ink right of the wipe";
    EXPECT_GT(wipe.white.second, 20) << "white ink right of " << wipe.split;
    EXPECT_EQ(wipe.white.first, 0) << "no white ink left of the wipe";

    PlayControllerHandler::lyricClick();
    // The controller is still held here, so its window can be asked after the manager has let go
    // of it.
    EXPECT_TRUE(runUntil([&] { return !isMapped(controller->window()); }));
    EXPECT_FALSE(hub().dataForSection("DesktopView", "status").toBool());
}

TEST_F(DesktopLyricDesktop, TheSettingsButtonRestylesTheLyricAndTellsThePageNothing) {
    const auto controller = openWithLyric();
    ASSERT_TRUE(controller);
    // From now on: the lyric button itself told the page.
    const auto page = std::make_shared<SettingsListener>(true);
    hub().addNotifyWithDelegate(page);
    const auto window = controller->window();
    const auto view = controller->desktopView();
    // The row count below is a baseline, so the lyric has to be fully drawn first; an empty window
    // would let any later ink pass as growth.
    ASSERT_TRUE(settledWipe(*controller).settled()) << "the lyric was never drawn";
    const int rowsBefore = Shot(*window).inkRows(anyInk);

    // The buttons stay hidden until the pointer is over the window, so hovering comes before the
    // click.
    pointTo(*window, {40, 40});
    ASSERT_TRUE(runUntil([&] { return !view->buttonOfSetting.lock()->isHidden(); }));
    clickAtCentre(*view->buttonOfSetting.lock());
    const auto& settings = controller->settingPopover();
    ASSERT_TRUE(
        runUntil([&] { return settings->popoverController() && isMapped(settings->popoverController()->window()); }));
    const auto panel = settings->lyricSettingView();
    ASSERT_TRUE(panel);
    // Blue is the button for the colour set in the constructor, so the panel has taken over the
    // stored settings.
    ASSERT_TRUE(runUntil([&] { return panel->buttonOfBlue.lock()->isSelected(); }));

    clickAtCentre(*panel->buttonOfGreen.lock());
    ASSERT_TRUE(runUntil([] { return LyricSettingView::hexColorOfSelected(hub()) == "43df91"; }));
    EXPECT_TRUE(runUntil([&] {
        // The middle of the window serves as the split here: the line is centred and its first
        // word is sung, so played ink must lie in the left half.
        const Shot shot(*window);
        return shot.count(playedInk(0x43, 0xdf, 0x91), shot.width() / 2, 0, shot.height()).first > 20;
    })) << "the played ink turns green";

    std::shared_ptr<PolymButton> larger;
    // The panel's larger button is found by the action it sends, among the panel's direct
    // subviews.
    for (const auto& sub : panel->subviews()) {
        if (const auto button = std::dynamic_pointer_cast<PolymButton>(sub);
            button && button->action() == "fontUpper:") {
            larger = button;
        }
    }
    ASSERT_TRUE(larger);
    clickAtCentre(*larger);
    ASSERT_TRUE(runUntil([] { return LyricSettingView::fontSizeOfSelected(hub()) == 17; }));
    // A larger font covers more pixel rows, which shows that the lyric was redrawn and not just
    // the setting stored.
    EXPECT_TRUE(runUntil([&] { return Shot(*window).inkRows(anyInk) > rowsBefore; })) << "the glyphs grow taller";

    const auto beforeFamily = std::make_shared<Shot>(*window);
    // Pointing is enough to open the family list; no click is sent.
    pointAtCentre(*panel->buttonOfFontSetting.lock());
    ASSERT_TRUE(runUntil([&] { return panel->popoverController() && isMapped(panel->popoverController()->window()); }));
    const auto list =
        std::dynamic_pointer_cast<FontSelectingView>(panel->popoverController()->contentViewController()->view());
    ASSERT_TRUE(list);
    ASSERT_FALSE(list->families().empty()) << "scripts/setup installs the CJK families";
    // A family other than the one drawn now: the stored choice outlives a run.
    const auto& families = list->families();
    // Choosing the current family would change no pixel and the wait below would run out, so the
    // first different one is taken.
    const auto other = std::ranges::find_if(
        families, [](const std::string& family) { return family != LyricSettingView::fontFamilyOfSelected(hub()); });
    ASSERT_NE(other, families.end());
    const std::string chosen = *other;
    // Table rows follow the order of the families, so the position in the list is also the row
    // number.
    const auto row = std::dynamic_pointer_cast<FontCellView>(
        list->tableView()->viewAtRow(static_cast<int>(std::distance(families.begin(), other))));
    ASSERT_TRUE(row);
    clickAtCentre(*row);
    ASSERT_TRUE(runUntil([&] { return LyricSettingView::fontFamilyOfSelected(hub()) == chosen; }));
    EXPECT_TRUE(runUntil(
        [&] {
            const Shot now(*window);
            int changed = 0;
            for (int y = 0; y < now.height(); ++y) {
                for (int x = 0; x < now.width(); ++x) changed += now.at(x, y) != beforeFamily->at(x, y);
            }
            // More than 20 changed pixels are asked for, so a stray difference does not pass as a
            // new typeface.
            return changed > 20;
        },
        test::scaled(std::chrono::seconds(120))))  // a new family's fonts are loaded and laid out first
        << "the glyphs are drawn in the chosen family";

    // With the pointer away from all of them the popovers close from the inside out, the list
    // before the panel that opened it.
    pointAway();
    EXPECT_TRUE(runUntil([&] { return !panel->popoverController(); }, test::scaled(std::chrono::seconds(5))))
        << "the list closes first";
    EXPECT_TRUE(runUntil([&] { return !settings->popoverController(); }, test::scaled(std::chrono::seconds(5))))
        << "then the popover";
    hub().removeNotifyWithDelegate(page);
    // Colour, size and family were all changed while the listener was registered, and it heard
    // nothing.
    EXPECT_TRUE(page->heard.empty());
}

TEST_F(DesktopLyricDesktop, ALockedWindowLetsAClickThroughToTheWindowBeneath) {
    // Covers the whole test screen, so a click that passes through the lyric window has to land on
    // the recording view.
    const auto beneath = desktoptest::mappedWindow(0, 0, 1280, 800);
    const auto recorder = std::make_shared<desktoptest::RecordingView>(beneath->contentView()->bounds());
    beneath->contentView()->addSubview(recorder);
    const auto controller = openWithLyric();
    ASSERT_TRUE(controller);
    const auto window = controller->window();
    const auto view = controller->desktopView();
    pointTo(*window, {40, 40});
    ASSERT_TRUE(runUntil([&] { return !view->lockBtn.lock()->isHidden(); }));
    clickAtCentre(*view->lockBtn.lock());
    ASSERT_TRUE(runUntil([&] { return view->locked(); }));
    // The lock set the new input shape; a round trip to the X server makes
    // sure the server has it before the click.
    gdk_display_sync(gdk_display_get_default());

    // Earlier pointer moves may already have been recorded; once cleared, an event can come only
    // from what follows.
    recorder->events.clear();
    pointTo(*window, {60, 30});
    ASSERT_EQ(test::runProcess({"xdotool", "click", "1"}).exitCode, 0);
    EXPECT_TRUE(runUntil([&] { return !recorder->events.empty(); })) << "the click went through";
    // Although clicks pass through, the window still notices the pointer. It then offers the lock
    // button alone, and the close button stays hidden.
    EXPECT_TRUE(runUntil([&] { return !view->lockBtn.lock()->isHidden(); }, test::scaled(std::chrono::seconds(1))))
        << "the locked hover shows the lock button";
    EXPECT_TRUE(view->closeButton.lock()->isHidden());

    // The lock button still takes clicks.
    clickAtCentre(*view->lockBtn.lock());
    EXPECT_TRUE(runUntil([&] { return !view->locked(); }));

    // Locked again, closed and reopened: still locked.
    clickAtCentre(*view->lockBtn.lock());
    ASSERT_TRUE(runUntil([&] { return view->locked(); }));
    // The stored flag is awaited as well as the view's state, because the reopened window can know
    // of the lock only from what was stored.
    ASSERT_TRUE(runUntil([] { return plat::UserDefaults::standard().boolForKey(DesktopView::kLockKey); }));
    PlayControllerHandler::lyricClick();
    // The next press opens a window only if the manager has forgotten this one; pressed too early,
    // it would not give a new window.
    ASSERT_TRUE(runUntil([&] { return !WindowManager::shared().getViewController(DesktopViewController::kName); }));
    PlayControllerHandler::lyricClick();
    const auto again = test::openedByName<DesktopViewController>(DesktopViewController::kClassName);
    ASSERT_TRUE(runUntil([&] { return isMapped(again->window()); }));
    EXPECT_TRUE(again->desktopView()->locked());
    EXPECT_TRUE(again->window()->ignoresMouseEvents());
    beneath->close();
}

/// The X screen's pixel at a point of a kit window (y up from its bottom),
/// as the compositor shows it.
std::array<int, 3> screenPixel(const plat::Window& window, const plat::Point& inWindow) {
    const plat::Point kit = window.convertPointToScreen(inWindow);
    const double bottom = desktoptest::backend().windowSystem().coordinates().bottom;
    // Read from the root window, which holds the finished picture with everything beneath blended
    // in; the window's own pixels would not show that.
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), int(kit.x), int(bottom - kit.y), 1, 1);
    // No real colour has negative channels, so a failed grab cannot match an expected colour and
    // the caller goes on polling.
    if (!shot) return {-1, -1, -1};
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const std::array<int, 3> rgb{p[0], p[1], p[2]};
    g_object_unref(shot);
    return rgb;
}

TEST_F(DesktopLyricDesktop, OverACompositorTheWindowIsSeeThroughAndDarkensOnHover) {
    // Red beneath: the compositing manager paints the bare root grey, so an
    // opaque red window stands in for the desktop.
    const auto beneath = desktoptest::mappedWindow(0, 0, 1280, 800);
    beneath->setBackgroundColor({1, 0, 0, 1});
    // Held by pointer so that the process can be ended in the middle of the test.
    auto compositor = std::make_unique<test::ChildProcess>(std::vector<std::string>{"xcompmgr"});
    ASSERT_TRUE(runUntil([] { return plat::WindowSystem::screenComposites(); }, test::scaled(std::chrono::seconds(10))))
        << "xcompmgr did not start compositing";
    PlayControllerHandler::lyricClick();
    const auto controller = test::openedByName<DesktopViewController>(DesktopViewController::kClassName);
    ASSERT_TRUE(runUntil([&] { return isMapped(controller->window()) && controller->lyricHandler(); }));
    const auto window = controller->window();
    const auto view = controller->desktopView();
    // A corner of the window, away from the glyphs and the buttons.
    const plat::Point corner{6, 6};
    pointAway();
    // Pure red means that the idle window adds nothing of its own at this corner.
    EXPECT_TRUE(runUntil([&] {
        return desktoptest::near(screenPixel(*window, corner), {255, 0, 0});
    })) << desktoptest::describe(screenPixel(*window, corner));

    pointTo(*window, {40, 40});
    // On hover the red falls from 255 to about half, 128, while green and blue stay 0: a
    // half-transparent black laid over the window beneath.
    EXPECT_TRUE(runUntil([&] {
        return desktoptest::near(screenPixel(*window, corner), {128, 0, 0});
    })) << desktoptest::describe(screenPixel(*window, corner));
    EXPECT_FALSE(view->closeButton.lock()->isHidden());
    EXPECT_FALSE(view->buttonOfSetting.lock()->isHidden());
    EXPECT_FALSE(view->lockBtn.lock()->isHidden());
    pointAway();
    EXPECT_TRUE(runUntil([&] { return view->closeButton.lock()->isHidden(); }));
    EXPECT_TRUE(runUntil([&] { return desktoptest::near(screenPixel(*window, corner), {255, 0, 0}); }));

    // Without the compositor nothing shows through: the opaque backdrop.
    compositor.reset();
    // The end of compositing is noticed with a delay, so it is awaited before the backdrop is
    // checked.
    ASSERT_TRUE(runUntil([] { return !plat::WindowSystem::screenComposites(); }));
    EXPECT_TRUE(runUntil([&] {
        // The same 0x18 that playedInk blends with; the red window beneath no longer has any share
        // in the pixel.
        return desktoptest::near(screenPixel(*window, corner), {0x18, 0x18, 0x18});
    })) << desktoptest::describe(screenPixel(*window, corner));
    beneath->close();
}

}  // namespace
}  // namespace desktop_lyric_desktop_test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Made before the classes are registered and before any test runs, and kept until all of them
    // are done, since the tests share the one hub it is given.
    const test::LyricTestHome home(test::lyricHub());
    DesktopViewController::registerClasses(test::lyricViewContext());
    return RUN_ALL_TESTS();
}
