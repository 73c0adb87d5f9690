// The audio player's requests, status table, observers, timer and effects,
// over the shared stream player and the real effect manager.
#include "AudioPlayerFixture.h"

#include "platform/files/AtomicFile.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/effects/ZQPlayManager_Effect.h"
#include "player/playback/ZQTovuPlayerManager.h"
#include "support/ManualClockScope.h"
#include "support/Wait.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using namespace std::chrono_literals;
using test::AudioPlayerTest;
using test::drainMain;
using test::Posted;

namespace {

using TovuState = ZQTovuParentState;

// Posts with the shared stream player as the sender. The audio player listens for reports from
// that object, and a state report with another sender is ignored, as one of the tests below
// checks.
void postFromStreamPlayer(const std::string& name, plat::Value userInfo) {
    plat::NotificationCenter::defaultCenter().post(
        name, plat::ObjectRef(ZQTovuPlayerManager::sharedTovuPlayerManager()), std::move(userInfo));
}

// Builds the part of a report that can move the status: the state, boxed as an object, and
// userData, which is compared with the current song's hash when the state is a failure. The stream
// state and error code are left out and so count as 0.
plat::Value stateReport(ZQTovuPlayerState state, const std::string& userData) {
    return plat::Value{{"ZQTovuPlayerState", plat::ObjectRef(std::make_shared<ZQTovuPlayerStateValue>(state))},
                       {"userData", userData}};
}

// The record is shared between threads, so even a single field is read under its lock.
std::uint64_t recordStatus() {
    const auto& info = PlayingInfo::shared();
    std::lock_guard lock(*info);
    return info->playStatus;
}

void setRecordStatus(std::uint64_t status) {
    const auto& info = PlayingInfo::shared();
    std::lock_guard lock(*info);
    info->playStatus = status;
}

// Keeps the requests and never answers them.
class RecordingTasks final : public PlayTaskSource {
public:
    // Returning true says the request was accepted. The completion handler is dropped, so no
    // stream ever comes back and the player's status can change only through the request itself.
    bool startPlayTaskWithHash(const PlayTaskRequest& request, CompleteHandler) override {
        requests.push_back(request);
        return true;
    }
    void stopPreviousPlayingTask() override {}
    std::vector<PlayTaskRequest> requests;
};

}  // namespace

