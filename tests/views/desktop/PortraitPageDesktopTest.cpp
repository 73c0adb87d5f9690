/*
 * Tests the now-playing page inside the main form by what lands on the screen: colours are read
 * back from the window, and presses come from separate xdotool processes. SetUp fills process-wide
 * registries and the shared hub before it opens the form, and TearDown releases the windows before
 * it takes handlers, shell and classes away. A test starts a window manager, waits for the form,
 * opens the page and waits for its slide to end before it measures or clicks, because positions
 * and pixels are only final then. Waits go through runUntil, so the form keeps working while a
 * condition is polled.
 */
#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/LyricDictionary.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/view/LyricView.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/ImageView.h"
#include "platform/files/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "service/offline/ADZipURLProtocol.h"
#include "shell/RegistryPlayerShell.h"
#include "shell/ShellCmdHandlerServices.h"
#include "shell/commands/CmdChainManager.h"
#include "shell/commands/CmdChainServices.h"
#include "shell/mainform/MainFormController.h"
#include "shell/web/TransparentWebView.h"
#include "shell/web/WebViewController.h"
#include "views/portrait/PortraitView.h"
#include "views/portrait/PortraitViewController.h"
#include "views/portrait/background/ImageAttribute.h"
#include "views/portrait/lyric/TransparentView.h"
#include "views/portrait/seekhint/SeekHintRightView.h"
#include "views/portrait/seekhint/SeekHintView.h"
#include "windows/WindowManager.h"

#include "platform/desktop/DesktopFixture.h"
#include "shell/support/QuietMainForm.h"
#include "support/ChildProcess.h"
#include "support/ProgramViewContext.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

// The road a user takes to the now-playing page and back, on a virtual
// display with a window manager: the main form as start-up opens it with
// the shipped start page, the page opened as the pages open it or by the
// singer-page action, its pixels read back, a real click on its hide button.

