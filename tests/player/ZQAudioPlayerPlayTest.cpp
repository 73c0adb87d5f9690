// Songs played end to end through the audio player: the real engine, the
// shared stream player and its effects, the play tasks over real cache
// streams, into the WAV sink or the manual device.
#include "AudioPlayerFixture.h"

#include "foundation/hub/AppNotifyCenter.h"
#include "player/keys/MediaKeyManager.h"
#include "player/playback/ZQTovuPlayerManager.h"
#include "support/GeneratedMedia.h"
#include "support/PlayedAudio.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

#include <algorithm>

using namespace std::chrono_literals;
using test::AudioPlayerTest;
using test::Posted;

namespace {

// What a test hands to playAsThePageDoes. A local song has a path and an empty hash. A song to be
// fetched has a hash, which the task source looks up, and an empty path. An empty extName is
// filled in as "mp3" when the record is written.
struct Song {
    std::string name;
    std::string hash;
    std::filesystem::path path;
    std::string extName;
};

/// Fills the current-song record as the page's play command does, and asks
/// the player for the song while holding the record's lock.
std::optional<BaseError> playAsThePageDoes(ZQAudioPlayer& player, const Song& song) {
    const auto& info = PlayingInfo::shared();
    std::lock_guard lock(*info);
    // stop() must come before the record is filled, because it empties the song's hash and would
    // wipe out the new song if called later. It runs while this thread already holds the record's
    // lock.
    if (!info->isStopped()) player.stop();
    info->clear();
    info->songName = song.name;
    info->filePath = song.path.string();
    info->songHash = song.hash;
    // The lyric lookup is later expected to be asked with this same 2000.
    info->duration = 2000;
    info->isPriority = true;
    info->singerName = "A";
    info->extName = song.extName.empty() ? "mp3" : song.extName;
    info->qualityType = 2;
    info->priority = 1;
    // file_size throws for a path that does not exist, so a song without a file, such as a remote
    // one with an empty path, gets size 0 here.
    info->fileSize = std::filesystem::exists(song.path) ? std::filesystem::file_size(song.path) : 0;
    info->album_audio_id = "22";
    info->audio_id = "11";
    info->auth = ZQAuth("mod", std::nullopt, false, 0);
    info->UID4Lyric = "lyric-" + song.name;
    return player.playWithPlayingInfo(*info);
}

/// The play statuses as they are set, from the first one on.
class Statuses {
public:
    // kNew leaves out the value held at subscription, so seen starts empty and a test must create
    // this object before it asks for a song. The callback captures this, so the object has to stay
    // where it was built.
    explicit Statuses(ZQAudioPlayer& player)
        : subscription_(player.playerStatus().observe(plat::Observable<PlayerStatus>::kNew,
                                                      [this](PlayerStatus s) { seen.push_back(s); })) {}
    // Runs the main loop until the status turns up anywhere in seen, not just as the latest one. A
    // status that has already passed therefore satisfies the wait at once, and a second wait for
    // the same status proves nothing new.
    bool waitFor(PlayerStatus status, std::chrono::milliseconds timeout = 30s) {
        return plat::RunLoop::main().runUntil([&] { return std::find(seen.begin(), seen.end(), status) != seen.end(); },
                                              timeout);
    }
    std::vector<PlayerStatus> seen;

private:
    // Declared after seen, so it is created later and destroyed earlier than the vector its
    // callback writes to.
    plat::Subscription subscription_;
};

// Notes the keyword and duration of each lookup and never calls the completion, so no lyric is
// ever delivered.
class RecordingLyricLookup final : public HubLyricLookup {
public:
    void getLyricWithKeyword(const std::string& keyword, std::int64_t duration, const std::string&, bool,
                             std::function<void(const plat::Value&)>) override {
        asked.emplace_back(keyword, duration);
    }
    std::vector<std::pair<std::string, std::int64_t>> asked;
};

class RecordingHubListener final : public AppNotifyDelegate {
public:
    void notifyPlay(const std::string& key, const plat::Value& value) override {
        // Other keys are ignored. The status arrives as a plain number under "status" and is
        // turned back into the enum.
        if (key == "playStatus") statuses.push_back(playerStatusFromNumber(value["status"].toInt()));
    }
    std::vector<PlayerStatus> statuses;
};

}  // namespace