// A hash is enough for a request, whatever the path. Without one, the file itself must be
// readable, or else a readable bookmark with the same file name takes its place. Error 2 means
// that neither hash nor path was given, error 1 that a path was given but nothing readable was
// found for it.
TEST_F(AudioPlayerTest, ASongIsAskedForOnlyWithAHashOrAReadableFile) {
    const auto tasks = std::make_shared<RecordingTasks>();
    ZQAudioPlayer::installPlayTaskSource(tasks);
    const auto readable = dir_ / "song.flac";
    ASSERT_TRUE(plat::writeFileAtomically(readable, "x"));
    const auto bookmarked = dir_ / "kept.flac";
    ASSERT_TRUE(plat::writeFileAtomically(bookmarked, "x"));
    // Has the same file name as the bookmarked file but lies in a folder that was never made. The
    // path cannot be read, yet the bookmark counts as naming it.
    const std::string gone = (dir_ / "gone" / "kept.flac").string();

    struct Case {
        const char* name;
        std::string hash, path;
        std::optional<std::filesystem::path> bookmark;
        std::optional<std::int64_t> code;  // none: the request goes out
        std::string requestedPath;
    };
    // In "neither" the bookmark is readable, but with an empty path there is no name for it to
    // match, so the result is 2 and not a request. "other.flac" has a path but does not match the
    // bookmark's "kept.flac", so that case gives 1.
    const Case cases[] = {
        {"hash without a path", "ABC", "", std::nullopt, std::nullopt, ""},
        {"hash with a missing file", "ABC", gone, std::nullopt, std::nullopt, gone},
        {"neither", "", "", bookmarked, 2, ""},
        {"readable file", "", readable.string(), std::nullopt, std::nullopt, readable.string()},
        {"readable bookmark it names", "", gone, bookmarked, std::nullopt, bookmarked.string()},
        {"bookmark it does not name", "", (dir_ / "other.flac").string(), bookmarked, 1, ""},
        {"unreadable bookmark", "", gone, dir_ / "missing" / "kept.flac", 1, ""},
        {"no bookmark", "", gone, std::nullopt, 1, ""},
    };
    Posted statuses(kZQAudioPlayerPlayStatusChangedNotification, "playerStatus");
    // A status that asking for a song would not set, so that any change by the requests shows at
    // the end.
    player_->setPlayerStatus(PlayerStatus::Paused);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& info = PlayingInfo::shared();
        // The lock is held from filling the record through the request and the checks, as the
        // page's play command does it.
        std::lock_guard lock(*info);
        info->clear();
        info->songHash = c.hash;
        info->filePath = c.path;
        info->URLOfBookmarkAccessing = c.bookmark;
        info->songName = "A - Song";
        info->extName = "flac";
        info->fileSize = 1234;
        info->qualityType = 2;
        info->audio_id = "11";
        info->album_audio_id = "22";
        info->auth = ZQAuth("mod", "album", true, 3);
        // Requests pile up over the cases, so each case compares with the count just before its
        // own call: one more on success, the same on an error.
        const std::size_t asked = tasks->requests.size();
        const auto error = player_->playWithPlayingInfo(*info);
        // Once this holds, an error here implies an expected code, so the dereference of c.code
        // below is valid.
        ASSERT_EQ(error.has_value(), c.code.has_value());
        if (error) {
            EXPECT_EQ(error->domain(), "PlimoPlayErrorDomain");
            EXPECT_EQ(error->errorCode(), *c.code);
            EXPECT_TRUE(error->userInfo().isAbsent() || error->userInfo().dictionary().empty());
            EXPECT_EQ(tasks->requests.size(), asked);
            EXPECT_EQ(info->filePath, c.path) << "a failure changes nothing";
            continue;
        }
        ASSERT_EQ(tasks->requests.size(), asked + 1);
        const PlayTaskRequest& request = tasks->requests.back();
        EXPECT_EQ(request.songHash, c.hash);
        EXPECT_EQ(request.filePath, c.requestedPath);
        // The record is updated too. For the bookmark case its path changes from the missing
        // "gone/kept.flac" to the bookmark's own path.
        EXPECT_EQ(info->filePath, c.requestedPath);
        EXPECT_EQ(request.fileName, "A - Song");
        EXPECT_EQ(request.extName, "flac");
        EXPECT_TRUE(request.downUrls.empty());
        EXPECT_EQ(request.fileSize, 1234u);
        EXPECT_EQ(request.qualityType, 2u);
        EXPECT_EQ(request.audio_id, "11");
        EXPECT_EQ(request.album_audio_id, "22");
        EXPECT_EQ(request.auth.module(), "mod");
    }
    // Status announcements travel through the main queue. Without draining it, the empty list
    // below would prove nothing.
    drainMain();
    EXPECT_EQ(player_->playerStatus().get(), PlayerStatus::Paused) << "asking moves no status";
    EXPECT_TRUE(statuses.values.empty());
}

TEST_F(AudioPlayerTest, ARefusedRequestIsStillAnsweredYesAndMovesNothing) {
    // Without an extension the download management refuses and never answers.
    const auto& info = PlayingInfo::shared();
    std::lock_guard lock(*info);
    info->songHash = "ABC";
    EXPECT_FALSE(player_->playWithPlayingInfo(*info).has_value());
    // With no source at all the player still reports no error. The caller therefore cannot tell
    // from an empty result that a song is on its way.
    ZQAudioPlayer::installPlayTaskSource(nullptr);
    EXPECT_FALSE(player_->playWithPlayingInfo(*info).has_value());
    // The one request is from the first call; the second had no source to reach.
    EXPECT_EQ(tasks_->requests().size(), 1u);
    EXPECT_TRUE(tasks_->answered().empty());
    EXPECT_EQ(player_->playerStatus().get(), PlayerStatus::SourceSet);
}

