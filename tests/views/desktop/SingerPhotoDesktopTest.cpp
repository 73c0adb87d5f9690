/*
 * Drives the now-playing page with real pointer steps and judges the outcome mostly by pixels read
 * back from the window. The fixture writes small one-colour pictures, scripts a local server to
 * answer the album and portrait lookups with them, and opens the main form. A test then sets the
 * song in the shared PlayingInfo, opens the page over the form, and has the page load its pictures
 * or take its singers. Nearly everything arrives late, so conditions are polled with runUntil
 * while the program's loop goes on. Because PlayingInfo, the command chains and the class
 * registries outlive a test, TearDown has to put them back.
 */
#include "CloudLookupServer.h"

#include "foundation/config/DefaultConfig.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "library/db/LibraryDatabase.h"
#include "library/db/LibraryRecordKinds.h"
#include "lyrics/float/FloatMainView.h"
#include "lyrics/float/FloatMenuHost.h"
#include "lyrics/float/FloatMenuView.h"
#include "lyrics/float/LyricModeSelectView.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/ImageView.h"
#include "platform/files/Bundle.h"
#include "platform/graphics/FfmpegImages.h"
#include "platform/graphics/Image.h"
#include "platform/view/Popover.h"
#include "platform/view/ViewController.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "service/WaySamples.h"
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
#include "views/portrait/SingerSelectView.h"
#include "views/portrait/SingerSelectViewCell.h"
#include "views/portrait/SingerTextField.h"
#include "views/portrait/background/PortraitBackgroundType.h"
#include "views/portrait/photos/PhotoImageHandler.h"
#include "views/portrait/photos/PortraitViewModel.h"
#include "views/portrait/photos/SingerPhotoItem.h"
#include "views/portrait/photos/SingerPhotoView.h"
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
#include <mutex>
#include <string>
#include <vector>

// The roads a user takes through the singer photos and the singer list of
// the now-playing page, on a virtual display with a window manager: real
// clicks (xdotool) on the photo button, a photo of the strip, the singer
// line and a row of the singer list; the photos and avatars come from the
// lookup server through the program's own lookups and image loader.

namespace {

using plat::Value;

// These are the colours of the served pictures, so a pixel tells which picture is on screen:
// r.png, g.png or b.png.
constexpr std::array<int, 3> kRed{255, 0, 0};
constexpr std::array<int, 3> kGreen{0, 255, 0};
constexpr std::array<int, 3> kBlue{0, 0, 255};

// A window without a GTK window yet counts as not mapped, so this can be polled before the window
// is first shown as well as after it closes.
bool windowMapped(const plat::Window& window) {
    GtkWindow* gtk = desktoptest::gtkWindowOf(window);
    return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
}

/// A view's centre in its window's drawing (top-left origin).
std::array<int, 2> centreInDrawing(const plat::View& view) {
    // The null view asks for window coordinates, whose y grows upwards, while the drawing's y
    // grows downwards. In a window 600 high, a centre at y 450 is therefore read at 600 - 450 =
    // 150.
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    return {static_cast<int>(std::lround(inWindow.midX())),
            static_cast<int>(std::lround(view.window()->frame().height() - inWindow.midY()))};
}

/// The view's centre on the X screen, as xdotool takes it.
std::array<std::string, 2> screenCentre(const plat::View& view) {
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    // Only the origin needs moving to the screen; the size stays as it is in the window.
    const plat::Rect screen{view.window()->convertPointToScreen(inWindow.origin), inWindow.size};
    // The conversion yields the top-left corner, so half the size is added to reach the centre: a
    // corner at (100, 50) with a size of 40 by 20 gives (120, 60).
    const plat::Point top = desktoptest::backend().windowSystem().coordinates().gdkTopLeft(screen);
    return {std::to_string(std::lround(top.x + screen.width() / 2)),
            std::to_string(std::lround(top.y + screen.height() / 2))};
}

/// xdotool's steps; the program's loop answers them while xdotool runs.
void pointerSteps(std::vector<std::string> steps) {
    // The steps come in by value, so the program's name can be put in front without touching the
    // caller's list.
    steps.insert(steps.begin(), "xdotool");
    test::ChildProcess tool(steps);
    // A wait of zero milliseconds only asks whether the child has ended. Blocking here would stop
    // the loop in this same process, and the clicks would find nobody to handle them. A timeout is
    // recorded as a failure but the test goes on.
    EXPECT_TRUE(desktoptest::runUntil([&] { return tool.waitForEnd(std::chrono::milliseconds(0)).has_value(); },
                                      test::scaled(std::chrono::seconds(10))))
        << "xdotool never ended";
}

/// A real click at the view's centre.
void clickOn(const plat::View& view) {
    const auto centre = screenCentre(view);
    // --sync holds xdotool until the pointer has really moved, so the press cannot land at the old
    // place; the target must differ from where the pointer is now. The short sleep lets the
    // program take in the motion before the button goes down.
    pointerSteps({"mousemove", "--sync", centre[0], centre[1], "sleep", "0.2", "click", "1"});
}

// Compares channel by channel with the limit included: for a wanted 255 and a tolerance of 40, 215
// still passes and 214 does not.
bool close(const std::array<int, 3>& rgb, const std::array<int, 3>& want, int tolerance) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(rgb[i] - want[i]) > tolerance) return false;
    }
    return true;
}

