/*
 * Runs the portrait page against a local lookup server and checks which cover, blur and photos it
 * ends up with. SetUp prepares the database, the pictures and the server's replies; a test then
 * makes the page, and play() starts the song so that the page sends its requests. Replies arrive
 * in real time while the main loop runs, but fades and the photo cycle follow the clock that
 * advance() moves, so tests first wait and then advance. Song data, player status and settings are
 * shared by the whole program, which is why the order of set-up and tear-down matters.
 */
#include "CloudLookupServer.h"
#include "PortraitPageFixture.h"

#include "foundation/controls/PolymButton.h"
#include "foundation/db/DefaultDatabase.h"
#include "library/db/LibraryDatabase.h"
#include "library/db/LibraryRecordKinds.h"
#include "platform/files/PropertyListFile.h"
#include "platform/graphics/FfmpegImages.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/layer/LayerRenderer.h"
#include "platform/musiclibrary/MusicLibrary.h"
#include "platform/view/PixelCheck.h"
#include "player/playback/ZQAudioPlayer.h"
#include "service/WaySamples.h"
#include "support/GeneratedMedia.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "views/portrait/background/ImageAttribute.h"
#include "views/portrait/lyric/TransparentView.h"
#include "views/portrait/photos/PhotoImageHandler.h"
#include "views/portrait/photos/PortraitViewModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using plat::Value;

// Wraps data in a reply with status 1. The data is a list of lists: callers pass an inner array
// with the song's albums or singers, an empty inner array for no photos, or no inner array at all
// for an unknown cover.
Value lookupReply(plat::Array data) { return Value{{"status", 1}, {"data", std::move(data)}}; }

