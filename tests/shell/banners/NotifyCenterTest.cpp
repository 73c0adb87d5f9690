// The playing-song banners through the program's own objects: the shell's
// services, the application delegate, the settings reaction that makes the
// banners, the main form from the registry, the real album-picture source
// against a loopback album service, and the freedesktop back-end on a private
// session bus with a notification server of the test's own.
#include "../mainform/MainFormFixture.h"
#include "CloudLookupServer.h"
#include "PrivateSessionBus.h"
#include "support/FakeNotificationServer.h"

#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/hub/PlayerStatus.h"
#include "foundation/reactions/SystemNotifyChange.h"
#include "platform/desktop/FreedesktopNotifications.h"
#include "platform/graphics/Image.h"
#include "platform/notify/UserNotificationCenter.h"
#include "player/controls/AlbumPictureSource.h"
#include "player/controls/PlayerShell.h"
#include "player/playback/PlayingInfo.h"
#include "shell/RegistryPlayerShell.h"
#include "shell/ShellAlbumPictures.h"
#include "shell/ShellWiring.h"
#include "shell/banners/NotifyCenter.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

using namespace std::chrono_literals;
using Server = test::FakeNotificationServer;

namespace {

// Every test starts with the main form shown and the banners made from the default settings. The
// helpers put the window away, start songs and wait on the main run loop, since the server, the
// album service and the program answer asynchronously.
class NotifyCenterTest : public test::MainFormTest {
protected:
    // The order matters: the settings, the back-end and the shell services are in place before the
    // reaction is registered, because making the banners may draw on them.
    void SetUp() override {
        MainFormTest::SetUp();
        ASSERT_TRUE(bus.started()) << "no dbus-daemon";
        const auto settings = home.path() / "config.plist";
        hub().readConfigFile(settings, DefaultConfig::defaultConfig(settings));
        auto& banners = plat::UserNotificationCenter::defaultUserNotificationCenter();
        banners.setApplicationName("plimo");
        // As the desktop back-end installs it.
        banners.setBackend(std::make_shared<plat::FreedesktopNotifications>(banners));
        PlayerShell::install(std::make_shared<RegistryPlayerShell>());
        AlbumPictureSource::install(std::make_shared<ShellAlbumPictures>());
        plat::Application::shared().setDelegate(delegate);
        hub().addNotifyWithDelegate(reaction);
        // The reaction has to be registered before this, so that it hears the settings and makes
        // the banners; the next assertion requires them to exist as soon as the call returns.
        hub().fireConfig("");
        ASSERT_TRUE(std::dynamic_pointer_cast<NotifyCenter>(reaction->notifyCenter())) << "no banners made";
        ASSERT_TRUE(shownForm());
    }
    // The hub, the application, the notification center and the playing record are shared by the
    // whole process, so whatever SetUp or a test put into them is taken out here. Otherwise the
    // next test would begin with this one's song, delegate or banners.
    void TearDown() override {
        hub().removeNotifyWithDelegate(reaction);
        plat::Application::shared().setDelegate(nullptr);
        AlbumPictureSource::install(nullptr);
        PlayerShell::install(nullptr);
        auto& banners = plat::UserNotificationCenter::defaultUserNotificationCenter();
        banners.setBackend(nullptr);
        banners.removeAllDeliveredNotifications();
        {
            const auto& info = PlayingInfo::shared();
            // The lock covers just this block, so it is released before the hub is stopped.
            std::lock_guard lock(*info);
            info->clear();
        }
        hub().stop();
        MainFormTest::TearDown();
    }

    static AppNotifyCenter& hub() { return AppNotifyCenter::shared(); }