// Gives each test its own database folder, lookup server and main form. The tests differ only in
// the song, the singers and the scripts they set on top of this.
class SingerPhotoDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        desktoptest::backend();
        // Remembered so that TearDown can give the process its former resource folder back.
        savedResources_ = plat::resourceFolder();
        plat::setResourceFolder(PLIMO_RESOURCES);
        registerLibraryRecordKinds();
        db::DatabaseConfiguration configuration;
        // The database file lies in a temporary folder, so each test starts with an empty library
        // and leaves nothing behind in a real one.
        configuration.file = databaseFolder / "plimo2.realm";
        configuration.schemaVersion = LibraryDatabase::kSchemaVersion;
        configuration.migration = LibraryDatabase::migrate;
        db::DefaultDatabase::setDefaultConfiguration(std::move(configuration));
        PortraitViewController::registerClasses(test::programViewContext());
        PlayerShell::install(std::make_shared<RegistryPlayerShell>());
        const auto chain = cmdChainService(shellCmdHandlerServices());
        // The handlers go into chains that belong to the process, not to the fixture, which is why
        // TearDown empties them one by one.
        chain->addCmdHandler("CommonCmdHandler");
        chain->addWebCmdHandler("CommonWebCmdHandler");

        // The test's name goes into the picture paths, so no two tests share a picture address. A
        // picture kept from an earlier test cannot pass for one of this test's own.
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = "/d/" + name;
        test::writeFfmpegImage("color=c=red:s=64x64", server.folder() / "r.png");
        // Written as a number because ffmpeg's colour name "green" means the darker 0x008000,
        // which would miss the full 255 that kGreen expects.
        test::writeFfmpegImage("color=c=0x00ff00:s=64x64", server.folder() / "g.png");
        test::writeFfmpegImage("color=c=blue:s=64x64", server.folder() / "b.png");
        // The box covers x 32 to 63 of the 64, so the cover is red on the left and blue on the
        // right. That lets a test tell the sharp cover from its blur and also see which way round
        // it is.
        test::writeFfmpegImage("color=c=red:s=64x64,drawbox=x=32:y=0:w=32:h=64:color=blue:t=fill",
                               server.folder() / "cover480.png");
        // The album answer below carries a {size} placeholder, and 480 is the only size scripted
        // here. The cover appears only if the program fills in that number.
        scripts.set(folder + "/cover480.png", Value{{"file", "cover480.png"}});
        scripts.set(
            "/album",
            Value{{"json", Value{{"status", 1},
                                 {"data", plat::Array{Value(plat::Array{
                                              Value{{"sizable_cover", server.url(folder + "/cover{size}.png")}}})}}}}});
        plat::Array photos;
        // Each picture is served twice, as a photo and as an avatar: "r.png" is also answered
        // under "avatar_r_100.png", the path that results when {size} becomes 100. The order red,
        // green, blue is the order of the strip, which the tests rely on by index.
        for (const char* photo : {"r.png", "g.png", "b.png"}) {
            scripts.set(folder + "/" + photo, Value{{"file", photo}});
            scripts.set(folder + "/avatar_" + std::string(photo).substr(0, 1) + "_100.png", Value{{"file", photo}});
            // The filename is a path without a host; the base address is left to the
            // NetworkOptionDownloadPortrait entry of the config.
            photos.push_back(Value{{"filename", folder + "/" + photo}});
        }
        scripts.set("/portrait/audio",
                    Value{{"json", Value{{"status", 1},
                                         {"data", plat::Array{Value(plat::Array{
                                                      Value{{"author_id", "5"}, {"imgs", Value{{"3", photos}}}}})}}}}});
        // The answers are in place before the main form opens, so a lookup started while it loads
        // already finds them.
        server.setScripts(Value(scripts));
        form = test::openQuietMainForm();
    }
    void TearDown() override {
        // TearDown also runs after a skipped test, where neither the page nor the singer list was
        // ever opened, so both are checked before the list is closed.
        if (const auto page = PortraitViewController::registered()) {
            if (const auto& popover = page->popoverControllerOfSingers()) popover->close();
        }
        // PlayingInfo is shared, so without this the next test would begin with this one's song
        // and singers.
        setSong("", "", {});
        WindowManager::shared().releaseAll();
        // Removing a handler changes the map, so each round asks for begin() again instead of
        // keeping an iterator. The loops end because every call takes one entry out.
        auto& manager = CmdChainManager::shared();
        while (!manager.chain().empty()) manager.removeCmdHandler(manager.chain().begin()->second);
        while (!manager.webChain().empty()) manager.removeWebCmdHandler(manager.webChain().begin()->second);
        PlayerShell::install(nullptr);
        // These registries are shared by the process too; the names are taken out so that the next
        // test can register its classes anew.
        plat::UrlProtocolRegistry::shared().unregisterClass(ADZipURLProtocol::kClassName);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(MainFormController::kClassName);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
        plat::setResourceFolder(savedResources_);
    }

    // Writes all three fields under the PlayingInfo's own lock, so a reader that takes the same
    // lock never sees the new name together with the old hash or singers.
    static void setSong(const std::string& singerName, const std::string& songHash, plat::Array singers) {
        const auto& info = PlayingInfo::shared();
        const std::lock_guard lock(*info);
        info->singerName = singerName;
        info->songHash = songHash;
        info->singers = std::move(singers);
    }

    /// The main form shown and the now-playing page up over it.
    std::shared_ptr<PortraitViewController> openPage() {
        // The page slides in over the main form, so the form has to be loaded and on screen first.
        // EXPECT is used in this method because gtest's ASSERT macros need a function that returns
        // void; callers check the returned pointer with ASSERT_TRUE instead.
        EXPECT_TRUE(desktoptest::runUntil([&] { return form->loadFinish() && windowMapped(*form->window()); }, kSettle))
            << "the main form never showed";
        PlayControllerHandler::singerPageClick();
        // The click returns nothing, so the page is fetched from where it registers itself.
        const auto page = PortraitViewController::registered();
        EXPECT_TRUE(page);
        if (!page) return nullptr;
        // Click positions and pixel places are worked out from the view's frame, so they hold only
        // once the slide is over and the view sits in the main view.
        EXPECT_TRUE(desktoptest::runUntil(
            [&] {
                const auto view = page->portraitView();
                return view && !view->animating() && view->superview() == form->mainView();
            },
            kSettle))
            << "the slide never ended";
        return page;
    }

    // The longest time a condition may take, not a fixed pause: a wait is over as soon as its
    // condition holds.
    static inline const std::chrono::milliseconds kSettle = test::scaled(std::chrono::seconds(30));
    const test::TempDir databaseFolder;
    const test::ScopedAckEntity entity;
    test::CloudLookupServer server;
    // Must stay below server, whose addresses it takes while being constructed. Members are
    // destroyed in reverse order, so form, declared further down, lets go of the main window
    // before the config, the server and the database folder disappear.
    const test::ScopedDownloadConfig config{{{"NetworkOptionSearchAlbum", server.url("/album")},
                                             {"NetworkOptionSearchPortrait", server.url("/portrait")},
                                             {"NetworkOptionDownloadPortrait", server.url("")}}};
    // Serves both as the picture folder on the server and, in the two photo tests, as the song's
    // hash, which makes the song as distinct as its pictures.
    std::string folder;
    plat::Dictionary scripts;
    std::shared_ptr<MainFormController> form;

