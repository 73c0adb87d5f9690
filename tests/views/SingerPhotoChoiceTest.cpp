// The singer photo chooser of the now-playing page, with the real photo
// lookup, image downloader and database: the lookup server serves two
// singers' photos, the user clicks the photo button, photos and tick boxes
// in the strip, select-all, OK or Cancel, and the stored flags are read
// with the sqlite3 program.

#include "CloudLookupServer.h"
#include "PortraitPageFixture.h"

#include "foundation/controls/PolymButton.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/TipsManager.h"
#include "foundation/controls/TipsView.h"
#include "foundation/db/DefaultDatabase.h"
#include "foundation/records/SqliteTool.h"
#include "library/db/LibraryDatabase.h"
#include "library/db/LibraryRecordKinds.h"
#include "platform/controls/Control.h"
#include "platform/controls/ImageView.h"
#include "platform/graphics/FfmpegImages.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/view/Application.h"
#include "player/playback/ZQAudioPlayer.h"
#include "service/WaySamples.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "views/portrait/lyric/TransparentView.h"
#include "views/portrait/photos/PhotoImageHandler.h"
#include "views/portrait/photos/PortraitViewModel.h"
#include "views/portrait/photos/SingerPhotoItem.h"
#include "views/portrait/photos/SingerPhotoView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using plat::Value;

// Wraps the entries in the envelope of a successful lookup, with status 1.
Value lookupReply(plat::Array data) { return Value{{"status", 1}, {"data", std::move(data)}}; }