    /// Writes a cover of `size` ("64x48") the album service names for every song.
    void coverOf(const std::string& size) const {
        // One frame of ffmpeg's test pattern. Its colours differ from place to place, so comparing
        // pixels can reveal a shifted or swapped image. An earlier cover is overwritten.
        const auto made = test::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size,
                                            "-frames:v", "1", "-update", "1", (album.folder() / "cover.png").string()});
        ASSERT_EQ(made.exitCode, 0) << "ffmpeg could not write the cover";
        // A cover takes two requests: the lookup answers with a link in "sizable_cover", and that
        // link leads back to this same server, which then serves the file just written.
        album.setScripts(plat::Value{
            {"/album", plat::Value{{"json", plat::Value{{"status", 1},
                                                        {"data", plat::Array{plat::Value{
                                                                     {"sizable_cover", album.url("/cover.png")}}}}}}}},
            {"/cover.png", plat::Value{{"file", "cover.png"}}}});
    }
    /// The song's record filled, then "playStatus" 3 through the hub.
    static void songStarts(const std::string& name, const std::string& singer, const std::string& hash = "HASH-A") {
        {
            const auto& info = PlayingInfo::shared();
            // Held while the fields are filled and released before the hub is told, so that
            // listeners find a complete record that nobody is holding.
            std::lock_guard lock(*info);
            info->songName = name;
            info->singerName = singer;
            info->songHash = hash;
            info->singerID = "12";
            info->album_audio_id = "77";
        }
        hub().updateValue(plat::Value{{"status", playerStatusNumber(PlayerStatus::Ready)}}, "playStatus",
                          HubValueKind::PlayAttribute, true);
    }
    // Counts every notification the server has recorded, replacements included, so the number
    // never goes down: a song whose cover arrives counts as two. False means the time ran out.
    bool notified(std::size_t count) const {
        return plat::RunLoop::main().runUntil([&] { return server.notified().size() >= count; }, test::scaled(30s));
    }
    /// The banner's answer is in.
    bool answered(std::size_t index) const {
        return plat::RunLoop::main().runUntil(
            [&] {
                // One snapshot serves both tests, and the size is checked before the entry is
                // read. The id stays 0 until the server has assigned one, and the protocol never
                // hands out 0 as an id.
                const auto sent = server.notified();
                return sent.size() > index && sent[index].id != 0;
            },
            test::scaled(10s));
    }
    // The condition never holds, so the loop runs for the full 400 ms. Call it before checking
    // that something did not happen, to give an unwanted banner time to arrive.
    static void settle() {
        plat::RunLoop::main().runUntil([] { return false; }, 400ms);
    }
    /// The user puts the main window away and another application comes forward.
    void miniaturise() const {
        form->window()->miniaturize();
        plat::Application::shared().resignActive();
    }

    const test::TempDir home;
    // Members are initialised in the order they are declared, and several read an earlier one:
    // this one needs home, config needs the album service's address, and delegate and reaction
    // need services. Keep that order when adding or moving members.
    const test::ScopedEnv homeEnv{"PLIMO_HOME", home.path().string()};
    const test::PrivateSessionBus bus;
    // The capabilities the server claims. With "body-markup" the body is read as markup, which is
    // why the first test expects the singer's name to arrive escaped.
    Server server{{"actions", "body", "body-markup"}};
    test::CloudLookupServer album;
    // Sends the album search to the loopback service instead of the configured address.
    const test::ScopedDownloadConfig config{{{"NetworkOptionSearchAlbum", album.url("/album")}}};
    const ShellServices services = shellServices();
    const std::shared_ptr<AppDelegate> delegate = makeAppDelegate(services);
    const std::shared_ptr<SystemNotifyChange> reaction = std::make_shared<SystemNotifyChange>(services.reactions);
};