/// The page with the real lookups, image downloader and database: the
/// lookup server answers the photo list, the album service and the
/// pictures, which the test makes with ffmpeg.
class PortraitBackgroundTest : public test::PortraitPageTest {
protected:
    void SetUp() override {
        PortraitPageTest::SetUp();
        // The database is configured before a test makes its page. Its file lies in a temporary
        // folder of this fixture, so no records carry over from another test.
        registerLibraryRecordKinds();
        db::DatabaseConfiguration configuration;
        configuration.file = databaseFolder / "plimo2.realm";
        configuration.schemaVersion = LibraryDatabase::kSchemaVersion;
        configuration.migration = LibraryDatabase::migrate;
        db::DefaultDatabase::setDefaultConfiguration(std::move(configuration));

        test::writeFfmpegImage("color=c=red:s=32x32", server.folder() / "r.png");
        test::writeFfmpegImage("color=c=0x00ff00:s=32x32", server.folder() / "g.png");
        test::writeFfmpegImage("color=c=blue:s=32x32", server.folder() / "b.jpg");
        // The left half is red and the right half blue, so a check of one pixel on each side also
        // shows that the cover is not mirrored.
        test::writeFfmpegImage("color=c=red:s=64x64,drawbox=x=32:y=0:w=32:h=64:color=blue:t=fill",
                               server.folder() / "cover480.png");
        // Addresses of this test alone: the image downloader's memory cache
        // outlives a test, and a later server may get the same port.
        const std::string folder = std::string("/p/") + testing::UnitTest::GetInstance()->current_test_info()->name();
        scripts = plat::Dictionary{};
        for (const char* name : {"r.png", "g.png", "b.jpg", "cover480.png"}) {
            scripts.set(folder + "/" + name, Value{{"file", name}});
        }
        // The page puts 480 in place of {size}, which leads to the cover480.png scripted above.
        scripts.set("/album", Value{{"json", lookupReply({Value(plat::Array{Value{
                                                 {"sizable_cover", server.url(folder + "/cover{size}.png")}}})})}});
        // The photos are filed under author_id, so the handler knows this singer as "7", not by
        // name. The file names are bare paths, to which the download address from the
        // configuration is added.
        const Value singer{{"author_id", "7"},
                           {"imgs", Value{{"3", plat::Array{Value{{"filename", folder + "/r.png"}},
                                                            Value{{"filename", folder + "/g.png"}},
                                                            Value{{"filename", folder + "/b.jpg"}}}}}}};
        scripts.set("/portrait/audio", Value{{"json", lookupReply({Value(plat::Array{singer})})}});
        serve();
        // The test's name serves as the song hash, so each test plays a song of its own and
        // nothing kept under another test's hash can answer for it.
        setSong("Singer", testing::UnitTest::GetInstance()->current_test_info()->name(), "", "");
    }
    void TearDown() override {
        // The song ends, as between two songs: the page forgets its photos.
        ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Stopped);
        // Lets the page take in the stop before the status moves on.
        advance(0);
        // The player and the song data outlive the test, so both are put back to a state with no
        // song before the next page is made.
        ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::SourceSet);
        setSong("", "", "", "");
        PortraitPageTest::TearDown();
    }

    // A test that changes scripts calls this again before play(), because the requests go out
    // then.
    void serve() const { server.setScripts(Value(scripts)); }

    static void setSong(const std::string& singerName, const std::string& songHash, const std::string& localHash,
                        const std::string& filePath) {
        const auto& info = PlayingInfo::shared();
        // The four fields change under one lock, so a reader that takes it never sees half of one
        // song and half of the next.
        const std::lock_guard lock(*info);
        info->singerName = singerName;
        info->songHash = songHash;
        info->localHash = localHash;
        info->filePath = filePath;
    }

    /// The page, its rotation starting each singer at its first photo.
    std::shared_ptr<PortraitViewController> controller() {
        const auto made = page();
        // The handler begins one past the drawn place: with three photos, 2 + 1 wraps round to 0,
        // the first photo.
        made->photoImageHandler()->setRandomSource([] { return 2u; });
        return made;
    }

    /// Playback starts: the page asks for the song's photos and cover.
    void play() {
        ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Ready);
        advance(0);
    }

    // Runs the main loop until done() holds or the scaled 30 s of real time are over. A time-out
    // marks the test as failed but does not end it, so callers must still check what they
    // dereference.
    static void waitFor(const std::function<bool()>& done, const char* what) {
        EXPECT_TRUE(plat::RunLoop::main().runUntil(done, test::scaled(30s))) << what;
    }
    void waitForPhotos(const PortraitViewController& page, int count) {
        // There is no view model until the photo list is asked for, hence the null check. The
        // count is compared for equality, so pass the full number expected: a smaller one could be
        // skipped when two photos arrive between checks.
        waitFor([&] { return page.viewModel() && page.viewModel()->index() == count; }, "photos");
    }
    void waitForCover(const PortraitViewController& page) {
        waitFor(
            [&] {
                // The default cover may be on the layer while the real one loads, so it does not
                // count as an arrival.
                const auto shown = page.albumImage.lock()->layer()->contents();
                return shown && shown != page.defaultAlbumImage();
            },
            "cover");
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> all;
        for (const auto& request : server.requests()) all.push_back(request["path"].toString());
        return all;
    }
    // Call this after waitForPhotos(): at() throws when the list is shorter than the index.
    std::shared_ptr<plat::Image> photo(const PortraitViewController& page, int index) const {
        return page.viewModel()->portraitURLViewModels().at(index)->image;
    }
    static std::shared_ptr<plat::Layer> background(const PortraitViewController& page) {
        return page.transparentView.lock()->layer();
    }

    const test::TempDir databaseFolder;
    const test::ScopedAckEntity entity;
    test::CloudLookupServer server;
    // Declared after the server, since members are built in that order and these addresses come
    // from it.
    const test::ScopedDownloadConfig config{{{"NetworkOptionSearchAlbum", server.url("/album") + "|http://unused/"},
                                             {"NetworkOptionSearchPortrait", server.url("/portrait")},
                                             {"NetworkOptionDownloadPortrait", server.url("")}}};
    plat::Dictionary scripts;
};

TEST_F(PortraitBackgroundTest, AlbumModeShowsTheCoverAndItsBlurAndHandsTheCoverOn) {
    const auto page = controller();
    play();
    waitForCover(*page);
    const auto cover = page->albumImage.lock()->layer()->contents();
    ASSERT_TRUE(cover);
    {
        test::PixelCheck check(*cover, "cover");
        // Colours are given here as alpha, red, green, blue. Both points lie well away from the
        // edge between the halves at x = 32.
        check.expect(8, 32, 0xFFFF0000, 8);
        check.expect(56, 32, 0xFF0000FF, 8);
    }
    ASSERT_TRUE(page->currentImage());
    // The cover is 64 pixels wide, and twice that is 128.
    EXPECT_EQ(page->currentImage()->pixelWidth(), 128) << "the blur of the doubled cover";
    EXPECT_EQ(imageOfValue(hub().dataForKey("alumbImage", HubValueKind::PlayAttribute)), cover);
    EXPECT_FALSE(page->albumImage.lock()->isHidden());
    EXPECT_EQ(page->lyricLayoutType(), PortraitLyricLayout::kBesideAlbum);

    // The photos arrive as well, filed for the chooser but never shown.
    waitForPhotos(*page, 3);
    EXPECT_TRUE(page->hasSingerPhoto());
    EXPECT_EQ(page->photoImageHandler()->getSingerNamePhotoCount("7"), 3);
    const auto blurred = page->currentImage();
    // One second more than a photo turn, so a cycle running in album mode would have changed the
    // picture.
    advance(31);
    EXPECT_EQ(page->currentImage(), blurred);
    EXPECT_EQ(background(*page)->contents(), blurred);
    EXPECT_EQ(background(*page)->contentsGravity(), "resizeAspectFill");
}