TEST_F(AudioPlayerTest, ALocalFileWithoutAHashPlaysToItsEndIntoTheWavSink) {
    const auto wav = dir_ / "played.wav";
    const auto path = test::generatedMedia("tone.flac");
    const auto lyric = std::make_shared<RecordingLyricLookup>();
    const auto listener = std::make_shared<RecordingHubListener>();
    AppNotifyCenter hub({player_, lyric});
    hub.addNotifyWithDelegate(listener);
    // The hub, its listener and this watcher are all in place before the song is asked for, so
    // that they see its first status.
    Statuses statuses(*player_);
    // Sampled inside the status callback, because the song's attributes are there while it plays
    // and are cleared at its end. A look after the wait would come too late.
    bool songInfoKept = false;
    const auto watching = player_->playerStatus().observe(plat::Observable<PlayerStatus>::kNew, [&](PlayerStatus s) {
        if (s == PlayerStatus::Playing)
            songInfoKept = !hub.dataForKey("playSongInfo", HubValueKind::PlayAttribute).isAbsent();
    });
    {
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        ASSERT_FALSE(playAsThePageDoes(*player_, {"Singer - Tone", "", path, ""}).has_value());
        ASSERT_TRUE(statuses.waitFor(PlayerStatus::Ended)) << testing::PrintToString(statuses.seen);
    }
    // Cut just after the first Ended, so that the comparison covers exactly the way from the
    // request to the end. The wait above has made sure that an Ended exists, so the + 1 stays
    // within the vector.
    const std::vector<PlayerStatus> untilTheEnd(
        statuses.seen.begin(), std::find(statuses.seen.begin(), statuses.seen.end(), PlayerStatus::Ended) + 1);
    EXPECT_EQ(untilTheEnd,
              (std::vector<PlayerStatus>{PlayerStatus::SourceSet, PlayerStatus::PipelineBuilt, PlayerStatus::Buffering,
                                         PlayerStatus::Ready, PlayerStatus::Playing, PlayerStatus::Ended}));
    const PlayTaskRequest request = tasks_->requests().at(0);
    // The song was given no extension, so the record says "mp3" although the file is a FLAC. It
    // must still play correctly, which shows that the decoder does not depend on this name.
    EXPECT_EQ(request.extName, "mp3");
    EXPECT_EQ(request.filePath, path.string());
    EXPECT_FLOAT_EQ(player_->cachePresent(), 1.0f) << "a finished file is all present";
    test::expectPlayedAsDecoded(wav, path);

    EXPECT_NE(std::find(listener->statuses.begin(), listener->statuses.end(), PlayerStatus::Ready),
              listener->statuses.end());
    ASSERT_EQ(lyric->asked.size(), 1u);
    EXPECT_EQ(lyric->asked[0].first, "Singer - Tone");
    EXPECT_EQ(lyric->asked[0].second, 2000);
    EXPECT_TRUE(songInfoKept);
    EXPECT_TRUE(hub.dataForKey("playSongInfo", HubValueKind::PlayAttribute).isAbsent())
        << "the end clears the song's attributes";
}

TEST_F(AudioPlayerTest, ASongThatMustBeFetchedPlaysAsItsStreamFills) {
    const auto wav = dir_ / "played.wav";
    const auto song = test::generatedMedia("tone.flac");
    // A remote hash is not answered by itself; the request stays open until the test calls
    // answer().
    tasks_->addRemote("HASHR", song);
    Statuses statuses(*player_);
    Posted cache(kZQTovuPlayerCacheBufferChangeNotification, "present");
    {
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        ASSERT_FALSE(playAsThePageDoes(*player_, {"Remote", "HASHR", "", "flac"}).has_value());
        // Whatever the request queued on the main queue runs now, so the empty list below is not
        // just a matter of timing.
        test::drainMain();
        EXPECT_TRUE(statuses.seen.empty()) << "nothing plays before the answer";
        ASSERT_TRUE(tasks_->answer("HASHR"));
        ASSERT_TRUE(statuses.waitFor(PlayerStatus::Ended)) << testing::PrintToString(statuses.seen);
    }
    // The decoder can read the last bytes and end the song before the
    // download's progress post, queued from its own thread, reaches the main
    // queue.
    EXPECT_TRUE(test::waitUntil([&] {
        // The progress post needs the main queue to run, so each round of the wait drains it
        // before looking at the fraction.
        test::drainMain();
        return player_->cachePresent() == 1.0f;
    })) << player_->cachePresent();
    // The untimed sink may finish before the first tick: one more shows it.
    player_->broadcastPosition();
    test::drainMain();
    ASSERT_FALSE(cache.values.empty());
    // Earlier ticks may carry smaller fractions, so only the last one is compared with 1.
    EXPECT_FLOAT_EQ(static_cast<float>(cache.values.back().toDouble()), 1.0f);
    test::expectPlayedAsDecoded(wav, song);
}

