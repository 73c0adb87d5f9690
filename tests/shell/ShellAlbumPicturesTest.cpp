// The compact player's album picture through the shell's source: the album
// lookup against a fake album service, and the image downloader loading the
// picture that the service names, from the same fake.
#include "CloudLookupServer.h"
#include "ControlSettingsFixture.h"

#include "platform/controls/ImageView.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Screen.h"
#include "player/controls/AlbumPictureSource.h"
#include "player/controls/PlayViewHandler.h"
#include "shell/ShellAlbumPictures.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Runs the picture's whole way: a playStatus update sets the handler going, the song in
// PlayingInfo is looked up at /album, the cover named in the answer is fetched, and the layer's
// contents change. The installed source and PlayingInfo are shared, so SetUp fills them and
// TearDown empties them.
class ShellAlbumPicturesTest : public test::ControlSettingsTest {
protected:
    void SetUp() override {
        ControlSettingsTest::SetUp();
        // Writes one 64 x 48 frame, the size that the tests' pixel counts start from. It is named
        // cover_100 because the {size} in the cover template is filled with 100.
        const auto made =
            test::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v",
                              "1", "-update", "1", (server.folder() / "cover_100.png").string()});
        ASSERT_EQ(made.exitCode, 0) << "ffmpeg could not write the cover";
        AlbumPictureSource::install(std::make_shared<ShellAlbumPictures>());
        image->setWantsLayer(true);
        // The tests tell a loaded cover from this picture by comparing pointers, and the last one
        // expects this very object back.
        image->layer()->setContents(defaultPicture);
        const auto& info = PlayingInfo::shared();
        // All four fields change under one lock, so a reader that takes it too sees a whole song
        // and not half of one.
        std::lock_guard lock(*info);
        info->songName = "A";
        info->songHash = "HASH-A";
        info->singerID = "12";
        info->album_audio_id = "77";
    }
    void TearDown() override {
        AlbumPictureSource::install(nullptr);
        {
            // The inner block releases the lock before the base class is torn down.
            const auto& info = PlayingInfo::shared();
            std::lock_guard lock(*info);
            info->songName.clear();
            info->songHash.clear();
            info->singerID.clear();
            info->album_audio_id.clear();
        }
        ControlSettingsTest::TearDown();
    }

    // /album answers with a single record whose sizable_cover is the given template. A second call
    // changes the cover for the next lookup, while the real image stays at /cover_100.png.
    void albumAnswers(const std::string& coverTemplate) const {
        server.setScripts(plat::Value{
            {"/album",
             plat::Value{{"json", plat::Value{{"status", 1},
                                              {"data", plat::Array{plat::Value{{"sizable_cover", coverTemplate}}}}}}}},
            {"/cover_100.png", plat::Value{{"file", "cover_100.png"}}}});
    }
    // Announces a ready player through the hub. Posting the same status again makes the handler
    // look up the cover once more.
    static void playing() {
        hub().updateValue(plat::Value{{"status", playerStatusNumber(PlayerStatus::Ready)}}, "playStatus",
                          HubValueKind::PlayAttribute, true);
    }
    PlayViewHandler::Controls imageOnly() const {
        PlayViewHandler::Controls controls;
        controls.imageView = image;
        return controls;
    }
    std::shared_ptr<plat::Image> shown() const { return image->layer()->contents(); }

    test::CloudLookupServer server;
    // Points the album lookup at the fake server; it needs the server's address, so it is declared
    // after it.
    const test::ScopedDownloadConfig config{{{"NetworkOptionSearchAlbum", server.url("/album")}}};
    const std::shared_ptr<plat::ImageView> image = std::make_shared<plat::ImageView>();
    const std::shared_ptr<plat::Image> defaultPicture = std::make_shared<plat::Image>(plat::Size{10, 10}, 1.0);
};

TEST_F(ShellAlbumPicturesTest, ThePlayingSongsCoverIsLookedUpLoadedAndShown) {
    albumAnswers(server.url("/cover_{size}.png"));
    const PlayViewHandler handler(imageOnly());
    playing();
    auto& loop = plat::RunLoop::main();
    // The cover arrives while the main loop runs, so the test turns the loop until the layer holds
    // another picture or the time is up.
    ASSERT_TRUE(loop.runUntil([&] { return shown() != defaultPicture; }, test::scaled(30s))) << "no cover shown";
    // No frame was set on the view here, and the cover keeps its own width of 64.
    EXPECT_EQ(shown()->pixelWidth(), 64);

    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0]["path"].toString(), "/album");
    const auto body = plat::json::parse(requests[0]["body"].toString()).value_or(plat::Value());
    // The singerID "12" is sent as the number 12 under audio_id, while album_audio_id stays the
    // string "77".
    EXPECT_EQ(body["data"],
              plat::Value(plat::Array{plat::Value{{"audio_id", 12}, {"hash", "HASH-A"}, {"album_audio_id", "77"}}}));
    EXPECT_EQ(requests.back()["path"].toString(), "/cover_100.png");
}

TEST_F(ShellAlbumPicturesTest, TheCoverIsDecodedForTheViewItIsShownIn) {
    // 16 x 12 points on a screen of scale 2: the 64 x 48 cover comes at 32 x 24.
    const auto screen = plat::Screen::mainScreen();
    // The main screen is shared, so its scale is kept to be put back.
    const double scale = screen->backingScaleFactor();
    screen->setBackingScaleFactor(2);
    image->setFrame({0, 0, 16, 12});
    albumAnswers(server.url("/cover_{size}.png"));
    const PlayViewHandler handler(imageOnly());
    playing();
    auto& loop = plat::RunLoop::main();
    const bool loaded = loop.runUntil([&] { return shown() != defaultPicture; }, test::scaled(30s));
    // Restored ahead of the assertion, which returns from the test when it fails and would leave
    // the scale at 2 for later tests.
    screen->setBackingScaleFactor(scale);
    ASSERT_TRUE(loaded) << "no cover shown";
    EXPECT_EQ(shown()->pixelWidth(), 32);
    EXPECT_EQ(shown()->pixelHeight(), 24);
}

TEST_F(ShellAlbumPicturesTest, ACoverThatDoesNotLoadPutsTheDefaultPictureBack) {
    albumAnswers(server.url("/cover_{size}.png"));
    const PlayViewHandler handler(imageOnly());
    playing();
    auto& loop = plat::RunLoop::main();
    ASSERT_TRUE(loop.runUntil([&] { return shown() != defaultPicture; }, test::scaled(30s))) << "no cover shown";

    // The next song's cover is missing at the service.
    albumAnswers(server.url("/missing_{size}.png"));
    // Counted before the second start, so that the wait below accepts only a request made after
    // it.
    const auto before = server.requests().size();
    playing();
    // Waiting for the request first proves that the missing cover was really asked for; a default
    // picture shown for some other reason would not be enough.
    ASSERT_TRUE(loop.runUntil(
        [&] {
            const auto requests = server.requests();
            return requests.size() > before && requests.back()["path"].toString() == "/missing_100.png";
        },
        test::scaled(30s)))
        << "the missing cover was not asked for";
    EXPECT_TRUE(loop.runUntil([&] { return shown() == defaultPicture; }, test::scaled(30s)))
        << "the default picture did not come back";
}

}  // namespace