namespace {

// A window with no GtkWindow behind it counts as not mapped, so this can be polled from the start.
bool windowMapped(const plat::Window& window) {
    GtkWindow* gtk = desktoptest::gtkWindowOf(window);
    return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
}

/// A view's rectangle in the window's drawing (top-left origin).
plat::Rect inDrawing(const plat::View& view) {
    // A null target converts to window coordinates, whose y grows upwards.
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    // The view's top edge is its maxY, so the flip starts there: in a window 690 high, a view with
    // maxY 680 begins at y 10 of the drawing.
    return {inWindow.minX(), view.window()->frame().height() - inWindow.maxY(), inWindow.width(), inWindow.height()};
}

// A cover of a single colour stays that colour when blurred, so the page's pixels over it can be
// worked out beforehand.
std::shared_ptr<plat::Image> solidCover() {
    auto image = std::make_shared<plat::Image>(plat::Size{480, 480}, 1.0);
    std::uint8_t* data = image->data();
    // One native 32-bit word per pixel: alpha in the top byte, then red, green and blue.
    const std::uint32_t pixel = 0xFFC86400u;  // (200, 100, 0)
    for (int y = 0; y < 480; ++y) {
        // Rows are stepped by the stride, which may be wider than 480 * 4 bytes.
        for (int x = 0; x < 480; ++x) std::memcpy(data + y * image->stride() + x * 4, &pixel, 4);
    }
    // The pixels were written straight into memory, past any drawing call, so the change has to be
    // announced.
    image->markDirty();
    return image;
}

// Opens the main form with the shipped start page for each test and holds the checks the tests
// share. The registries and the hub are process-wide, so whatever SetUp adds there would reach the
// next test unless TearDown takes it out.
class PortraitPageDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        desktoptest::backend();
        savedResources_ = plat::resourceFolder();
        // Set before the form opens, since the start page is loaded from this folder.
        plat::setResourceFolder(PLIMO_RESOURCES);
        PortraitViewController::registerClasses(test::programViewContext());
        PlayerShell::install(std::make_shared<RegistryPlayerShell>());
        // The bridge's two ends the page's commands and notices take.
        const auto chain = cmdChainService(shellCmdHandlerServices());
        chain->addCmdHandler("CommonCmdHandler");
        chain->addWebCmdHandler("CommonWebCmdHandler");
        // The cover is in the hub before the form and the page exist, so the page can take it as
        // soon as it is built.
        AppNotifyCenter::shared().updateValue(valueOfImage(solidCover()), "alumbImage", HubValueKind::PlayAttribute,
                                              false);
        // Last, because opening the form relies on the resources, classes, shell and handlers set
        // up above.
        form = test::openQuietMainForm();
    }
    void TearDown() override {
        // Windows go first, while the handlers and the shell they may still call are in place.
        WindowManager::shared().releaseAll();
        // Removing a handler changes the map, so each turn starts again from begin() instead of
        // keeping an iterator.
        auto& manager = CmdChainManager::shared();
        while (!manager.chain().empty()) manager.removeCmdHandler(manager.chain().begin()->second);
        while (!manager.webChain().empty()) manager.removeWebCmdHandler(manager.webChain().begin()->second);
        PlayerShell::install(nullptr);
        plat::UrlProtocolRegistry::shared().unregisterClass(ADZipURLProtocol::kClassName);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(MainFormController::kClassName);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
        plat::setResourceFolder(savedResources_);
    }

    // Null until the page has been opened; settled() allows for that, while the checks and the
    // click below need an open page.
    static std::shared_ptr<PortraitViewController> portrait() { return PortraitViewController::registered(); }
    /// Where the page will show, the start page's list shows its empty
    /// area: a neutral light or the dark scheme's surface, never the page's
    /// shade. Its exact grey changes as the start page finishes loading.
    bool startPageShows() const {
        // The same spot expectThePageShows() reads, so the two checks tell start page and
        // now-playing page apart.
        const auto rgb = desktoptest::pixelAt(*form->window(), 60, 200);
        // Grey means neighbouring channels within 8 of each other. The page's shade (60, 30, 0)
        // fails, as red and green differ by 30; red above 16 also rules out a black, still undrawn
        // window.
        return rgb[0] > 16 && std::abs(rgb[0] - rgb[1]) <= 8 && std::abs(rgb[1] - rgb[2]) <= 8;
    }
    /// The shown main form with its start page drawn.
    bool formShown() {
        // Loading and mapping get a longer limit of their own; only then does the wait for drawn
        // pixels start.
        const bool shown = desktoptest::runUntil([&] { return form->loadFinish() && windowMapped(*form->window()); },
                                                 test::scaled(std::chrono::seconds(30)));
        return shown && desktoptest::runUntil([&] { return startPageShows(); }, kSettle);
    }
    // Waits for the end of the slide-up. Not animating is not enough, as that also holds before
    // the slide begins, so the view must hang in the form's main view too.
    bool settled() const {
        return desktoptest::runUntil(
            [&] {
                // Looked up again at each poll, because the page may be registered only after the
                // wait has begun.
                const auto page = portrait();
                const auto view = page ? page->portraitView() : nullptr;
                return view && !view->animating() && view->superview() == form->mainView();
            },
            kSettle);
    }

    /// The page's pixels once it is up: the blurred cover under the page's
    /// shade away from the controls, the bar's shade over it at the bottom,
    /// and white ink in the title block.
    void expectThePageShows() const {
        const auto& window = *form->window();
        // Album mode's shades: black at 0.7 over the blurred cover, the bar's
        // white at 0.1 over that.
        const std::array<int, 3> page{60, 30, 0};
        // The cover (200, 100, 0) keeps 0.3 under the black, giving (60, 30, 0). The bar keeps 0.9
        // of that and adds 25.5 of white: 79.5, 52.5 and 25.5, cut to whole numbers.
        const std::array<int, 3> bar{79, 52, 25};
        EXPECT_TRUE(desktoptest::runUntil(
            [&] {
                // Both spots must match in the same poll: one at the left of the page, one 10
                // pixels above the bottom of the 690-high form.
                return desktoptest::near(desktoptest::pixelAt(window, 60, 200), page) &&
                       desktoptest::near(desktoptest::pixelAt(window, 300, 690 - 10), bar);
            },
            kSettle))
            << desktoptest::describe(desktoptest::pixelAt(window, 60, 200)) << " / "
            << desktoptest::describe(desktoptest::pixelAt(window, 300, 690 - 10));
        // Measured after the wait above, when the page stands in its final place.
        const plat::Rect title = inDrawing(*portrait()->viewOfTitleView.lock());
        const desktoptest::Shot shot(window, static_cast<int>(title.minX()), static_cast<int>(title.minY()),
                                     static_cast<int>(title.width()), static_cast<int>(title.height()));
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(shot.valid());
        int ink = 0;
        for (int y = static_cast<int>(title.minY()); y < static_cast<int>(title.maxY()); ++y) {
            for (int x = static_cast<int>(title.minX()); x < static_cast<int>(title.maxX()); ++x) {
                // The shot is addressed in window coordinates, not from its own corner.
                const auto rgb = shot.at(x, y);
                // The shades behind the title stay far below 200 in every channel, so only light
                // text passes.
                if (rgb[0] > 200 && rgb[1] > 200 && rgb[2] > 200) ++ink;
            }
        }
        EXPECT_GT(ink, 20) << "no white text in the title block";
    }

    /// A real click on the hide button; the page slides away and the start
    /// page comes back.
    void hideWithAClick() const {
        // Held through the wait, so the view can still be asked about its superview after it has
        // left the form.
        const auto view = portrait()->portraitView();
        const auto button = view->hideButton.lock();
        const auto& window = *form->window();
        const plat::Rect inWindow = button->convertRectToView(button->bounds(), nullptr);
        const plat::Rect screen{window.convertPointToScreen(inWindow.origin), inWindow.size};
        // xdotool counts y downwards from the screen's top, while the kit's screen rectangle
        // counts upwards; the whole rectangle is passed because the flip needs its height.
        const plat::Point top = desktoptest::backend().windowSystem().coordinates().gdkTopLeft(screen);
        // From the screen's corner first: a --sync move to where the
        // pointer already is waits for ever.
        test::ChildProcess clicker({"xdotool", "mousemove", "0", "0", "mousemove", "--sync",
                                    std::to_string(std::lround(top.x + screen.width() / 2)),
                                    std::to_string(std::lround(top.y + screen.height() / 2)), "sleep", "0.2", "click",
                                    "1"});
        // A lambda, so the position is read when a failure message is written and not before the
        // click.
        const auto pointer = [&] {
            const plat::Point at = window.mouseLocationOutsideOfEventStream();
            return std::to_string(at.x) + "," + std::to_string(at.y);
        };
        // The click runs in its own process while this wait lets the form handle it. The page is
        // gone once it is both detached and no longer animating.
        EXPECT_TRUE(desktoptest::runUntil([&] { return !view->superview() && !view->animating(); }, kSettle))
            << "the page never slid away; xdotool "
            << (clicker.waitForEnd(std::chrono::milliseconds(0)) ? "ended" : "still runs") << ", the pointer at "
            << pointer() << " of the window, the button at " << inWindow.minX() << "," << inWindow.minY() << " "
            << inWindow.width() << "x" << inWindow.height();
        EXPECT_TRUE(desktoptest::runUntil([&] { return startPageShows(); }, kSettle))
            << "the start page never came back: " << desktoptest::describe(desktoptest::pixelAt(window, 60, 200));
    }

    // The common limit for a visible change, stretched by test::scaled; a wait that succeeds ends
    // early.
    static inline const std::chrono::milliseconds kSettle = test::scaled(std::chrono::seconds(20));
    std::shared_ptr<MainFormController> form;