TEST_F(AudioPlayerTest, ALateAnswerForAnEarlierSongReplacesNeitherALocalSongNorAStop) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    // Both remote songs share one file; the hash alone tells their answers apart.
    tasks_->addRemote("EARLIER", test::generatedMedia("tone.flac"));
    tasks_->addRemote("STOPPED", test::generatedMedia("tone.flac"));
    Statuses statuses(*player_);
    ASSERT_FALSE(playAsThePageDoes(*player_, {"Earlier", "EARLIER", "", "flac"}).has_value());
    ASSERT_FALSE(playAsThePageDoes(*player_, {"Local", "", test::generatedMedia("tone.wav"), "wav"}).has_value());
    // The local song is answered right away while "EARLIER" is still open, so the single answered
    // stream belongs to the local song.
    ASSERT_EQ(tasks_->answered().size(), 1u);
    // Kept purely for comparing identity: both late answers below must leave this same stream in
    // the player.
    const void* local = tasks_->answered()[0];
    ASSERT_TRUE(statuses.waitFor(PlayerStatus::Playing));

    // The record has no hash now, so any hash would count as current.
    ASSERT_TRUE(tasks_->answer("EARLIER"));
    EXPECT_EQ(player_->player()->currentStream(), local);

    ASSERT_FALSE(playAsThePageDoes(*player_, {"Stopped", "STOPPED", "", "flac"}).has_value());
    // Stopping before the answer makes the request stale. The local stream stays the current one
    // even after the stop, so the same pointer is expected again.
    player_->stop();
    ASSERT_TRUE(tasks_->answer("STOPPED"));
    EXPECT_EQ(player_->player()->currentStream(), local);
    test::drainMain();
    // Three songs were asked for and all were answered, yet just the local one reached the player.
    EXPECT_EQ(std::count(statuses.seen.begin(), statuses.seen.end(), PlayerStatus::SourceSet), 1) << "one song was set";
}

TEST_F(AudioPlayerTest, SeeksAreClampedToTheSongAndTheMediaKeysSeekInSeconds) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    Statuses statuses(*player_);
    ASSERT_FALSE(playAsThePageDoes(*player_, {"Long", "", test::generatedMedia("long.flac"), "flac"}).has_value());
    ASSERT_TRUE(statuses.waitFor(PlayerStatus::Playing));
    const double duration = player_->getDuration();
    // Positions and durations are in milliseconds: the file lasts about 40 seconds, give or take
    // 50 ms.
    EXPECT_NEAR(duration, 40000, 50);
    // No such status may have come before the seeks. Otherwise the wait further down would be met
    // by an old entry and say nothing about seeking.
    EXPECT_EQ(std::find(statuses.seen.begin(), statuses.seen.end(), PlayerStatus::OutputBufferFilled),
              statuses.seen.end());

    player_->seekTo(-300);
    EXPECT_DOUBLE_EQ(player_->getPosition(), 0);
    // The media keys give seconds while the player counts milliseconds, so 12.5 becomes 12500.
    // 12.5 has an exact float value, which allows the exact comparison.
    MediaKeyManager::shared().blockOfChangePlaybackPosition()(12.5f);
    EXPECT_DOUBLE_EQ(player_->getPosition(), 12500);
    EXPECT_TRUE(statuses.waitFor(PlayerStatus::OutputBufferFilled)) << "a seek refills the output";
    // Last: a seek to the very end may finish the song at once, after which
    // the position stays there.
    player_->seekTo(90000);
    // 90000 lies past the roughly 40000 ms of the song, so the position becomes the measured
    // duration and not a rounded 40000.
    EXPECT_DOUBLE_EQ(player_->getPosition(), duration);
}