TEST_F(NotifyCenterTest, ASongStartedWhileTheMainWindowIsAwayShowsItsBannerWithTheCoverAndItsButtonsWork) {
    coverOf("64x48");
    miniaturise();
    // The singer holds the characters that are special in markup. They must come out escaped in
    // the body, while the song name goes into the summary.
    songStarts("Song", "A&B <Live>");
    // The first notification goes out without a picture as soon as the song starts; the second
    // carries the cover and replaces it.
    ASSERT_TRUE(notified(2)) << "no banner with the cover";
    settle();
    const auto sent = server.notified();
    ASSERT_EQ(sent.size(), 2u) << "the cover replaced the banner more than once";
    for (const auto& banner : sent) {
        EXPECT_EQ(banner.summary, "Song");
        EXPECT_EQ(banner.body, "A&amp;B &lt;Live&gt;");
        // The protocol sends actions as one flat list of key and label in turn. "default" is a
        // click on the banner itself and needs no label; "skip" is the button.
        EXPECT_EQ(banner.actions, (std::vector<std::string>{"default", "", "skip", "跳过"}));
    }
    EXPECT_FALSE(sent[0].image);
    EXPECT_EQ(sent[1].replacesId, sent[0].id);
    ASSERT_TRUE(sent[1].image);
    const auto served = plat::Image::fromFile(album.folder() / "cover.png");
    ASSERT_TRUE(served);
    const auto& image = *sent[1].image;
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);
    // Four bytes for each pixel and no padding: 256 bytes a row, 12288 bytes for the 48 rows.
    EXPECT_EQ(image.rowStride, 64 * 4);
    ASSERT_EQ(image.data.size(), 64u * 48 * 4);
    const auto rgbaAt = [&](int x, int y) {
        // Rows first, then pixels: (40,30) lies at 30 * 256 + 40 * 4 = 7840.
        const auto* p = &image.data[static_cast<std::size_t>(y * image.rowStride + x * 4)];
        // The notification holds its bytes as red, green, blue, alpha, while pixel() gives alpha
        // in the top byte. Bytes 10 20 30 ff therefore become ff102030 before they are compared.
        return (unsigned{p[3]} << 24) | (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | unsigned{p[2]};
    };
    // (63,47) is the very last pixel, at byte 12284, so a wrong stride or exchanged sides would
    // show there.
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{40, 30}, std::pair{63, 47}}) {
        EXPECT_EQ(rgbaAt(x, y), served->pixel(x, y)) << x << "," << y;
    }

    // "跳过" asks the page for the next song.
    ASSERT_TRUE(answered(1));
    server.actionInvoked(sent[1].id, "skip");
    const plat::Value next{{"cmd", 22}, {"subCmd", 4}, {"data", plat::Value{{"next", 1}}}};
    ASSERT_TRUE(plat::RunLoop::main().runUntil(
        [&] {
            // The page may have been sent other messages too, so the command is searched for and
            // not expected to be the last one.
            const auto messages = sentToPage();
            return std::find(messages.begin(), messages.end(), next) != messages.end();
        },
        test::scaled(10s)))
        << "the page did not hear 22/4 next";

    // A click on the banner brings the main window back, key; the
    // application comes forward, and its banner goes.
    server.actionInvoked(sent[1].id, "default");
    ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return form->window()->isKeyWindow(); }, test::scaled(10s)));
    EXPECT_FALSE(form->window()->isMiniaturized());
    EXPECT_TRUE(form->window()->isVisible());
    EXPECT_TRUE(plat::RunLoop::main().runUntil([&] { return !server.closed().empty(); }, test::scaled(10s)));
    // The whole list is compared: one close, for the banner that was clicked, and nothing else.
    EXPECT_EQ(server.closed(), std::vector<std::uint32_t>{sent[1].id});
}

// The cases run on one server, so its record grows and the expected total goes 0, 1, 2. That the
// second banner replaces the first can only be seen because they share it.
TEST_F(NotifyCenterTest, OnlyAWindowAwayGetsABannerAndTheNextSongReplacesIt) {
    struct Case {
        const char* window;
        std::function<void(plat::Window&)> put;
        // How many new notifications a song brings while the window is in this state.
        std::size_t banners;
    };
    const std::vector<Case> cases{
        {"key", [](plat::Window& window) { window.makeKeyAndOrderFront(); }, 0},
        {"miniaturised", [](plat::Window& window) { window.miniaturize(); }, 1},
        {"hidden", [](plat::Window& window) { window.orderOut(); }, 1},
    };
    std::size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        // Undoes what the previous case did to the window, so that "hidden" is not tested on a
        // window that is still miniaturised.
        form->restoreShow(false);
        c.put(*form->window());
        songStarts(std::string("Song ") + c.window, "Singer");
        expected += c.banners;
        if (c.banners) {
            ASSERT_TRUE(notified(expected));
        }
        // Needed most for the "key" case, where nothing is waited for and a banner sent late would
        // otherwise go unseen.
        settle();
        EXPECT_EQ(server.notified().size(), expected);
    }
    const auto sent = server.notified();
    EXPECT_EQ(sent[0].summary, "Song miniaturised");
    EXPECT_EQ(sent[1].summary, "Song hidden");
    ASSERT_TRUE(answered(0));
    EXPECT_EQ(sent[1].replacesId, sent[0].id) << "the next song's banner did not replace the first";
    // Replacing is not closing: the old banner's place is taken over, so the server gets no close
    // request.
    EXPECT_TRUE(server.closed().empty());
}

// The window stays away throughout, so the setting alone decides whether a song gets its banner.
TEST_F(NotifyCenterTest, TheSettingTurnsTheBannersOffAndOnAgain) {
    miniaturise();
    const auto turn = [](bool on) {
        hub().updateValue(plat::Value{{"SystemNotify", on}}, "Base", HubValueKind::Settings, true);
    };
    turn(false);
    // Turning the setting off makes the reaction give up its notify center altogether, so nothing
    // is left to hear the next song.
    EXPECT_EQ(reaction->notifyCenter(), nullptr);
    songStarts("Silent", "Singer");
    settle();
    EXPECT_TRUE(server.notified().empty()) << "a banner while the setting is off";
    turn(true);
    songStarts("Heard", "Singer");
    ASSERT_TRUE(notified(1));
    // Being first in the record, "Heard" also proves that the silent song's banner was not merely
    // held back until the setting returned.
    EXPECT_EQ(server.notified()[0].summary, "Heard");
}