TEST_F(PortraitBackgroundTest, SingerModeWaitsForTheFirstPhotoThenChangesEveryThirtySeconds) {
    // Type 0 is the singer mode and lyric type 2 the layout in two lines. They are stored before
    // the page is made, because the page takes its first layout from them.
    hub().updateValue(Value{{"PortraitBackgroundType", 0}, {"PortraitLyricType", 2}}, "PortraitView",
                      HubValueKind::Settings, false);
    const auto page = controller();
    EXPECT_TRUE(page->albumImage.lock()->isHidden());
    EXPECT_EQ(page->lyricLayoutType(), PortraitLyricLayout::kTwoLines);
    play();
    waitForPhotos(*page, 3);
    EXPECT_EQ(page->currentImage(), nullptr) << "the wait has not ticked on the stopped clock";
    // The photos are already in, so a tiny step is enough for the wait to end and the cycle to
    // start.
    advance(0.01);
    // Guards the comparison below, which two null pictures would pass.
    ASSERT_TRUE(photo(*page, 0));
    EXPECT_EQ(page->currentImage(), photo(*page, 0));
    // One wait for three arrivals: the next change is 30 s after the first.
    advance(29.9);
    // The clock stands at 29.91 s here and at 30.11 s after the next step. The first photo came up
    // by 0.01 s, so its turn ends between the two.
    EXPECT_EQ(page->currentImage(), photo(*page, 0));
    advance(0.2);
    EXPECT_EQ(page->currentImage(), photo(*page, 1));
    advance(30);
    EXPECT_EQ(page->currentImage(), photo(*page, 2));
    // The zero steps let the fade begin and its end be handled; the 0.6 s between them outlast its
    // half second.
    advance(0);
    advance(0.6);
    advance(0);
    EXPECT_EQ(background(*page)->contents(), photo(*page, 2));
}

TEST_F(PortraitBackgroundTest, SwitchingModesStopsAndRestartsTheCycleAndTellsThePageEveryTime) {
    hub().updateValue(Value{{"PortraitBackgroundType", 0}, {"PortraitLyricType", 1}}, "PortraitView",
                      HubValueKind::Settings, false);
    const auto page = controller();
    play();
    waitForPhotos(*page, 3);
    waitForCover(*page);
    advance(0.01);
    const auto first = photo(*page, 0);
    ASSERT_EQ(page->currentImage(), first);
    advance(1);
    // Counts the notices the page has had. Each call of setPortraitViewMode() below must add
    // exactly one, hence the ++ in the checks.
    std::size_t notices = shell->lyricModes.size();

    page->setPortraitViewMode(PortraitBackground::kAlbum);
    EXPECT_EQ(hub().dataForSection("PortraitView", "PortraitBackgroundType"), Value(1));
    EXPECT_EQ(page->portraitViewMode().get(), PortraitBackground::kAlbum);
    // Album mode has the one layout beside the cover, so there is no lyric layout to choose. The
    // stored lyric type 1 is kept and gives the centred layout when the photos return.
    EXPECT_FALSE(page->portraitView()->lyricSelectButton.lock()->isEnabled());
    EXPECT_FALSE(page->albumImage.lock()->isHidden());
    EXPECT_EQ(page->lyricLayoutType(), PortraitLyricLayout::kBesideAlbum);
    EXPECT_EQ(shell->lyricModes.size(), ++notices);
    const auto blurred = page->currentImage();
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->pixelWidth(), 128);

    // The cross-fade from the photo to the blurred cover.
    advance(0);
    advance(0.25);
    const auto halfway = std::get<plat::LayerContents>(*background(*page)->presentationValue("contents"));
    // A quarter of a second is half of the fade: the new picture, the one it replaces, and an even
    // mixture of both.
    EXPECT_EQ(halfway, (plat::LayerContents{blurred, first, 0.5}));
    advance(0.3);
    EXPECT_TRUE(background(*page)->animationKeys().empty());
    EXPECT_EQ(background(*page)->contents(), blurred);
    advance(31);
    EXPECT_EQ(page->currentImage(), blurred) << "no photo cycle in album mode";

    page->setPortraitViewMode(PortraitBackground::kAlbum);
    EXPECT_EQ(page->currentImage(), blurred);
    EXPECT_EQ(shell->lyricModes.size(), ++notices) << "the page is told even when nothing changed";

    page->setPortraitViewMode(PortraitBackground::kSingerPhotos);
    // The rotation stood still during album mode and goes on from photo 0 to photo 1, without a
    // wait of 30 s.
    EXPECT_EQ(page->currentImage(), photo(*page, 1)) << "a photo at once";
    EXPECT_TRUE(page->albumImage.lock()->isHidden());
    EXPECT_EQ(page->lyricLayoutType(), PortraitLyricLayout::kCentred);
    EXPECT_TRUE(page->portraitView()->lyricSelectButton.lock()->isEnabled());
    EXPECT_EQ(shell->lyricModes.size(), ++notices);
}