// Feeds the player one state after another and checks four things for each: its status, the status
// in the shared record, whether the stream is told to start, and whether the position timer is
// still running. Each row sets up its own starting point, so rows can be added or moved freely.
TEST_F(AudioPlayerTest, EachStateSetsItsStatusRecordAndTimer) {
    test::ManualClockScope clock;
    using S = PlayerStatus;
    // Marks "not touched". As no step sets it, a row without a status can be told from one that
    // sets the same value again.
    constexpr auto unset = static_cast<PlayerStatus>(2);  // no step sets 2
    struct Row {
        ZQTovuPlayerState state;
        std::optional<PlayerStatus> status;       // none: stays
        std::optional<std::uint64_t> playStatus;  // of the record; none: stays
        bool timerRuns;
        bool started;
    };
    // The sub-state matters for some states: Preparing moves the status and starts the stream with
    // 2 but not with 0, and Buffering moves it with 0 but not with 2. The timer ends with Paused,
    // Stopped and Completed. Failed sets the record to 1, just as Stopped does, yet leaves the
    // timer running.
    const Row rows[] = {
        {{TovuState::Idle, -1}, {}, {}, true, false},
        {{TovuState::SourceSet, -1}, S::SourceSet, {}, true, false},
        {{TovuState::PipelineBuilt, -1}, S::PipelineBuilt, {}, true, false},
        {{TovuState::Preparing, 0}, {}, {}, true, false},
        {{TovuState::Preparing, 2}, S::Ready, {}, true, true},
        {{TovuState::OutputBufferFilled, -1}, S::OutputBufferFilled, {}, true, false},
        {{TovuState::Playing, -1}, S::Playing, 4, true, false},
        {{TovuState::Buffering, 0}, S::Buffering, {}, true, false},
        {{TovuState::Buffering, 2}, {}, {}, true, false},
        {{TovuState::Paused, -1}, S::Paused, 2, false, false},
        {{TovuState::Stopped, -1}, S::Stopped, 1, false, false},
        {{TovuState::Completed, -1}, S::Ended, {}, false, false},
        {{TovuState::Failed, 3}, S::Failed, 1, true, false},
        {{TovuState::Unknown, -1}, {}, {}, true, false},
    };
    const auto& stream = player_->player();
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(row.state.parentState) << "," << row.state.subState);
        // Makes sure a timer is running before the row's state arrives; the drain is needed
        // because the timer is created on the main queue. This report also sets the status and the
        // record, so the marker values must be written after it.
        player_->playerMessageChangePlayerState({TovuState::Playing, -1});
        drainMain();
        player_->setPlayerStatus(unset);
        // 99 appears in no row, so it shows whether the record was left alone.
        setRecordStatus(99);
        // Takes back any earlier start, so willAutoPlay() can be true afterwards only if this
        // row's report started the stream.
        stream->pause();
        // Created after the setup, so the announcement of the Playing report above is not counted.
        Posted statuses(kZQAudioPlayerPlayStatusChangedNotification, "playerStatus");
        Posted ticks(kZQAudioPlayerPlayNotification, "position");

        player_->playerMessageChangePlayerState(row.state);
        drainMain();
        EXPECT_EQ(player_->playerStatus().get(), row.status.value_or(unset));
        EXPECT_EQ(recordStatus(), row.playStatus.value_or(99));
        EXPECT_EQ(stream->willAutoPlay(), row.started);
        // A state that leaves the status alone is announced as well, with the old value: for Idle
        // the post carries the marker 2.
        ASSERT_EQ(statuses.values.size(), 1u) << "every report is announced";
        EXPECT_EQ(playerStatusFromNumber(statuses.values[0].toInt()), row.status.value_or(unset));

        // Slightly more than one interval and well short of two, so a running timer ticks exactly
        // once and a stopped one not at all.
        clock.advance(ZQAudioPlayer::timeInterval * 1.01);
        plat::RunLoop::main().runOnce();
        drainMain();
        EXPECT_EQ(ticks.values.size(), row.timerRuns ? 1u : 0u);
    }
    // The last row leaves its timer running. It is stopped here, while the manual clock still
    // exists.
    player_->playerMessageChangePlayerState({TovuState::Stopped, -1});
}