/// Two singers: "7" with a red and a green photo, "9" with a blue one.
class SingerPhotoChoice : public test::PortraitPageTest {
protected:
    void SetUp() override {
        PortraitPageTest::SetUp();
        registerLibraryRecordKinds();
        db::DatabaseConfiguration configuration;
        // The file lies in a temporary folder that belongs to this fixture object, so each test
        // starts without stored flags.
        configuration.file = databaseFile();
        configuration.schemaVersion = LibraryDatabase::kSchemaVersion;
        configuration.migration = LibraryDatabase::migrate;
        db::DefaultDatabase::setDefaultConfiguration(std::move(configuration));
        // Type 0 selects singer photos; it is stored before any page is made.
        storeBackgroundType(0);

        test::writeFfmpegImage("color=c=red:s=32x32", server.folder() / "r.png");
        test::writeFfmpegImage("color=c=0x00ff00:s=32x32", server.folder() / "g.png");
        test::writeFfmpegImage("color=c=blue:s=32x32", server.folder() / "b.png");
        // Addresses of this test alone: the image downloader's memory cache outlives a test.
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name has its case after a slash. The cut drops that part, so
        // those cases share one folder; a plain name has no slash and is kept whole.
        folder = "/c/" + std::string(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "/" +
                 name.substr(0, name.find('/'));
        for (const char* photo : {"r.png", "g.png", "b.png"}) scripts.set(folder + "/" + photo, Value{{"file", photo}});
        // Builds one singer's entry of the reply: the id, and the photo paths listed under "3" in
        // "imgs".
        const auto singer = [&](const char* id, std::vector<const char*> photos) {
            plat::Array list;
            for (const char* photo : photos) list.push_back(Value{{"filename", folder + "/" + photo}});
            return Value{{"author_id", id}, {"imgs", Value{{"3", std::move(list)}}}};
        };
        // Both singers sit in one inner array, which is the only element of "data".
        scripts.set("/portrait/audio", Value{{"json", lookupReply({Value(plat::Array{singer("7", {"r.png", "g.png"}),
                                                                                     singer("9", {"b.png"})})})}});
        // The server gets a copy made from the dictionary, so a test that edits scripts afterwards
        // has to call setScripts again.
        server.setScripts(Value(scripts));
        // The folder doubles as the song's hash, so different tests use different songs.
        setSong("A、B", folder);
    }
    void TearDown() override {
        // The tips manager is shared, so a tip still showing would carry over into the next test.
        TipsManager::shared().hide();
        ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Stopped);
        // Lets the page handle the stop before the status moves on, and while the song and the
        // page still exist; the base class tears down last.
        advance(0);
        ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::SourceSet);
        setSong("", "");
        PortraitPageTest::TearDown();
    }

    std::filesystem::path databaseFile() const { return databaseFolder / "plimo2.realm"; }
    static void setSong(const std::string& singerName, const std::string& songHash) {
        const auto& info = PlayingInfo::shared();
        // Both fields change under one lock, so a reader that takes it never sees the new name
        // with the old hash.
        const std::lock_guard lock(*info);
        info->singerName = singerName;
        info->songHash = songHash;
    }

    /// The page shown, each singer's rotation starting at its first photo.
    std::shared_ptr<PortraitViewController> controller() {
        const auto made = shownPage();
        // A constant instead of a random number fixes the order of the photos, so tests can name
        // the one they expect.
        made->photoImageHandler()->setRandomSource([] { return 1u; });
        plat::Application::shared().becomeActive();
        // The application is active and the window is key before the first click, so that click
        // reaches its view as an ordinary one.
        window->makeKeyWindow();
        return made;
    }
    /// Playback starts; the photos arrive and the first is shown.
    void playUntilShown(const PortraitViewController& page,
                        const std::shared_ptr<PortraitViewModel>& previous = nullptr) {
        ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Ready);
        advance(0);
        // Downloads run in real time, so this waits on the run loop instead of moving the test
        // clock. The index reaches 3 when all three photos are dealt with, a failed one included.
        // Passing the previous model keeps a replay from being satisfied by the old, finished one.
        // A failed assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(plat::RunLoop::main().runUntil(
            [&] { return page.viewModel() && page.viewModel() != previous && page.viewModel()->index() == 3; },
            test::scaled(30s)))
            << "photos";
        advance(0.01);
    }
    std::shared_ptr<plat::Image> photo(const PortraitViewController& page, int index) const {
        return page.viewModel()->portraitURLViewModels().at(index)->image;
    }
    // The index runs over the whole strip, across singers: 0 and 1 belong to "7", and 2 to "9".
    // SingerPhotoItem::index() counts within one singer instead.
    static std::shared_ptr<SingerPhotoItem> item(const PortraitViewController& page, int index) {
        return page.singerPhotoView.lock()->getIndex(index);
    }
    static bool ticked(const std::shared_ptr<PolymButton>& box) { return box->state() == plat::Button::kStateOn; }
    static std::vector<bool> ticks(const PortraitViewController& page) {
        std::vector<bool> all;
        for (const auto& each : page.singerPhotoView.lock()->itemArray())
            all.push_back(ticked(each->checkButton.lock()));
        return all;
    }
    /// A press and a release at the view's centre, as the window gets them.
    void click(const plat::View& view) const {
        // The events go to the window at this point, so a view that is covered or hidden does not
        // get the click, just as for a user.
        const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
        plat::Event event;
        event.window = window;
        event.locationInWindow = {inWindow.midX(), inWindow.midY()};
        event.type = plat::EventType::LeftMouseDown;
        window->sendEvent(event);
        event.type = plat::EventType::LeftMouseUp;
        window->sendEvent(event);
    }
    /// The chooser's button that sends `action`.
    static std::shared_ptr<plat::Control> chooserButton(const PortraitViewController& page, const std::string& action) {
        for (const auto& view : page.singerPhotoContainer.lock()->subviews()) {
            const auto control = std::dynamic_pointer_cast<plat::Control>(view);
            // Buttons are found by their action because several controls share the container. The
            // result is null if none matches, and callers dereference it at once.
            if (control && control->action() == action) return control;
        }
        return nullptr;
    }
    std::string storedFlags() const {
        // One line per photo, ordered by singer and then position, so the flags stand for red,
        // green and blue. "1\n0\n0\n" means that only red is hidden. A separate program reads the
        // file, so it sees only what was really stored.
        return test::sqliteShell(databaseFile(), "SELECT hidden FROM SongURL ORDER BY singer, position");
    }

    const test::TempDir databaseFolder;
    const test::ScopedAckEntity entity;
    test::CloudLookupServer server;
    // Has to stay below the server, because members are built in the order of their declaration
    // and this initialiser asks the server for its addresses. Destruction runs the other way, so
    // the settings go before the server does.
    const test::ScopedDownloadConfig config{{{"NetworkOptionSearchAlbum", server.url("/album")},
                                             {"NetworkOptionSearchPortrait", server.url("/portrait")},
                                             {"NetworkOptionDownloadPortrait", server.url("")}}};
    plat::Dictionary scripts;
    std::string folder;
};

