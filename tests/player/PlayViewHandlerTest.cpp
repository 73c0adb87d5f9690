/*
 * Checks how a PlayViewHandler turns the hub's attributes and settings, the shared PlayingInfo and
 * user changes into the state of the controls bound to it. The controls are real apart from the
 * progress control, which records its values, and the picture source keeps its callbacks, so a
 * test can answer a request late or after the handler is gone. A handler shows the current state
 * when it is made and then follows notices. Writing a song to the record changes no control by
 * itself, so tests call setSong first and then send the status that makes the handler read it.
 */
#include "player/controls/PlayViewHandler.h"

#include "ControlSettingsFixture.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/ScrollLabel.h"
#include "foundation/controls/StatusButton.h"
#include "foundation/user/UserManager.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "player/controls/AlbumPictureSource.h"
#include "player/controls/PlayProgressControl.h"
#include "support/PlayerStatusPrint.h"

#include <gtest/gtest.h>

namespace {

using plat::Value;

// Gives a new object on each call. The tests compare pointers, so two pictures of the same size
// still count as different.
std::shared_ptr<plat::Image> picture() { return std::make_shared<plat::Image>(plat::Size{10, 10}, 1.0); }

struct RecordingProgress final : PlayProgressControl {
    // Starts at -1 because 0 is a value the tests expect: a minimum or position never set can't
    // pass for one set to 0.
    double max = -1, min = -1, current = -1;
    void setMax(double seconds) override { max = seconds; }
    void setMin(double seconds) override { min = seconds; }
    void setCurrent(double seconds) override { current = seconds; }
};

/// Notes every lookup and load; the test answers them when it likes.
struct RecordingPictures final : AlbumPictureSource {
    // One request with its unanswered callback. The place in lookups is the order of asking, and
    // the tests use it to pick which request to answer.
    struct Lookup {
        std::string hash, singerId, albumAudioId;
        LinkHandler handler;
    };
    std::vector<Lookup> lookups;
    std::vector<std::pair<std::string, PictureHandler>> loads;

    void lookup(const std::string& hash, const std::string& singerId, const std::string& albumAudioId,
                LinkHandler handler) override {
        lookups.push_back({hash, singerId, albumAudioId, std::move(handler)});
    }
    // The wanted size is left unnamed and isn't recorded; only the link and the callback are kept.
    void load(const std::string& link, std::optional<plat::PixelSize>, PictureHandler handler) override {
        loads.emplace_back(link, std::move(handler));
    }
};

/// Every control a compact player may bind, made for real.
struct Controls {
    std::shared_ptr<PolymCheckBox> play = std::make_shared<PolymCheckBox>();
    std::shared_ptr<PolymButton> pre = std::make_shared<PolymButton>();
    std::shared_ptr<PolymCheckBox> lyric = std::make_shared<PolymCheckBox>();
    std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();
    std::shared_ptr<PolymCheckBox> like = std::make_shared<PolymCheckBox>();
    std::shared_ptr<PolymButton> download = std::make_shared<PolymButton>();
    std::shared_ptr<ScrollLabel> songName = std::make_shared<ScrollLabel>();
    std::shared_ptr<plat::TextField> singer = std::make_shared<plat::TextField>();
    std::shared_ptr<plat::ImageView> image = std::make_shared<plat::ImageView>();
    std::shared_ptr<StatusButton> mode = std::make_shared<StatusButton>();
    std::shared_ptr<PolymButton> remove = std::make_shared<PolymButton>();
    const std::shared_ptr<plat::Image> viewPicture = picture();

    Controls() {
        // Asked for before layer() is used on the next line and in shown().
        image->setWantsLayer(true);
        // Has to be in place before a handler is made: the handler takes the picture it finds in
        // the view as its default and returns to it when a song ends or a cover fails.
        image->layer()->setContents(viewPicture);
    }
    // The list is matched by position, and several neighbours share a type, so a swapped pair such
    // as like and lyric would still compile. The handler gets the same objects the test holds,
    // which is how the test sees its changes.
    PlayViewHandler::Controls all() const {
        return {play, pre, lyric, progress, like, download, songName, singer, image, mode, remove};
    }
    std::shared_ptr<plat::Image> shown() const { return image->layer()->contents(); }
};

class PlayViewHandlerTest : public test::ControlSettingsTest {
protected:
    static void SetUpTestSuite() { UserManager::shared(); }  // in the process's home, which outlives the tests