TEST_F(AudioPlayerTest, OneSecondOfPlayingIsTwentyFourTicksFromOneTimer) {
    test::ManualClockScope clock;
    // Ends any timer that is already there, so that the one examined below comes from the two
    // Playing reports.
    player_->playerMessageChangePlayerState({TovuState::Stopped, -1});
    Posted positions(kZQAudioPlayerPlayNotification, "position");
    Posted durations(kZQAudioPlayerPlayNotification, "duration");
    Posted presents(kZQTovuPlayerCacheBufferChangeNotification, "present");
    // Each tick also posts the cached fraction; 0.5 is there to be recognised in those posts.
    player_->setCachePresent(0.5f);
    // Two reports before the main queue creates the timer make one timer.
    player_->playerMessageChangePlayerState({TovuState::Playing, -1});
    EXPECT_EQ(player_->getTimer(), nullptr) << "its creation is still queued";
    player_->playerMessageChangePlayerState({TovuState::Playing, -1});
    drainMain();
    const auto timer = player_->getTimer();
    ASSERT_NE(timer, nullptr);
    // The interval is 1/24 of a second.
    EXPECT_EQ(timer->interval(), plat::fromSeconds(0.041666666666666664));
    EXPECT_DOUBLE_EQ(ZQAudioPlayer::timeInterval, 0.041666666666666664);
    // 48 steps of 1/48 s make one second. Each step is half an interval, so a tick falls due on
    // every second step: 48 / 2 = 24. Two timers would give 48.
    for (int step = 0; step < 48; ++step) {
        clock.advance(1.0 / 48);
        plat::RunLoop::main().runOnce();
        drainMain();
    }
    EXPECT_EQ(positions.values.size(), 24u);
    EXPECT_EQ(presents.values.size(), 24u);
    ASSERT_FALSE(presents.values.empty());
    EXPECT_FLOAT_EQ(static_cast<float>(presents.values[0].toDouble()), 0.5f);
    // The duration is posted as a real number even though no song has been set.
    EXPECT_TRUE(durations.values[0].isReal());

    player_->playerMessageChangePlayerState({TovuState::Completed, -1});
    // Checked without draining the main queue: creating the timer is queued, but ending it happens
    // within the report itself.
    EXPECT_FALSE(timer->isValid());
    // A whole second would bring 24 more ticks if the timer were still alive.
    clock.advance(1);
    plat::RunLoop::main().runOnce();
    drainMain();
    EXPECT_EQ(positions.values.size(), 24u) << "the end stops the timer";
}

// The creation queued by Playing runs after Paused has already been handled. It has to notice that
// it is no longer wanted, or a paused player would go on posting positions.
TEST_F(AudioPlayerTest, AStopBeforeTheQueuedTimerIsMadeLeavesNoTimer) {
    test::ManualClockScope clock;
    player_->playerMessageChangePlayerState({TovuState::Stopped, -1});
    drainMain();
    Posted ticks(kZQAudioPlayerPlayNotification, "position");
    player_->playerMessageChangePlayerState({TovuState::Playing, -1});
    player_->playerMessageChangePlayerState({TovuState::Paused, -1});
    drainMain();
    // Long enough for 24 ticks, so a timer made by mistake could not go unseen.
    clock.advance(1);
    plat::RunLoop::main().runOnce();
    drainMain();
    EXPECT_TRUE(ticks.values.empty());
}