private:
    std::filesystem::path savedResources_;
};

// Follows one photo from the server to the strip and on to the background. The background is first
// shown to be red, so the green seen after the click can only have come with the choice of the
// second photo.
TEST_F(SingerPhotoDesktop, ThePhotoButtonShowsTheStripAndAClickedPhotoBecomesTheBackground) {
    desktoptest::WindowManagerSession windowManager;
    if (!windowManager.running()) GTEST_SKIP() << "no window manager could start";
    ASSERT_TRUE(form);
    setSong("A", folder, {});
    const auto page = openPage();
    ASSERT_TRUE(page);
    // Fixed before the pictures load, so that the rotation makes the same pick in every run; the
    // checks below count on red being shown first.
    page->photoImageHandler()->setRandomSource([] { return 2u; });
    page->loadSongPictures();
    // The view model may not exist yet, hence the null check. Its index reaches the number of
    // photos in the server's answer: 3 here, and 1 in the background menu test, which lists a
    // single photo.
    ASSERT_TRUE(desktoptest::runUntil([&] { return page->viewModel() && page->viewModel()->index() == 3; }, kSettle))
        << "the photos never arrived";
    // The background menu's singer-photo mode: the rotation's first photo at once.
    page->setPortraitViewMode(PortraitBackground::kSingerPhotos);
    const auto& window = *form->window();

    clickOn(*page->singerPhotoButton.lock());
    ASSERT_TRUE(desktoptest::runUntil([&] { return page->singerPhotoView.lock()->getCount() == 3; }, kSettle))
        << "the chooser never opened";
    const std::array<int, 3> colours[] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i) {
        const auto item = page->singerPhotoView.lock()->getIndex(i);
        // Named copies: lambdas may not capture structured bindings in C++20.
        const auto centre = centreInDrawing(*item);
        const int x = centre[0];
        const int y = centre[1];
        // An item can be in the strip before its picture has been loaded and drawn, so the pixel
        // is polled instead of read once. The tolerance of 40 leaves room for scaling and colour
        // conversion.
        EXPECT_TRUE(
            desktoptest::runUntil([&] { return close(desktoptest::pixelAt(window, x, y), colours[i], 40); }, kSettle))
            << "item " << i << " shows " << desktoptest::describe(desktoptest::pixelAt(window, x, y));
    }

    // The page's background away from the controls: the photo under its shades.
    const auto dominant = [&](int channel) {
        // The shades over the photo darken it, so no exact colour can be expected; it is enough
        // that one channel leads both others by at least 15. For channel 0, (120, 40, 40) passes
        // since 120 is not below 55, while (60, 50, 40) fails since 60 is below 65.
        const auto rgb = desktoptest::pixelAt(window, 60, 300);
        for (int other = 0; other < 3; ++other) {
            if (other != channel && rgb[channel] < rgb[other] + 15) return false;
        }
        return true;
    };
    ASSERT_TRUE(desktoptest::runUntil([&] { return dominant(0); }, kSettle))
        << "the first photo is not on the background: " << desktoptest::describe(desktoptest::pixelAt(window, 60, 300));
    // Item 1 is the green photo, so the leading channel has to change from 0 to 1.
    clickOn(*page->singerPhotoView.lock()->getIndex(1));
    EXPECT_TRUE(desktoptest::runUntil([&] { return dominant(1); }, kSettle))
        << "the clicked photo never reached the background: "
        << desktoptest::describe(desktoptest::pixelAt(window, 60, 300));
}