TEST_F(NotifyCenterTest, TheBannerGoesWhenTheApplicationComesForwardOrTerminates) {
    // Starts a song with the window away and returns its banner's id, or 0 when no banner or no
    // answer came. A real id is never 0, so the callers can test for that.
    const auto banner = [&](const char* name) -> std::uint32_t {
        // Counted first: the server may record the banner before songStarts returns.
        const std::size_t index = server.notified().size();
        miniaturise();
        songStarts(name, "Singer");
        if (!notified(index + 1) || !answered(index)) return 0;
        return server.notified()[index].id;
    };
    const auto closes = [&](std::size_t count) {
        return plat::RunLoop::main().runUntil([&] { return server.closed().size() >= count; }, test::scaled(10s));
    };
    const std::uint32_t first = banner("First");
    ASSERT_NE(first, 0u) << "no first banner";
    plat::Application::shared().becomeActive();
    ASSERT_TRUE(closes(1));
    EXPECT_EQ(server.closed().back(), first);

    const std::uint32_t second = banner("Second");
    ASSERT_NE(second, 0u) << "no second banner";
    // The application may quit at once, yet the banner must still be taken down, or it would
    // outlive the program on the desktop.
    EXPECT_EQ(delegate->applicationShouldTerminate(), plat::ApplicationDelegate::TerminateReply::Now);
    ASSERT_TRUE(closes(2));
    EXPECT_EQ(server.closed().back(), second);
    // The center's own list has to be empty as well, not just the server's screen.
    EXPECT_TRUE(plat::UserNotificationCenter::defaultUserNotificationCenter().deliveredNotifications().empty());
}

// D-Bus strings must be valid UTF-8, so a name with stray bytes has to be mended before it can be
// sent at all.
TEST_F(NotifyCenterTest, BadNamesAreMadeValidAndAnEmptySongNameBecomesTheApplicationsName) {
    miniaturise();
    // The literal is split because the "e" after \xff would otherwise be read as another hex
    // digit. 0xff occurs nowhere in UTF-8, so it alone becomes one replacement character.
    songStarts("",
               "Sing\xff"
               "er");
    ASSERT_TRUE(notified(1));
    // 0xc3 opens a two-byte character, but "n" cannot continue it. Just the opening byte is
    // replaced and the "n" is kept.
    songStarts(
        "So\xc3"
        "ng",
        "");
    ASSERT_TRUE(notified(2));
    const auto sent = server.notified();
    // The name given to setApplicationName in SetUp stands in for the empty song name.
    EXPECT_EQ(sent[0].summary, "plimo");
    EXPECT_EQ(sent[0].body, "Sing\uFFFDer");
    EXPECT_EQ(sent[1].summary, "So\uFFFDng");
}

TEST_F(NotifyCenterTest, ALargeCoverIsScaledToFitAndAMissingOneLeavesTheBannerAsItIs) {
    coverOf("3000x3000");
    miniaturise();
    songStarts("Large", "Singer");
    ASSERT_TRUE(notified(2)) << "no banner with the large cover";
    // Entry 0 is the banner without a picture; entry 1 is the replacement with the cover.
    const auto image = server.notified()[1].image;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 128);
    EXPECT_EQ(image->height, 128);
    // Scaled down from 3000x3000, the picture takes 65536 bytes instead of 36 million.
    EXPECT_EQ(image->data.size(), 128u * 128 * 4);

    // The next song's cover is not at the service.
    album.setScripts(plat::Value{
        {"/album", plat::Value{{"json", plat::Value{{"status", 1},
                                                    {"data", plat::Array{plat::Value{
                                                                 {"sizable_cover", album.url("/missing.png")}}}}}}}}});
    // Counted before the song starts, so that requests made for the large cover cannot satisfy the
    // wait below.
    const auto asked = album.requests().size();
    // The hash differs from the default one "Large" was started with, so this counts as another
    // song.
    songStarts("Missing", "Singer", "HASH-B");
    ASSERT_TRUE(notified(3));
    ASSERT_TRUE(plat::RunLoop::main().runUntil(
        [&] {
            const auto requests = album.requests();
            return requests.size() > asked && requests.back()["path"].toString() == "/missing.png";
        },
        test::scaled(30s)))
        << "the missing cover was not asked for";
    // The request has been seen by now, but its failure still has to travel back; only after that
    // does an unchanged count mean anything.
    settle();
    const auto sent = server.notified();
    ASSERT_EQ(sent.size(), 3u) << "a missing cover replaced the banner";
    EXPECT_FALSE(sent[2].image);
}