TEST_F(AudioPlayerTest, StateReportsAreTakenOnlyWithAStateAndUserData) {
    Posted statuses(kZQAudioPlayerPlayStatusChangedNotification, "playerStatus");
    {
        std::lock_guard lock(*PlayingInfo::shared());
        PlayingInfo::shared()->songHash = "current";
    }
    // This status and the stream state 2 are starting values that the reports below must either
    // keep or visibly replace.
    player_->setPlayerStatus(PlayerStatus::OutputBufferFilled);
    player_->setStreamState(2);
    const std::int64_t subPlayError = player_->subPlayError();
    // A report without user information is dropped whole: the stream state stays 2 and is not
    // reset to 0.
    postFromStreamPlayer(kZQTovuPlayerStateChangeNoti, {});
    EXPECT_EQ(player_->streamState(), 2);

    // With user information but without a state and userData, the two stream numbers are still
    // taken. The sub-state and the status are not.
    postFromStreamPlayer(kZQTovuPlayerStateChangeNoti, plat::Value{{"streamState", 3}, {"streamErrorCode", 7}});
    EXPECT_EQ(player_->streamState(), 3);
    EXPECT_EQ(player_->streamErrorCode(), 7);
    EXPECT_EQ(player_->subPlayError(), subPlayError);

    // Another song's error only leaves its sub-state.
    plat::Value other = stateReport({TovuState::Failed, 5}, "earlier");
    postFromStreamPlayer(kZQTovuPlayerStateChangeNoti, other);
    EXPECT_EQ(player_->subPlayError(), 5);
    EXPECT_EQ(player_->streamState(), 0) << "absent counts as 0";
    EXPECT_EQ(player_->playerStatus().get(), PlayerStatus::OutputBufferFilled);

    // Other senders are not this player's.
    plat::NotificationCenter::defaultCenter().post(kZQTovuPlayerStateChangeNoti, {},
                                                   stateReport({TovuState::Paused, -1}, "current"));
    EXPECT_EQ(player_->playerStatus().get(), PlayerStatus::OutputBufferFilled);

    // Now userData equals the record's hash, so the same kind of failure does count: the status
    // and the record both change.
    postFromStreamPlayer(kZQTovuPlayerStateChangeNoti, stateReport({TovuState::Failed, 6}, "current"));
    EXPECT_EQ(player_->playerStatus().get(), PlayerStatus::Failed);
    EXPECT_EQ(recordStatus(), PlayingInfo::kStatusStopped);
    // Delivers the announcement of the failure before the next report changes the status again.
    drainMain();
    // The hash is compared for failures only. A pause is taken although "any" is not the current
    // song, and its sub-state -1 replaces the 6 left by the failure.
    postFromStreamPlayer(kZQTovuPlayerStateChangeNoti, stateReport({TovuState::Paused, -1}, "any"));
    EXPECT_EQ(player_->playerStatus().get(), PlayerStatus::Paused);
    EXPECT_EQ(player_->subPlayError(), -1);
    drainMain();
    // The two reports that were acted on are announced. The other song's error and the report from
    // another sender are not.
    ASSERT_EQ(statuses.values.size(), 2u);
    EXPECT_EQ(playerStatusFromNumber(statuses.values[0].toInt()), PlayerStatus::Failed);
    EXPECT_EQ(playerStatusFromNumber(statuses.values[1].toInt()), PlayerStatus::Paused);
}

TEST_F(AudioPlayerTest, ACloudErrorSetsStatusTenWithoutAnnouncingIt) {
    Posted statuses(kZQAudioPlayerPlayStatusChangedNotification, "playerStatus");
    std::vector<PlayerStatus> seen;
    const auto watching = player_->playerStatus().observe(plat::Observable<PlayerStatus>::kNew,
                                                          [&](PlayerStatus s) { seen.push_back(s); });
    // Set to playing beforehand, so the last check can show that a cloud error leaves the record
    // alone, unlike a failure reported by the stream player.
    setRecordStatus(PlayingInfo::kStatusPlaying);
    auto& center = plat::NotificationCenter::defaultCenter();
    // Unlike the stream player's state reports, this notification is accepted without a sender.
    center.post(kZQAudioPlayerPlayCloudError);
    EXPECT_TRUE(seen.empty()) << "without user information nothing happens";
    center.post(kZQAudioPlayerPlayCloudError, {}, plat::Value{{"error_code", 42}, {"state", 4}});
    EXPECT_EQ(player_->streamErrorCode(), 42);
    // The code is a string here, so the stored 42 stays. The status is set all the same, which is
    // why Failed is expected twice.
    center.post(kZQAudioPlayerPlayCloudError, {}, plat::Value{{"error_code", "43"}});
    EXPECT_EQ(player_->streamErrorCode(), 42) << "only an integer is taken";
    // Setting the same value again notifies observers again: the second Failed is seen although
    // the status was already Failed.
    EXPECT_EQ(seen, (std::vector<PlayerStatus>{PlayerStatus::Failed, PlayerStatus::Failed}));
    drainMain();
    EXPECT_TRUE(statuses.values.empty());
    EXPECT_EQ(recordStatus(), PlayingInfo::kStatusPlaying);
}