TEST_F(SingerPhotoChoice, ThePhotoButtonOpensTheStripWithAnItemPerPhotoOnce) {
    const auto page = controller();
    playUntilShown(*page);
    ASSERT_EQ(page->currentImage(), photo(*page, 0));
    // Deselects the green photo before the strip is built, so its item has to open without a tick.
    page->photoImageHandler()->updateDataWithSinger("7", 1, false);
    const auto chooser = page->singerPhotoContainer.lock();
    // Emptied so that the last entry can only come from the click that follows.
    shell->lyricModes.clear();
    click(*page->singerPhotoButton.lock());
    EXPECT_FALSE(chooser->isHidden());
    ASSERT_FALSE(shell->lyricModes.empty());
    EXPECT_EQ(shell->lyricModes.back()["isShownPhotoSelector"], Value(true));
    const auto strip = page->singerPhotoView.lock();
    ASSERT_EQ(strip->getCount(), 3);
    // Items stand 130 points apart from x = 20 (20, 150, 280), while the index starts again at 0
    // for each singer.
    const struct {
        std::string singer;
        int index;
        double x;
    } expected[] = {{"7", 0, 20}, {"7", 1, 150}, {"9", 0, 280}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(item(*page, i)->singerName(), expected[i].singer) << i;
        EXPECT_EQ(item(*page, i)->index(), expected[i].index) << i;
        EXPECT_EQ(item(*page, i)->frame().origin.x, expected[i].x) << i;
        // Compares the image objects, not their pixels: the strip shows the very image held by the
        // view model.
        EXPECT_EQ(item(*page, i)->imageView.lock()->image(), photo(*page, i)) << i;
    }
    EXPECT_EQ(ticks(*page), (std::vector<bool>{true, false, true}));
    EXPECT_FALSE(ticked(page->checkAllButton.lock()));

    // The strip is still open, so a second press must not append the three items again.
    click(*page->singerPhotoButton.lock());
    EXPECT_EQ(strip->getCount(), 3) << "opened again without closing";
}

TEST_F(SingerPhotoChoice, AClickedPhotoShowsAtOnceTicksItAndRestartsThePeriod) {
    const auto page = controller();
    playUntilShown(*page);
    click(*page->singerPhotoButton.lock());
    // Unticked first, so that the click on the photo below has a tick to restore.
    click(*item(*page, 1)->checkButton.lock());
    EXPECT_EQ(ticks(*page), (std::vector<bool>{true, false, true}));
    EXPECT_FALSE(ticked(page->checkAllButton.lock()));
    // Ten seconds of the period are used up before the click. A period that was not restarted
    // would change the photo about 20 seconds after it, well before the check at 29.9.
    advance(10);
    click(*item(*page, 1)->imageView.lock());
    EXPECT_EQ(page->currentImage(), photo(*page, 1)) << "at once";
    EXPECT_EQ(ticks(*page), (std::vector<bool>{true, true, true}));
    // The period starts again from the click, and the next change moves on
    // to the other singer.
    advance(29.9);
    EXPECT_EQ(page->currentImage(), photo(*page, 1));
    // Brings the time since the click to 30.1, just past the period. The next photo is the blue
    // one of singer "9".
    advance(0.2);
    EXPECT_EQ(page->currentImage(), photo(*page, 2));
    // The current image changes at once, but the layer shows it only when the transition is over,
    // so the contents are checked after a further 0.6.
    advance(0.6);
    advance(0);
    EXPECT_EQ(page->transparentView.lock()->layer()->contents(), photo(*page, 2));
}