    void SetUp() override {
        ControlSettingsTest::SetUp();
        // Installed before a test makes its handler, since a handler made mid-song asks for a
        // cover at once.
        AlbumPictureSource::install(pictures);
        for (const char* key :
             {"playSongInfo", "playLike", "playDownload", "preState", "guessStatus", "playDuration"}) {
            // An empty Value makes the attribute absent, so a test starts without what an earlier
            // one stored. Absent has its own meaning here: without playLike the like button is
            // disabled.
            hub().updateValue(Value(), key, HubValueKind::PlayAttribute, false);
        }
        setSong("", "", "", "", "", 0);
    }
    // The picture source and the record belong to the process, not to the test, so both are reset
    // here for whatever runs next.
    void TearDown() override {
        AlbumPictureSource::install(nullptr);
        setSong("", "", "", "", "", 0);
        ControlSettingsTest::TearDown();
    }

    // Fills the fields under a single lock, so a reader that also locks never meets half of one
    // song and half of another. The duration is in milliseconds: 200'000 reaches the progress
    // control as 200.0 seconds. No notice goes out from here.
    static void setSong(std::string name, std::string singer, std::string hash, std::string singerId,
                        std::string remoteHash, std::int64_t duration) {
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        info->songName = std::move(name);
        info->singerName = std::move(singer);
        info->songHash = std::move(hash);
        info->singerID = std::move(singerId);
        info->album_audio_id = "";
        info->remoteHash = std::move(remoteHash);
        info->duration = duration;
    }
    // Passes true as the last argument, where the silent preparations pass false. The controls
    // have followed by the time this returns, so tests can check them on the next line.
    static void attribute(const std::string& key, Value value) {
        hub().updateValue(std::move(value), key, HubValueKind::PlayAttribute, true);
    }
    static void status(PlayerStatus value) { attribute("playStatus", Value{{"status", playerStatusNumber(value)}}); }