TEST_F(AudioPlayerTest, CacheReportsGiveTheFractionPresent) {
    struct Case {
        plat::Value userInfo;
        float present;
    };
    // The order matters. The first report gives 50 / 200 = 0.25, and the second, lacking "size",
    // must keep that value. A file size of 0 gives 0 instead of a division by zero, and 3 of 3
    // gives exactly 1.
    const Case cases[] = {
        {plat::Value{{"fileSize", 200}, {"size", 50}}, 0.25f},
        {plat::Value{{"fileSize", 200}}, 0.25f},  // incomplete: kept
        {plat::Value{{"fileSize", 0}, {"size", 50}}, 0.0f},
        {plat::Value{{"fileSize", 3}, {"size", 3}}, 1.0f},
    };
    for (const Case& c : cases) {
        postFromStreamPlayer(kZQTovuPlayerCacheBufferChangeNoti, c.userInfo);
        EXPECT_FLOAT_EQ(player_->cachePresent(), c.present) << c.userInfo.description();
    }
}

TEST_F(AudioPlayerTest, VolumeIsStoredObservedAndHandedOn) {
    std::vector<float> seen;
    // kInitial delivers the current volume on subscribing, which is the first 1.0 in the list
    // expected at the end.
    const auto watching =
        player_->volume().observe(plat::Observable<float>::kInitial, [&](float v) { seen.push_back(v); });
    player_->setVolume(0.5f);
    EXPECT_FLOAT_EQ(player_->player()->volume(), 0.5f);
    // Volumes above 1 are limited before they are stored, so observers get 1.0 and never the 3.0.
    player_->setVolume(3.0f);
    EXPECT_FLOAT_EQ(player_->getVolume(), 1.0f);
    EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.5f, 1.0f}));
}