private:
    std::filesystem::path savedResources_;
};

TEST_F(PortraitPageDesktop, ThePagesShowViewCommandSlidesThePageUpAndItsHideButtonSlidesItAway) {
    // Local to the test, so the window manager outlasts every check here and ends before TearDown.
    desktoptest::WindowManagerSession windowManager;
    if (!windowManager.running()) GTEST_SKIP() << "no window manager could start";
    ASSERT_TRUE(form);
    ASSERT_TRUE(formShown());
    // The catch swallows a rejected promise, and the trailing 1 makes the script's value a plain
    // number instead of the promise.
    const auto answer = desktoptest::evaluated(*form->webView()->webView(),
                                               "Native.call(11, 1, {name: 'portrait'}).catch(function () {}), 1");
    // The script does not wait for the command to be carried out, so the page's registration is
    // polled; the script's answer is printed if it never comes.
    ASSERT_TRUE(desktoptest::runUntil([] { return portrait() != nullptr; }, kSettle)) << answer.description();
    ASSERT_TRUE(settled()) << "the slide never ended";
    expectThePageShows();
    hideWithAClick();
}

// Opens the page from native code, with no script in between.
TEST_F(PortraitPageDesktop, TheSingerPageActionOpensThePageThroughTheRegistry) {
    desktoptest::WindowManagerSession windowManager;
    if (!windowManager.running()) GTEST_SKIP() << "no window manager could start";
    ASSERT_TRUE(form);
    ASSERT_TRUE(formShown());
    PlayControllerHandler::singerPageClick();
    // Checked at once, without polling: the action must have registered the page by the time it
    // returns.
    ASSERT_TRUE(portrait());
    ASSERT_TRUE(settled()) << "the slide never ended";
    expectThePageShows();
    hideWithAClick();
}