/// Album pictures whose answers the test gives, so that a cover can come at
/// the moment the test chooses.
class HeldPictures final : public AlbumPictureSource {
public:
    // Keeps the handler and answers nothing, so the song's banner stays without a cover until the
    // test calls it.
    void lookup(const std::string&, const std::string&, const std::string&, LinkHandler handler) override {
        lookups.push_back(std::move(handler));
    }
    void load(const std::string&, std::optional<plat::PixelSize>, PictureHandler handler) override {
        loads.push_back(std::move(handler));
    }

    // In order of arrival: the case's own song comes first, and a song started after it stands
    // behind.
    std::vector<LinkHandler> lookups;
    std::vector<PictureHandler> loads;
};

// Each case shows a banner, does something to it, and only then delivers the cover. The cover may
// replace the banner in the untouched case alone.
TEST_F(NotifyCenterTest, ACoverReplacesOnlyItsOwnSongsBannerWhileItIsShownAndUntouched) {
    const auto pictures = std::make_shared<HeldPictures>();
    // Takes the place of the source SetUp installed; TearDown removes it like the other.
    AlbumPictureSource::install(pictures);
    const auto cover = std::make_shared<plat::Image>(plat::Size{10, 10}, 1.0);
    miniaturise();
    const auto& banners = plat::UserNotificationCenter::defaultUserNotificationCenter();
    using Banner = std::shared_ptr<plat::UserNotification>;
    using Before = std::function<void(std::uint32_t id)>;
    /// Whether the program has taken in what `before` did to `banner`, the
    /// `index`th sent.
    using Heard = std::function<bool(const Banner& banner, std::size_t index)>;
    struct Case {
        const char* what;
        Before before;
        Heard heard;
        bool replaced;
    };
    const std::vector<Case> cases{
        {"untouched", [](std::uint32_t) {}, [](const Banner&, std::size_t) { return true; }, true},
        {"skipped", [&](std::uint32_t id) { server.actionInvoked(id, "skip"); },
         [](const Banner& banner, std::size_t) {
             return banner->activationType != plat::UserNotification::ActivationType::None;
         },
         false},
        {"closed", [&](std::uint32_t id) { server.notificationClosed(id); },
         [&](const Banner& banner, std::size_t) {
             return std::ranges::find(banners.deliveredNotifications(), banner) ==
                    banners.deliveredNotifications().end();
         },
         false},
        {"another song started", [&](std::uint32_t) { songStarts("Later", "Singer", "HASH-L"); },
         [&](const Banner&, std::size_t index) { return server.notified().size() > index + 1; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t index = server.notified().size();
        songStarts(c.what, "Singer", std::string("HASH-") + c.what);
        ASSERT_TRUE(notified(index + 1));
        ASSERT_TRUE(answered(index));
        ASSERT_FALSE(banners.deliveredNotifications().empty());
        // The newest delivered banner. Sharing ownership keeps it readable after the center has
        // dropped it from its list.
        const Banner banner = banners.deliveredNotifications().back();
        c.before(server.notified()[index].id);
        // Clicks and closes reach the program over the bus, some time after the server sends them.
        // A cover delivered too soon would meet a banner that still looks untouched.
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return c.heard(banner, index); }, test::scaled(10s)))
            << "the program never took it in";
        // Counted after the event, since "Later" adds a banner of its own: that case starts at 4,
        // its two songs make it 6, and 6 is what must remain.
        const std::size_t before = server.notified().size();
        // The cover of the song `c.what`.
        if (!pictures->lookups.empty()) {
            auto handler = std::move(pictures->lookups.front());
            // Taken off the list before it is called, because the handler may come straight back
            // into this object.
            pictures->lookups.erase(pictures->lookups.begin());
            handler("http://127.0.0.1/cover.png");
            // Empty when the program no longer wants the picture after the link arrived. The link
            // itself is never fetched, as load() merely keeps its handler.
            if (!pictures->loads.empty()) {
                auto load = std::move(pictures->loads.back());
                pictures->loads.pop_back();
                load(cover);
            }
        }
        if (c.replaced) ASSERT_TRUE(notified(before + 1));
        settle();  // a replacement that should not come has its chance
        const auto sent = server.notified();
        ASSERT_EQ(sent.size(), before + (c.replaced ? 1 : 0));
        if (c.replaced) {
            EXPECT_TRUE(sent.back().image);
            EXPECT_EQ(sent.back().summary, c.what);
        }
        // Drops what is still held, such as the lookup for "Later", so that the next case finds
        // its own song at the front.
        pictures->lookups.clear();
        pictures->loads.clear();
        // The next case starts with the main window away again.
        form->window()->miniaturize();
    }
}

}  // namespace