TEST_F(AudioPlayerTest, AFilterChoiceLeavesOneEffectOnOrNone) {
    const auto& effects = *player_->player()->playManagerEffect();
    using Flags = std::array<bool, 5>;  // library, virtualizer, dynamic bass, clear voice, 3D
    // Reads the live effect manager at each call, in the order given for Flags, so that one
    // comparison shows both the chosen effect and that the others are off.
    const auto flags = [&] {
        return Flags{effects.useLibAudioEffx(), effects.virtualizer(), effects.dynamicBass(), effects.clearVoice(),
                     effects.krait3d()};
    };
    // The menu and the page send the tag as a number.
    const auto wire = [](AudioFilterTag tag) { return static_cast<std::int64_t>(tag); };
    const std::pair<AudioFilterTag, std::int64_t> numbers[] = {
        {AudioFilterTag::LibAudioEffx, 1}, {AudioFilterTag::Virtualizer, 2}, {AudioFilterTag::DynamicBass, 3},
        {AudioFilterTag::ClearVoice, 4},   {AudioFilterTag::Krait3d, 5},
    };
    // The numbers are part of what the senders use, so reordering the enum would make them choose
    // the wrong effect.
    for (const auto& [tag, number] : numbers) EXPECT_EQ(wire(tag), number);
    // Sends the choice as a notification without a sender, so the whole way from the tag to the
    // effect manager is covered.
    const auto choose = [](std::int64_t number) {
        plat::NotificationCenter::defaultCenter().post(kApplicationAudioFiltersSelected, {},
                                                       plat::Value{{"tag", number}});
    };
    // 0 and 6 lie just outside the valid tags 1 to 5, and both must turn everything off.
    constexpr std::int64_t kNoFilter = 0;
    constexpr std::int64_t kPastTheLast = 6;
    // Run in order on the same player, so each choice also has to switch off the one before. 3D
    // comes a second time because 0 has just cleared everything: without it, 6 would find nothing
    // to turn off.
    const std::pair<std::int64_t, Flags> cases[] = {
        {wire(AudioFilterTag::LibAudioEffx), {true, false, false, false, false}},
        {wire(AudioFilterTag::Virtualizer), {false, true, false, false, false}},
        {wire(AudioFilterTag::DynamicBass), {false, false, true, false, false}},
        {wire(AudioFilterTag::ClearVoice), {false, false, false, true, false}},
        {wire(AudioFilterTag::Krait3d), {false, false, false, false, true}},
        {kNoFilter, {}},
        {wire(AudioFilterTag::Krait3d), {false, false, false, false, true}},
        {kPastTheLast, {}},
    };
    for (const auto& [tag, expected] : cases) {
        choose(tag);
        EXPECT_EQ(flags(), expected) << "tag " << tag;
    }
    // Modes of one effect do not stack, and nothing keeps one on.
    choose(wire(AudioFilterTag::DynamicBass));
    choose(wire(AudioFilterTag::ClearVoice));
    EXPECT_FALSE(effects.dynamicBass());
    EXPECT_TRUE(effects.clearVoice());
    choose(kNoFilter);
    EXPECT_FALSE(effects.dynamicBass());
    EXPECT_FALSE(effects.clearVoice());

    // Set directly on the effect manager and not through a filter choice, to show two things: a
    // notification without a tag keeps it, and the next real choice sets it back to 0.
    player_->player()->playManagerEffect()->setBass(0.6);
    plat::NotificationCenter::defaultCenter().post(kApplicationAudioFiltersSelected, {}, plat::Value{{"other", 1}});
    EXPECT_DOUBLE_EQ(effects.bass(), 0.6) << "without a tag nothing changes";
    choose(wire(AudioFilterTag::Virtualizer));
    EXPECT_DOUBLE_EQ(effects.bass(), 0.0);
    EXPECT_EQ(effects.eqValue(), nullptr);
}

TEST_F(AudioPlayerTest, StopForgetsTheSongAndItsTaskAndStopsThePlayer) {
    {
        std::lock_guard lock(*PlayingInfo::shared());
        PlayingInfo::shared()->songHash = "ABC";
    }
    // Gives the stop something to undo; otherwise willAutoPlay() might be false from the
    // beginning.
    player_->player()->start();
    player_->stop();
    EXPECT_TRUE(PlayingInfo::shared()->isStopped());
    EXPECT_TRUE(PlayingInfo::shared()->songHash.empty());
    // The task source is told to drop its task exactly once, even though no song was ever asked
    // for here.
    EXPECT_EQ(tasks_->stops, 1);
    EXPECT_FALSE(player_->player()->willAutoPlay());
}

TEST_F(AudioPlayerTest, PlayControllerHandlerStopsOnTheAudioPlayerQueueAndReturnsAtOnce) {
    const auto& info = PlayingInfo::shared();
    {
        // Held, so the stop cannot finish before the call returns.
        std::lock_guard lock(*info);
        info->songHash = "ABC";
        // Returns while this thread still holds the lock, so the hash is still there on the next
        // line. A handler that waited for the stop would block here forever, because the stop
        // needs the lock on another thread.
        PlayControllerHandler::stop();
        EXPECT_EQ(info->songHash, "ABC");
    }
    // Waits with the lock released, since the stop cannot finish without it.
    EXPECT_TRUE(test::waitUntil([&] { return tasks_->stops > 0; }, 20s));
    EXPECT_EQ(tasks_->stops, 1);
    // The stop ran on another queue, so the record is read under its lock again.
    std::lock_guard lock(*info);
    EXPECT_TRUE(info->songHash.empty());
}