// Follows a singer from the list to the web page: the list opens from the singer line, the avatars
// load, and a click on a row closes the list and sends the web page a message about that singer.
TEST_F(SingerPhotoDesktop, TheSingerLineOpensTheListWhoseRowOpensTheSingersPage) {
    desktoptest::WindowManagerSession windowManager;
    if (!windowManager.running()) GTEST_SKIP() << "no window manager could start";
    ASSERT_TRUE(form);
    // Ann's avatar is red and Bo's blue, so the colour in a row also proves which singer the row
    // belongs to. The {size} in the address has to become 100, the only avatar size the server is
    // scripted for.
    const plat::Array singers{
        Value{{"author_name", "Ann"}, {"name", "Ann"}, {"sizable_avatar", server.url(folder + "/avatar_r_{size}.png")}},
        Value{{"author_name", "Bo"}, {"name", "Bo"}, {"sizable_avatar", server.url(folder + "/avatar_b_{size}.png")}}};
    setSong("", "", singers);
    const auto page = openPage();
    ASSERT_TRUE(page);
    page->setSingers(Value(singers));
    auto& web = *form->webView()->webView();
    // The listener must be in the web page before the row is clicked, or the message would pass
    // unheard. It collects every message in an array, so a repeated one would show up as well. The
    // closing 1 gives the evaluation a plain result.
    desktoptest::evaluated(web,
                           "window.singerActions = []; Native.on(24, 1, function (d) { "
                           "window.singerActions.push(d); }); 1");

    clickOn(*page->labelOfSingerName.lock());
    ASSERT_TRUE(desktoptest::runUntil(
        [&] {
            // The popover, its window and the mapping come one after the other, so each is tested
            // before the next is asked for.
            const auto& popover = page->popoverControllerOfSingers();
            return popover && popover->window() && windowMapped(*popover->window());
        },
        kSettle))
        << "the singer list never showed";
    const auto popover = page->popoverControllerOfSingers();
    const auto list = std::dynamic_pointer_cast<SingerSelectView>(popover->contentViewController()->view());
    ASSERT_TRUE(list);
    const auto fallback = plat::Image::named(SingerSelectViewCell::kDefaultAvatar);
    const auto cellAt = [&](int row) {
        return std::dynamic_pointer_cast<SingerSelectViewCell>(list->tableView()->viewAtRow(row));
    };
    ASSERT_TRUE(desktoptest::runUntil(
        [&] {
            // A cell that is missing, has no image or still shows the default avatar counts as not
            // loaded. Without this wait the pixels below might be those of the placeholder.
            for (int row = 0; row < 2; ++row) {
                const auto cell = cellAt(row);
                if (!cell || !cell->avatarImageView()->image() || cell->avatarImageView()->image() == fallback)
                    return false;
            }
            return true;
        },
        kSettle))
        << "the avatars never loaded";
    const auto& shownIn = *popover->window();
    const std::array<int, 3> avatarColours[] = {kRed, kBlue};
    for (int row = 0; row < 2; ++row) {
        const auto avatar = cellAt(row)->avatarImageView();
        // Named copies: lambdas may not capture structured bindings in C++20.
        const auto centre = centreInDrawing(*avatar);
        const int x = centre[0];
        const int y = centre[1];
        // Takes a point one pixel inside the avatar's top-left corner, flipped to the drawing's y:
        // with minX 10, maxY 180 and a window 200 high, that is (11, 21).
        const plat::Rect frame = avatar->convertRectToView(avatar->bounds(), nullptr);
        const int cornerX = static_cast<int>(frame.minX()) + 1;
        const int cornerY = static_cast<int>(shownIn.frame().height() - frame.maxY()) + 1;
        const auto cell = cellAt(row);
        const plat::Rect rowFrame = cell->convertRectToView(cell->bounds(), nullptr);
        // A spot near the row's right end, 4 pixels in and level with the corner, stands for the
        // bare row background.
        const int plainX = static_cast<int>(rowFrame.maxX()) - 4;
        EXPECT_TRUE(desktoptest::runUntil(
            [&] {
                // The centre must show the singer's picture while the corner looks like the bare
                // row, which holds only if the avatar is cut round; a square one would be red or
                // blue there. The corner is held to the tighter 12 because it is compared with
                // another drawn pixel, not with an ideal colour.
                return close(desktoptest::pixelAt(shownIn, x, y), avatarColours[row], 40) &&
                       close(desktoptest::pixelAt(shownIn, cornerX, cornerY),
                             desktoptest::pixelAt(shownIn, plainX, cornerY), 12);
            },
            kSettle))
            << "row " << row << ": centre " << desktoptest::describe(desktoptest::pixelAt(shownIn, x, y)) << ", corner "
            << desktoptest::describe(desktoptest::pixelAt(shownIn, cornerX, cornerY)) << ", row "
            << desktoptest::describe(desktoptest::pixelAt(shownIn, plainX, cornerY));
    }

    clickOn(*cellAt(1));
    EXPECT_TRUE(desktoptest::runUntil([&] { return !windowMapped(shownIn); }, kSettle)) << "the list stayed";
    Value actions;
    EXPECT_TRUE(desktoptest::runUntil(
        [&] {
            // The array crosses from the web page as JSON text. Text that does not parse becomes
            // an empty Value, which is no array, so the wait simply goes on. The last reading
            // stays in actions for the comparison below.
            actions = plat::json::parse(desktoptest::evaluated(web, "JSON.stringify(window.singerActions)").toString())
                          .value_or(Value());
            return actions.isArray() && !actions.array().empty();
        },
        kSettle))
        << "the page heard nothing";
    // Compares the whole array, so there must be exactly one message, and its data must be Bo's
    // complete entry and not just the name.
    EXPECT_EQ(actions, Value(plat::Array{Value{{"type", 4}, {"data", singers[1]}}}));
}