    const std::shared_ptr<RecordingPictures> pictures = std::make_shared<RecordingPictures>();
};

// The settings and guessStatus are stored before the handler exists, so what the controls show has
// to come from its construction. With an empty song hash no cover is looked up, and the view keeps
// its own picture.
TEST_F(PlayViewHandlerTest, CreationWithoutASongShowsTheStandInsAndTheSettings) {
    hub().updateValue(Value{{"status", true}}, "DesktopView", HubValueKind::Settings, false);
    hub().updateValue(Value{{"PlayMode", 2}}, "Base", HubValueKind::Settings, false);
    attribute("guessStatus", true);
    Controls c;
    const PlayViewHandler handler(c.all());

    EXPECT_EQ(handler.defaultImage(), c.viewPicture);
    EXPECT_EQ(c.songName->text(), "Plimo音乐");
    EXPECT_EQ(c.singer->stringValue(), "未知歌手");
    EXPECT_EQ(c.play->state(), plat::Button::kStateOff);
    EXPECT_EQ(c.shown(), c.viewPicture);
    EXPECT_TRUE(pictures->lookups.empty());
    EXPECT_EQ(c.lyric->state(), plat::Button::kStateOn);
    EXPECT_EQ(c.mode->statusIndex(), 2u);
    EXPECT_FALSE(c.remove->isHidden());
    EXPECT_TRUE(c.pre->isHidden());
    EXPECT_FALSE(c.like->isEnabled()) << "no playLike";
}

TEST_F(PlayViewHandlerTest, CreationMidSongShowsTheRecordAsItIs) {
    // The shown name is cut down from this one: the singer before " - " and the part in 【】 are
    // dropped, which leaves "Song".
    setSong("Singer - Song【Live】", " ", "hash-1", "77", "remote", 200'000);
    setPlayStatus(PlayingInfo::kStatusPlaying);
    // The cast to Object gives the shared record the type that a Value is built from here.
    attribute("playSongInfo", Value(std::static_pointer_cast<plat::Object>(PlayingInfo::shared())));
    Controls c;
    const PlayViewHandler handler(c.all());

    EXPECT_EQ(c.songName->text(), "Song");
    EXPECT_EQ(c.singer->stringValue(), " ") << "a blank singer stays when the handler is made mid-song";
    EXPECT_EQ(c.play->state(), plat::Button::kStateOn);
    ASSERT_EQ(pictures->lookups.size(), 1u);
    EXPECT_EQ(pictures->lookups[0].hash, "hash-1");
    EXPECT_EQ(pictures->lookups[0].singerId, "77");
}

TEST_F(PlayViewHandlerTest, PlayStatusesDriveTheControls) {
    Controls c;
    const PlayViewHandler handler(c.all());
    attribute("playLike", 1);
    attribute("playDownload", 1);
    // Set after the handler was made, so the name and singer below can appear only through the
    // Ready status.
    setSong("Singer - Song", " ", "hash-1", "77", "remote", 200'000);

    status(PlayerStatus::Ready);
    EXPECT_EQ(c.songName->text(), "Song");
    EXPECT_EQ(c.singer->stringValue(), "未知歌手") << "a blank singer shows as unknown when a song starts";
    EXPECT_EQ(c.play->state(), plat::Button::kStateOn);
    EXPECT_EQ(c.progress->max, 200.0);
    EXPECT_EQ(c.progress->min, 0.0);
    EXPECT_EQ(c.progress->current, 0.0);
    EXPECT_EQ(c.download->state(), plat::Button::kStateOn);
    ASSERT_EQ(pictures->lookups.size(), 1u);

    struct Case {
        PlayerStatus status;
        int play;
    };
    // Paused comes before both Playing and Buffering, so each of them has to turn the button on
    // from off. Without the second Paused, Buffering would find it on already and prove nothing.
    for (const Case& s :
         {Case{PlayerStatus::Paused, plat::Button::kStateOff}, Case{PlayerStatus::Playing, plat::Button::kStateOn},
          Case{PlayerStatus::Paused, plat::Button::kStateOff}, Case{PlayerStatus::Buffering, plat::Button::kStateOn}}) {
        status(s.status);
        EXPECT_EQ(c.play->state(), s.play) << testing::PrintToString(s.status);
    }
    // Statuses with nothing to show change nothing.
    attribute("playPosition", 61'500);  // no duration stored: 0
    // The button is on and the name is "Song" at this point, so a reset by one of these statuses
    // would show in the checks below.
    for (PlayerStatus quiet :
         {PlayerStatus::SourceSet, PlayerStatus::PipelineBuilt, PlayerStatus::OutputBufferFilled}) {
        status(quiet);
    }
    EXPECT_EQ(c.play->state(), plat::Button::kStateOn);
    EXPECT_EQ(c.songName->text(), "Song");

    for (PlayerStatus ended : {PlayerStatus::Stopped, PlayerStatus::Ended, PlayerStatus::Failed}) {
        SCOPED_TRACE(testing::PrintToString(ended));
        status(PlayerStatus::Ready);
        // Like, download and the picture are set by hand to what the ended status must undo, so
        // the checks can't pass on a state that was there before.
        c.like->setEnabled(true);
        c.download->setEnabled(true);
        c.image->layer()->setContents(picture());
        status(ended);
        EXPECT_FALSE(c.like->isEnabled());
        EXPECT_FALSE(c.download->isEnabled());
        EXPECT_EQ(c.play->state(), plat::Button::kStateOff);
        EXPECT_EQ(c.shown(), c.viewPicture);
        EXPECT_EQ(c.songName->text(), "Plimo音乐");
        EXPECT_EQ(c.singer->stringValue(), "未知歌手");
        EXPECT_EQ(c.progress->current, 0.0);
    }
}

TEST_F(PlayViewHandlerTest, PositionLikeDownloadPreviousAndGuessAttributes) {
    Controls c;
    const PlayViewHandler handler(c.all());

    // Stored with false as preparation; the handler picks it up with the next position. Both are
    // milliseconds, so 61'500 of 200'000 shows as 61.5 of 200.0.
    hub().updateValue(200'000, "playDuration", HubValueKind::PlayAttribute, false);
    attribute("playPosition", 61'500);
    EXPECT_EQ(c.progress->current, 61.5);
    EXPECT_EQ(c.progress->max, 200.0);
    EXPECT_EQ(c.progress->min, 0.0);

    struct LikeCase {
        const char* remote;
        Value like;
        bool enabled;
        int state;
    };
    // The button is enabled only with both a remote hash and a stored like value. When one is
    // missing, its state stays as it was. When enabled, 1 shows as on, and 0 and -1 as off.
    const std::vector<LikeCase> likes{
        {"", 1, false, plat::Button::kStateOn},  // disabled but on
        {"remote", Value(), false, plat::Button::kStateOn},
        {"remote", 0, true, plat::Button::kStateOff},
        {"remote", 1, true, plat::Button::kStateOn},
        {"remote", -1, true, plat::Button::kStateOff},
    };
    for (const auto& l : likes) {
        setSong("Song", "Singer", "hash", "", l.remote, 1000);
        // Switched on before each row, so an expected "off" has to come from the handler, and an
        // "on" in a disabled row shows that the state was left alone.
        c.like->setState(plat::Button::kStateOn);
        attribute("playLike", l.like);
        EXPECT_EQ(c.like->isEnabled(), l.enabled) << l.remote << " " << l.like.description();
        EXPECT_EQ(c.like->state(), l.state) << l.remote << " " << l.like.description();
    }

    // The rows build on each other: the last like row left the button enabled, "" disables it,
    // "abc" enables it again, and 5 disables it because a number is no hash.
    for (const auto& [hash, enabled] : std::vector<std::pair<Value, bool>>{{"", false}, {"abc", true}, {5, false}}) {
        attribute("ZQPlaySongHash", hash);
        EXPECT_EQ(c.like->isEnabled(), enabled) << hash.description();
    }

    // The download attribute shows when a song starts.
    struct DownloadCase {
        Value download;
        bool enabled;
        int state;
    };
    // The order matters for the last row: -1 only disables the button, and the "on" it expects is
    // left over from the row with 1.
    for (const auto& d : std::vector<DownloadCase>{{0, true, plat::Button::kStateOff},
                                                   {1, true, plat::Button::kStateOn},
                                                   {-1, false, plat::Button::kStateOn}}) {
        attribute("playDownload", d.download);
        status(PlayerStatus::Ready);
        EXPECT_EQ(c.download->isEnabled(), d.enabled) << d.download.description();
        EXPECT_EQ(c.download->state(), d.state) << d.download.description();
    }

    attribute("preState", -1);
    EXPECT_FALSE(c.pre->isEnabled());
    attribute("preState", 0);
    EXPECT_TRUE(c.pre->isEnabled());
    // Guess mode swaps two buttons: remove takes the place of previous, and the swap is undone
    // when the mode ends.
    attribute("guessStatus", true);
    EXPECT_FALSE(c.remove->isHidden());
    EXPECT_TRUE(c.pre->isHidden());
    attribute("guessStatus", false);
    EXPECT_TRUE(c.remove->isHidden());
    EXPECT_FALSE(c.pre->isHidden());
}

TEST_F(PlayViewHandlerTest, SettingsAndLogOut) {
    Controls c;
    const PlayViewHandler handler(c.all());
    hub().updateValue(Value{{"status", true}}, "DesktopView", HubValueKind::Settings, true);
    EXPECT_EQ(c.lyric->state(), plat::Button::kStateOn);
    // The open window stores where it stands on every move, its first placement too.
    hub().updateValue(Value{{"position", "{{290, 690}}"}}, "DesktopView", HubValueKind::Settings, true);
    EXPECT_EQ(c.lyric->state(), plat::Button::kStateOn) << "a move turned the lyric button off";
    // This change carries the status key and turns the button off, while the one before carried
    // only a position. A handler has to tell a missing status from a false one.
    hub().updateValue(Value{{"status", false}}, "DesktopView", HubValueKind::Settings, true);
    EXPECT_EQ(c.lyric->state(), plat::Button::kStateOff);
    hub().updateValue(Value{{"PlayMode", 1}}, "Base", HubValueKind::Settings, true);
    EXPECT_EQ(c.mode->statusIndex(), 1u);

    c.like->setState(plat::Button::kStateOn);
    // Changing to user 42 leaves the like button alone; only the change to 0, the log out,
    // switches it off. Running both shows that not every user change clears it.
    UserManager::shared().userChange(42, false, 0, "", "", "", 0, 0, 0);
    EXPECT_EQ(c.like->state(), plat::Button::kStateOn);
    UserManager::shared().userChange(0, false, 0, "", "", "", 0, 0, 0);
    EXPECT_EQ(c.like->state(), plat::Button::kStateOff);
}

// The other nine controls stay unset, so each notice reaches code that would use a control that
// isn't there. Getting to the end without a crash is the main result.
TEST_F(PlayViewHandlerTest, AHandlerWithOnlyPlayAndProgressRunsEveryNotice) {
    const auto play = std::make_shared<PolymCheckBox>();
    const auto progress = std::make_shared<RecordingProgress>();
    PlayViewHandler::Controls some;
    some.playButton = play;
    some.progress = progress;
    const PlayViewHandler handler(some);
    setSong("Song", "Singer", "hash", "1", "remote", 90'000);

    using S = PlayerStatus;
    for (S s : {S::Ready, S::Playing, S::Buffering, S::Paused, S::Stopped, S::Ended, S::Failed, S::SourceSet}) {
        status(s);
    }
    // The loop ended with the play button off, since SourceSet changes nothing after Failed. Ready
    // turns it on and sets the length again, 90'000 ms as 90.0, which the last checks look for.
    status(PlayerStatus::Ready);
    for (const char* key : {"playLike", "preState", "guessStatus", "ZQPlaySongHash"}) attribute(key, 1);
    hub().updateValue(Value{{"status", true}}, "DesktopView", HubValueKind::Settings, true);
    hub().updateValue(Value{{"PlayMode", 1}}, "Base", HubValueKind::Settings, true);
    UserManager::shared().userChange(0, false, 0, "", "", "", 0, 0, 0);
    EXPECT_EQ(play->state(), plat::Button::kStateOn);
    EXPECT_EQ(progress->max, 90.0);
    EXPECT_TRUE(pictures->lookups.empty()) << "no image view, no lookup";
}

// Each Ready adds one lookup, and each link given to a current request adds one load, so the fixed
// indexes below follow the order of the steps. Adding a Ready in the middle shifts all the later
// ones.
TEST_F(PlayViewHandlerTest, AlbumPictureArrivesOnlyForTheCurrentSong) {
    Controls c;
    // Held by pointer so the test can destroy the handler while a lookup is still open.
    auto handler = std::make_unique<PlayViewHandler>(c.all());
    setSong("A", "Singer", "hash-a", "1", "remote", 1000);
    status(PlayerStatus::Ready);
    ASSERT_EQ(pictures->lookups.size(), 1u);

    // No link: the picture stays.
    const auto before = c.shown();
    pictures->lookups[0].handler(std::nullopt);
    EXPECT_EQ(c.shown(), before);
    EXPECT_TRUE(pictures->loads.empty());

    // A link that loads shows; one that fails puts the default back.
    status(PlayerStatus::Ready);
    pictures->lookups[1].handler("http://127.0.0.1/a.jpg");
    ASSERT_EQ(pictures->loads.size(), 1u);
    const auto cover = picture();
    pictures->loads[0].second(cover);
    EXPECT_EQ(c.shown(), cover);
    status(PlayerStatus::Ready);
    pictures->lookups[2].handler("http://127.0.0.1/a.jpg");
    // A null picture stands for a failed load. The cover from the step before must not stay, so
    // the view goes back to its own picture.
    pictures->loads[1].second(nullptr);
    EXPECT_EQ(c.shown(), c.viewPicture);

    // Song A's slow cover arrives after song B started: dropped, at either step.
    status(PlayerStatus::Ready);                             // A again
    pictures->lookups[3].handler("http://127.0.0.1/a.jpg");  // A's load pending
    status(PlayerStatus::Ready);                             // A again, lookup pending
    setSong("B", "Singer", "hash-b", "2", "remote", 1000);
    status(PlayerStatus::Ready);
    // Load 2 belongs to song A, whose link came in before B started. Its picture is dropped, and
    // the view still shows the default checked below.
    pictures->loads[2].second(picture());
    // Lookup 4 is also A's but had no link yet. Answering it now must not start a load, so the
    // count stays at 3 and B's load gets index 3.
    pictures->lookups[4].handler("http://127.0.0.1/a.jpg");
    EXPECT_EQ(pictures->loads.size(), 3u) << "a stale lookup loaded";
    EXPECT_EQ(c.shown(), c.viewPicture);
    pictures->lookups[5].handler("http://127.0.0.1/b.jpg");
    const auto coverB = picture();
    pictures->loads[3].second(coverB);
    EXPECT_EQ(c.shown(), coverB);

    // A stop also outdates the request; a handler gone before the answer is not touched.
    status(PlayerStatus::Ready);
    status(PlayerStatus::Stopped);
    pictures->lookups[6].handler("http://127.0.0.1/b.jpg");
    EXPECT_EQ(c.shown(), c.viewPicture);
    status(PlayerStatus::Ready);
    // The recorded callback lives on in pictures after its handler is gone, so it has to notice
    // that by itself before touching anything.
    handler.reset();
    pictures->lookups[7].handler("http://127.0.0.1/b.jpg");
    // Four loads are the two for A that were answered, A's late one and B's. The count covers both
    // lookup 6, outdated by the stop, and lookup 7, whose handler was gone.
    EXPECT_EQ(pictures->loads.size(), 4u);
}

}  // namespace