/// Ten one-second lines playing from the third, as the lyric road leaves them.
void playTenLines(LyricView& lyric) {
    // The published model carries an empty dictionary; the lines themselves are handed to the view
    // directly below.
    auto model = std::make_shared<LyricModel>(0, 0);
    model->setLyricDic(std::make_shared<LyricDictionary>());
    const plat::Value object{plat::ObjectRef(model)};
    AppNotifyCenter::shared().updateValue(plat::Value{{"type", 4}, {"model", object}}, "playLyric",
                                          HubValueKind::PlayAttribute, false);
    {
        // The playing record is shared, so its own mutex is held for the change and let go at the
        // end of this block.
        const auto& info = PlayingInfo::shared();
        const std::lock_guard lock(*info);
        info->playStatus = PlayingInfo::kStatusPlaying;
    }
    plat::Array keys;
    for (int n = 0; n < 10; ++n) {
        const std::string text = "line " + std::to_string(n);
        keys.push_back(
            plat::Value(plat::Array{n * 1000, 1000, text, plat::Array{plat::Value(plat::Array{0, 1000, text})}}));
    }
    plat::Dictionary lines;
    // The key "0" is the one the list {0} passed to setLyrics() picks.
    lines.set("0", plat::Value(std::move(keys)));
    ASSERT_TRUE(lyric.setLyrics(plat::Value(std::move(lines)), {0}));
    // 2500 ms lies half-way through the third line, which runs from 2000 to 3000.
    lyric.setPlayingTick(2500);
}

/// Pixels of the lyric colour, the product's cyan, within a view.
int cyanPixels(const plat::Window& window, const plat::View& view) {
    const plat::Rect area = inDrawing(view);
    const desktoptest::Shot shot(window, static_cast<int>(area.minX()), static_cast<int>(area.minY()),
                                 static_cast<int>(area.width()), static_cast<int>(area.height()));
    // -1 meets neither the "at least 10" nor the "exactly 0" the callers wait for, so a failed
    // shot just leads to another poll.
    if (!shot.valid()) return -1;
    int count = 0;
    for (int y = static_cast<int>(area.minY()); y < static_cast<int>(area.maxY()); ++y) {
        for (int x = static_cast<int>(area.minX()); x < static_cast<int>(area.maxX()); ++x) {
            const auto rgb = shot.at(x, y);
            // Red must lie more than 60 below green: (76, 240, 255) counts, white does not, and
            // the page's brown shades fail on green and blue.
            if (rgb[1] > 150 && rgb[2] > 150 && rgb[0] < rgb[1] - 60) ++count;
        }
    }
    return count;
}