TEST_F(PortraitBackgroundTest, EachNewPictureFadesInOnceAndStaysWhenTheFadeEnds) {
    setSong("", "", "", "");  // nothing loads a cover meanwhile
    const auto page = controller();
    const auto layer = background(*page);
    const auto red = std::make_shared<plat::Image>(plat::Size{8, 8}, 1.0);
    const auto blue = std::make_shared<plat::Image>(plat::Size{8, 8}, 1.0);
    page->setPortraitWithImage(red);
    EXPECT_EQ(page->currentImage(), red) << "at once";
    advance(0);
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"contentsAnimation"});
    // The next picture before the first fade ends: the newer fade is kept.
    advance(0.25);
    page->setPortraitWithImage(blue);
    advance(0);
    // Red's fade would end now, half a second after it began, while blue's is halfway. The end of
    // red's must not take blue's animation away, though both use the same key.
    advance(0.25);
    const auto halfway = std::get<plat::LayerContents>(*layer->presentationValue("contents"));
    EXPECT_EQ(halfway.image, blue);
    EXPECT_DOUBLE_EQ(halfway.amount, 0.5);
    // Brings blue's fade to 0.55 s, past its end; the zero step after it lets the end be handled.
    advance(0.3);
    advance(0);
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_EQ(layer->contents(), blue);
    EXPECT_EQ(layer->contentsGravity(), "resizeAspectFill");

    page->setPortraitWithImage(blue);
    advance(0);
    EXPECT_TRUE(layer->animationKeys().empty()) << "the same picture does not fade again";
}

TEST_F(PortraitBackgroundTest, ThePageAppearingWithoutACoverShowsTheDefaultOne) {
    // With no song nothing is looked up, so the cover on the layer comes from the page's appearing
    // alone.
    setSong("", "", "", "");
    const auto page = shownPage();
    advance(0);
    EXPECT_EQ(page->albumImage.lock()->layer()->contents(), page->defaultAlbumImage());
}

TEST_F(PortraitBackgroundTest, AnUnreadableStoredModeCountsAsAlbumAndChoosingAlbumChangesNothing) {
    // A text where the page stores a number. It is read as album, so choosing album is no change
    // and the text is not overwritten with 1.
    storeBackgroundType("album");
    const auto page = controller();
    const std::size_t notices = shell->lyricModes.size();
    page->setPortraitViewMode(PortraitBackground::kAlbum);
    EXPECT_EQ(hub().dataForSection("PortraitView", "PortraitBackgroundType"), Value("album"));
    EXPECT_FALSE(page->albumImage.lock()->isHidden());
    EXPECT_EQ(shell->lyricModes.size(), notices + 1) << "the page is told";
}

TEST_F(PortraitBackgroundTest, ASongWithoutSingerNameAsksForNothing) {
    setSong("", "HASH", "", "");
    const auto page = controller();
    play();
    // The condition never holds, so the loop runs for the full 300 ms and gives a wrongly sent
    // request time to reach the server.
    plat::RunLoop::main().runUntil([] { return false; }, 300ms);
    EXPECT_TRUE(paths().empty());
    EXPECT_EQ(page->viewModel(), nullptr);
}