TEST_F(SingerPhotoChoice, SelectAllFollowsTheTicksAndTicksOrUnticksEveryItem) {
    const auto page = controller();
    // With no items nothing is unticked, so the answer is true; even so, a click on select-all
    // must not tick the box.
    EXPECT_TRUE(page->isSelectAll()) << "no items";
    page->selectAllClick();
    EXPECT_FALSE(ticked(page->checkAllButton.lock())) << "nothing to tick";
    playUntilShown(*page);
    click(*page->singerPhotoButton.lock());
    const auto all = page->checkAllButton.lock();
    EXPECT_TRUE(ticked(all));
    // One missing tick is enough to clear the select-all box.
    click(*item(*page, 2)->checkButton.lock());
    EXPECT_FALSE(page->isSelectAll());
    EXPECT_FALSE(ticked(all));
    click(*all);
    EXPECT_TRUE(ticked(all));
    EXPECT_EQ(ticks(*page), (std::vector<bool>{true, true, true}));
    // With everything ticked, the same click works the other way and clears every item.
    click(*all);
    EXPECT_EQ(ticks(*page), (std::vector<bool>{false, false, false}));
}

TEST_F(SingerPhotoChoice, WithoutPhotosThePhotoButtonShowsATipForFiveSeconds) {
    const auto page = controller();
    // Nothing has been played, so there are no photos, and the button shows a tip in place of the
    // chooser.
    click(*page->singerPhotoButton.lock());
    const auto tip = TipsManager::shared().showingTips();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text(), "暂无写真");
    EXPECT_EQ(tip->frame().size, (plat::Size{110, 60}));
    EXPECT_EQ(tip->duration(), 5);
    EXPECT_EQ(tip->corner(), 5);
    EXPECT_EQ(tip->textFont()->pointSize(), 18);
    EXPECT_EQ(tip->textColor(), plat::Color::white());
    EXPECT_EQ(tip->backgroundColor(), plat::Color::black().withAlpha(0.7));
    EXPECT_EQ(tip->superview(), page->view());
    EXPECT_TRUE(page->singerPhotoContainer.lock()->isHidden());
    // Just short of the 5 seconds the same tip must still be up. The further 3 seconds cover its
    // end and its removal.
    advance(4.9);
    EXPECT_EQ(TipsManager::shared().showingTips(), tip);
    advance(2);
    advance(1);
    EXPECT_EQ(TipsManager::shared().showingTips(), nullptr);
}

TEST_F(SingerPhotoChoice, PhotosThatArriveWhileItIsOpenJoinAndTheSongsEndEmptiesIt) {
    // The blue photo fails to load.
    scripts.set(folder + "/b.png", Value{{"status", 404}});
    server.setScripts(Value(scripts));
    const auto page = controller();
    // Opens the chooser directly, because the button would only show a tip while there are no
    // photos.
    page->showPreviewSingerPhotos();
    const auto chooser = page->singerPhotoContainer.lock();
    ASSERT_FALSE(chooser->isHidden());
    EXPECT_EQ(page->singerPhotoView.lock()->getCount(), 0);
    playUntilShown(*page);
    // The failed photo still gets its item, with no image, so the later positions and flags stay
    // in step with the lookup's list.
    ASSERT_EQ(page->singerPhotoView.lock()->getCount(), 3);
    EXPECT_EQ(item(*page, 2)->singerName(), "9");
    EXPECT_EQ(item(*page, 2)->index(), 0);
    EXPECT_EQ(item(*page, 2)->imageView.lock()->image(), nullptr) << "the failed photo";
    const auto shown = page->currentImage();
    // Clicking an item without an image must leave the background as it was.
    click(*item(*page, 2)->imageView.lock());
    EXPECT_EQ(page->currentImage(), shown) << "the failed photo put something on the background";

    shell->lyricModes.clear();
    ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Stopped);
    // First lets the stop be handled, which empties the strip; the 0.3 after it covers the hiding
    // of the chooser.
    advance(0);
    advance(0.3);
    EXPECT_EQ(page->singerPhotoView.lock()->getCount(), 0);
    EXPECT_TRUE(page->singerPhotoView.lock()->subviews().empty());
    EXPECT_TRUE(chooser->isHidden());
    ASSERT_FALSE(shell->lyricModes.empty());
    EXPECT_EQ(shell->lyricModes.back()["isShownPhotoSelector"], Value(false));
}