// Holds the mouse button down in the lyric, drags, and releases it in a second process, so the
// hint can be examined while the button is still pressed.
TEST_F(PortraitPageDesktop, APressAndDragInTheLyricShowsTheSeekHintForAWhile) {
    desktoptest::WindowManagerSession windowManager;
    if (!windowManager.running()) GTEST_SKIP() << "no window manager could start";
    ASSERT_TRUE(form);
    ASSERT_TRUE(formShown());
    // The user's settings, in which album mode lets the lyric column be held.
    const test::TempDir home;
    // The settings file lives in a temporary folder, so the hub's saves stay away from the user's
    // own configuration.
    const auto settings = home.path() / "config.plist";
    auto& hub = AppNotifyCenter::shared();
    hub.readConfigFile(settings, DefaultConfig::defaultConfig(settings));
    // Put in after the defaults are read, so they cannot replace it, and before the page opens, so
    // the page starts with it.
    hub.updateValue(plat::Value{{"PortraitBackgroundType", 1}}, "PortraitView", HubValueKind::Settings, false);
    PlayControllerHandler::singerPageClick();
    ASSERT_TRUE(portrait());
    ASSERT_TRUE(settled()) << "the slide never ended";
    const auto page = portrait()->portraitView();
    const auto lyric = page->lyricView();
    const auto overlay = page->imageView.lock();
    // The lyric view belongs to the page, so the lines can only be set once the page is up.
    playTenLines(*lyric);
    const auto& window = *form->window();

    const plat::Rect inWindow = lyric->convertRectToView(lyric->bounds(), nullptr);
    const plat::Rect screen{window.convertPointToScreen(inWindow.origin), inWindow.size};
    const plat::Point top = desktoptest::backend().windowSystem().coordinates().gdkTopLeft(screen);
    // One x serves both moves, which makes the drag strictly vertical.
    const std::string x = std::to_string(std::lround(top.x + screen.width() / 2));
    // Kept as a number because the drag ends at y - 30, which is upwards on the X screen.
    const long y = std::lround(top.y + screen.height() / 2);
    // There is no mouseup here: the X server keeps the button down after this process has ended,
    // until the release below.
    test::ChildProcess press({"xdotool", "mousemove", "--sync", x, std::to_string(y), "sleep", "0.2", "mousedown", "1",
                              "sleep", "0.2", "mousemove", "--sync", x, std::to_string(y - 30), "sleep", "0.2"});
    // The hint may not exist before the first press, so a missing hint counts as not shown.
    const auto hintShows = [&] {
        const auto hint = overlay->seekHintView();
        return hint && !hint->isHidden();
    };
    ASSERT_TRUE(desktoptest::runUntil(hintShows, kSettle)) << "the press in the lyric showed no hint";
    // Taken only after the wait above has proved that the hint exists.
    const auto right = overlay->seekHintView()->rightView();
    EXPECT_TRUE(desktoptest::runUntil(
        [&] {
            // Rule and mark must be visible in the same poll, 10 pixels each, so stray edge pixels
            // do not suffice.
            return cyanPixels(window, *right->imageViewOfLine.lock()) >= 10 &&
                   cyanPixels(window, *right->imageViewOfPlay.lock()) >= 10;
        },
        kSettle))
        << "the hint's rule and play mark never showed in the lyric colour";
    // The hint can appear while the drag is still under way. The first process has to finish
    // before the button is released, or the mouseup could overtake the last move.
    EXPECT_TRUE(
        desktoptest::runUntil([&] { return press.waitForEnd(std::chrono::milliseconds(0)).has_value(); }, kSettle));

    // The count-down counts its ticks, which a busy loop delays, so its
    // length is checked on the manual clock; here it only has to end.
    test::ChildProcess release({"xdotool", "mouseup", "1"});
    // The hint stays for a while after the release, so its end is waited for.
    EXPECT_TRUE(desktoptest::runUntil([&] { return !hintShows(); }, kSettle)) << "the hint never went";
    // The hidden flag alone does not show that the window was redrawn, so the mark's area is read
    // until no lyric colour is left in it.
    EXPECT_TRUE(desktoptest::runUntil([&] { return cyanPixels(window, *right->imageViewOfPlay.lock()) == 0; }, kSettle))
        << "the play mark stayed on screen";
    EXPECT_TRUE(
        desktoptest::runUntil([&] { return release.waitForEnd(std::chrono::milliseconds(0)).has_value(); }, kSettle));
    // Takes back the lyric playTenLines() published, as the hub is shared with later tests.
    hub.updateValue(plat::Value::null(), "playLyric", HubValueKind::PlayAttribute, false);
    hub.stop();  // the pending save goes now, while the home exists
}

}  // namespace