// Picks two modes one after the other from the real menu and follows each choice twice: first in
// the stored setting, then in the pixels.
TEST_F(SingerPhotoDesktop, TheBackgroundMenuShowsTheSharpCoverOverItsBlurAndThenTheSingersPhoto) {
    desktoptest::WindowManagerSession windowManager;
    if (!windowManager.running()) GTEST_SKIP() << "no window manager could start";
    ASSERT_TRUE(form);
    LyricModeSelectView::registerInterface(WindowManager::shared());
    // The singer has one photo, green.
    scripts.set(
        "/portrait/audio",
        Value{{"json",
               Value{{"status", 1},
                     {"data", plat::Array{Value(plat::Array{Value{
                                  {"author_id", "5"},
                                  {"imgs", Value{{"3", plat::Array{Value{{"filename", folder + "/g.png"}}}}}}}})}}}}});
    server.setScripts(Value(scripts));
    // The user's settings, which the menu's choice goes to.
    const test::TempDir home;
    // The settings file lies in a temporary folder, so the menu's choice is never saved over a
    // real user's file.
    const auto settings = home.path() / "config.plist";
    auto& hub = AppNotifyCenter::shared();
    hub.readConfigFile(settings, DefaultConfig::defaultConfig(settings));
    // Gives the background type a known start before the page opens, whatever the defaults say.
    hub.updateValue(Value{{"PortraitBackgroundType", 0}}, "PortraitView", HubValueKind::Settings, false);
    setSong("A", folder, {});
    const auto page = openPage();
    ASSERT_TRUE(page);
    page->loadSongPictures();
    ASSERT_TRUE(desktoptest::runUntil([&] { return page->viewModel() && page->viewModel()->index() == 1; }, kSettle))
        << "the photo never arrived";
    const auto& window = *form->window();
    const int width = static_cast<int>(window.frame().width());
    const int height = static_cast<int>(window.frame().height());
    const auto strip = page->portraitView()->floatMainView.lock();

    // The pointer comes onto the page, then onto the background-mode button:
    // its menu opens beside the bar.
    const auto chooseMode = [&](const char* title) {
        // Positions are worked out anew on each call. On the second call the pointer still rests
        // where the first choice was clicked, and the way over the page's centre makes it enter
        // the button afresh.
        const auto pageCentre = screenCentre(*page->portraitView());
        const auto button = screenCentre(*page->portraitView()->viewShowModeButton.lock());
        // No --sync: it waits for ever when the pointer is there already.
        pointerSteps({"mousemove", pageCentre[0], pageCentre[1], "sleep", "0.3", "mousemove", button[0], button[1],
                      "sleep", "0.3"});
        std::shared_ptr<FloatMenuView> menu;
        EXPECT_TRUE(desktoptest::runUntil(
            [&] {
                // The host can show other menus as well, so the class name is checked and not only
                // that something is visible. The lambda leaves the menu it found in the outer
                // variable.
                menu = strip->host()->getShowWindow();
                return menu && !menu->isHidden() && menu->className() == "LyricModeSelectView";
            },
            kSettle))
            << "the background menu never opened";
        if (!menu) return;
        // Items are found by their title. If none matches, nothing is clicked here, and it is the
        // wait for the setting after the call that fails.
        for (const auto& sub : menu->subviews()) {
            const auto item = std::dynamic_pointer_cast<PolymButton>(sub);
            if (item && item->titleText() == title) clickOn(*item);
        }
    };

    chooseMode("Album picture");
    // Looking at the setting before the pixels separates a click that missed from a picture that
    // was drawn wrongly.
    ASSERT_TRUE(desktoptest::runUntil(
        [&] { return portraitBackgroundType(AppNotifyCenter::shared()) == PortraitBackground::kAlbum; }, kSettle))
        << "the click chose no album mode";
    // The cover itself, sharp: red in its left quarter, blue in its right.
    const auto cover = page->albumImage.lock();
    const plat::Rect inWindow = cover->convertRectToView(cover->bounds(), nullptr);
    const int coverY = static_cast<int>(std::lround(height - inWindow.midY()));
    // An eighth of the width in from either side keeps well clear of the seam in the middle: a
    // cover from x 200 to 440 is read at 230 and 410.
    const int coverLeft = static_cast<int>(std::lround(inWindow.minX() + inWindow.width() / 8));
    const int coverRight = static_cast<int>(std::lround(inWindow.maxX() - inWindow.width() / 8));
    EXPECT_TRUE(desktoptest::runUntil(
        [&] {
            return close(desktoptest::pixelAt(window, coverLeft, coverY), kRed, 40) &&
                   close(desktoptest::pixelAt(window, coverRight, coverY), kBlue, 40);
        },
        kSettle))
        << "the cover shows " << desktoptest::describe(desktoptest::pixelAt(window, coverLeft, coverY)) << " / "
        << desktoptest::describe(desktoptest::pixelAt(window, coverRight, coverY));
    // The page's background, away from the cover: its blur under black at 0.7.
    const int edgeY = height / 4;
    EXPECT_TRUE(desktoptest::runUntil(
        [&] {
            // Black at 0.7 leaves 0.3 of the light: 255 * 0.3 = 76.5, hence 77. Four pixels from
            // the sides the blur has hardly mixed the halves, so the left edge is still nearly
            // pure red and the right nearly pure blue.
            return close(desktoptest::pixelAt(window, 4, edgeY), {77, 0, 0}, 16) &&
                   close(desktoptest::pixelAt(window, width - 4, edgeY), {0, 0, 77}, 16);
        },
        kSettle))
        << "the background shows " << desktoptest::describe(desktoptest::pixelAt(window, 4, edgeY)) << " / "
        << desktoptest::describe(desktoptest::pixelAt(window, width - 4, edgeY));

    chooseMode("Singer photos");
    ASSERT_TRUE(desktoptest::runUntil(
        [&] { return portraitBackgroundType(AppNotifyCenter::shared()) == PortraitBackground::kSingerPhotos; },
        kSettle))
        << "the click chose no singer mode";
    // Once the cross-fade ends: the photo under black at 0.2.
    EXPECT_TRUE(desktoptest::runUntil(
        [&] {
            // Black at 0.2 leaves 255 * 0.8 = 204 of the green. The other channels may reach 12 at
            // most, so a frame in which the red cover still shines through does not pass. One
            // point is enough, as the photo has a single colour.
            return close(desktoptest::pixelAt(window, 4, edgeY), {0, 204, 0}, 12);
        },
        kSettle))
        << "the background shows " << desktoptest::describe(desktoptest::pixelAt(window, 4, edgeY));
    hub.stop();  // the pending save goes now, while the home exists
}

}  // namespace