TEST_F(SingerPhotoChoice, OkStoresTheFlagsAndTheNextPlayBuildsThemHidden) {
    const auto page = controller();
    playUntilShown(*page);
    click(*page->singerPhotoButton.lock());
    click(*item(*page, 0)->checkButton.lock());
    // A cleared tick is stored as hidden = 1, so the flag is the opposite of the tick.
    click(*chooserButton(*page, "singerOkClick:"));
    EXPECT_EQ(storedFlags(), "1\n0\n0\n");

    ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Stopped);
    advance(0);
    // Keeps the old model alive and known, so the wait below can tell the rebuilt one from it.
    const std::shared_ptr<PortraitViewModel> before = page->viewModel();
    playUntilShown(*page, before);
    const auto& rebuilt = page->viewModel()->portraitURLViewModels();
    ASSERT_EQ(rebuilt.size(), 3u);
    // The new model takes the flag from the database, as the lookup's reply says nothing about
    // hidden photos.
    EXPECT_TRUE(rebuilt[0]->hidden);
    EXPECT_FALSE(rebuilt[1]->hidden);
    EXPECT_EQ(page->currentImage(), photo(*page, 1)) << "the hidden photo is skipped";
}

/// One way through the chooser: the user's clicks on items (a tick box or
/// a photo), then OK or Cancel.
struct ChoiceCase {
    const char* name;
    // Pairs of strip index and target: "check" clicks the tick box, and any other word clicks the
    // photo. They are played in order.
    std::vector<std::pair<int, const char*>> clicks;
    bool ok;
    // The expected output of storedFlags() after closing, for Cancel as well as OK.
    std::string flags;
    /// The photo on the background after closing; −1 the default picture.
    int shown;
};

// Each case runs with its own server, database folder and page, set up by the base fixture.
class SingerPhotoChoiceFlows : public SingerPhotoChoice, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(SingerPhotoChoiceFlows, OkStoresTheTicksAndCancelDropsThem) {
    const ChoiceCase& c = GetParam();
    const auto page = controller();
    playUntilShown(*page);
    // Every case starts from the red photo; the expected photo after closing is only meaningful
    // against that.
    ASSERT_EQ(page->currentImage(), photo(*page, 0));
    click(*page->singerPhotoButton.lock());
    for (const auto& [index, what] : c.clicks) {
        const auto target = item(*page, index);
        if (std::string(what) == "check") click(*target->checkButton.lock());
        else click(*target->imageView.lock());
    }
    click(*chooserButton(*page, c.ok ? "singerOkClick:" : "singerCancelClick:"));
    // The items go at once on closing, while the container is hidden only after the 0.3 below.
    EXPECT_EQ(page->singerPhotoView.lock()->getCount(), 0);
    EXPECT_EQ(storedFlags(), c.flags);
    // When every photo is hidden the background falls back to the handler's default picture, which
    // -1 stands for.
    const auto expected = c.shown < 0 ? page->photoImageHandler()->getDefaultImage() : photo(*page, c.shown);
    EXPECT_EQ(page->currentImage(), expected);
    advance(0.3);
    EXPECT_TRUE(page->singerPhotoContainer.lock()->isHidden());
}

// Hiding the shown red photo moves on to blue (2), not green, because the rotation goes to the
// other singer next. Cancel drops ticks but not the choice of photo: in the last case green stays
// on the background although no flag changed. Rows with 0 exist after Cancel too, so the flags are
// never empty. The names become part of the test names and must be unique, with letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingerPhotoChoiceFlows,
    testing::Values(ChoiceCase{"UntickTheShownPhotoOk", {{0, "check"}}, true, "1\n0\n0\n", 2},
                    ChoiceCase{"UntickTheShownPhotoCancel", {{0, "check"}}, false, "0\n0\n0\n", 0},
                    ChoiceCase{"UntickEveryPhotoOk", {{0, "check"}, {1, "check"}, {2, "check"}}, true, "1\n1\n1\n", -1},
                    ChoiceCase{"UntickAnotherPhotoOk", {{2, "check"}}, true, "0\n0\n1\n", 0},
                    ChoiceCase{"PickAPhotoCancel", {{1, "image"}}, false, "0\n0\n0\n", 1}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

}  // namespace