TEST_F(PortraitBackgroundTest, WithoutSongHashTheCoverIsLookedUpByTheLocalHashAndNoSongId) {
    setSong("Singer", "", "LOCAL9", "");
    const auto page = controller();
    play();
    waitForCover(*page);
    // Kept in a variable because both iterators of the search must come from the same list.
    const auto requests = server.requests();
    const auto album =
        std::find_if(requests.begin(), requests.end(), [](const Value& r) { return r["path"].toString() == "/album"; });
    ASSERT_NE(album, requests.end());
    // A body that cannot be parsed becomes a null value, so the comparison fails instead of the
    // test crashing.
    const auto body = plat::json::parse((*album)["body"].toString()).value_or(Value());
    EXPECT_EQ(body["data"], Value(plat::Array{Value{{"audio_id", 0}, {"hash", "LOCAL9"}, {"album_audio_id", ""}}}));
}

TEST_F(PortraitBackgroundTest, AFailedCoverShowsTheDefaultAndClearsTheBackgroundInAlbumMode) {
    // Replaces the reply set in SetUp for the same path. The album service still gives the
    // address, so it is the download that fails, not the lookup.
    scripts.set(std::string("/p/") + testing::UnitTest::GetInstance()->current_test_info()->name() + "/cover480.png",
                Value{{"status", 404}});
    serve();
    const auto page = controller();
    // Puts a picture up first; otherwise the null at the end could not be told from a background
    // that was never set.
    page->setPortraitWithImage(std::make_shared<plat::Image>(plat::Size{4, 4}, 1.0));
    advance(0);
    play();
    waitFor([&] { return page->albumImage.lock()->layer()->contents() == page->defaultAlbumImage(); },
            "the default cover");
    EXPECT_EQ(page->albumImage.lock()->layer()->contents(), page->defaultAlbumImage());
    EXPECT_EQ(page->currentImage(), nullptr) << "the blur of no cover is no picture";
    EXPECT_EQ(imageOfValue(hub().dataForKey("alumbImage", HubValueKind::PlayAttribute)), page->defaultAlbumImage());
}

TEST_F(PortraitBackgroundTest, WithoutACoverAddressTheSongsFileGivesTheCoverAndNothingElseChanges) {
    // The service knows no cover; the song's file in the music library carries one, red.
    scripts.set("/album", Value{{"json", lookupReply({})}});
    serve();
    const auto& file = test::generatedMedia("cover.mp3");
    // The music library must list the song's file, as the cover is taken from there when the
    // service gives no address.
    ASSERT_TRUE(plat::plist::writeFile(
        plat::MusicLibrary::libraryFile(),
        Value{{"Items", plat::Array{Value{{"Kind", 2}, {"Location", file.string()}, {"Title", "c"}}}}}));
    setSong("Singer", testing::UnitTest::GetInstance()->current_test_info()->name(), "", file.string());
    const auto page = controller();
    // Both values are noted before play(), whatever they are, and must be the same once the cover
    // is in.
    const auto handedOn = hub().dataForKey("alumbImage", HubValueKind::PlayAttribute);
    const auto background = page->currentImage();
    play();
    waitForCover(*page);
    const auto cover = page->albumImage.lock()->layer()->contents();
    ASSERT_TRUE(cover);
    // The cover in the file is 32 pixels wide and the server's is 64, so the width shows which one
    // was used.
    EXPECT_EQ(cover->pixelWidth(), 32);
    test::PixelCheck(*cover, "cover").expect(16, 16, 0xFFFF0000, 8);
    EXPECT_EQ(page->currentImage(), background) << "the background stays";
    EXPECT_EQ(hub().dataForKey("alumbImage", HubValueKind::PlayAttribute), handedOn) << "the cover is not handed on";
}

TEST_F(PortraitBackgroundTest, NoPhotosInSingerModeShowTheDefaultPictureAtOnce) {
    storeBackgroundType(0);
    scripts.set("/portrait/audio", Value{{"json", lookupReply({Value(plat::Array{})})}});
    serve();
    const auto page = controller();
    play();
    // The clock is not advanced while waiting, so the default picture has to come with the empty
    // reply and not from the photo timer.
    waitFor([&] { return page->currentImage() != nullptr; }, "a picture");
    EXPECT_EQ(page->currentImage(), page->photoImageHandler()->getDefaultImage());
    EXPECT_FALSE(page->hasSingerPhoto());
    // The default picture belongs to no singer, so the rotation has not begun.
    EXPECT_EQ(page->photoImageHandler()->currentSingerIndex(), -1);
}

}  // namespace
