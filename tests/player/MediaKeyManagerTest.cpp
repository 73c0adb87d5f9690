/*
 * Checks the manager that stands between the player and the desktop's media controls. In one
 * direction, player notifications become now-playing information and a playback state; in the
 * other, remote commands become page commands or a seek. The tests post notifications or send
 * commands and read the result immediately, from the centre's list of publications or from the
 * shell's recorded calls. Play status and song names live in the shared PlayingInfo, which has to
 * be set before an event that depends on it.
 */
#include "player/keys/MediaKeyManager.h"

#include "RecordingPlayerShell.h"
#include "platform/notify/NotificationCenter.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using plat::PlaybackState;
using plat::RemoteCommand;
using plat::RemoteCommandStatus;
using plat::Value;
using Calls = std::vector<std::string>;

// All three fields change under one lock, so a reader that takes the lock never sees the status of
// one song with the names of another.
void setSong(std::uint64_t status, std::string songName = "Singer - Song", std::string singer = "Singer") {
    const auto& info = PlayingInfo::shared();
    std::lock_guard lock(*info);
    info->playStatus = status;
    info->songName = std::move(songName);
    info->singerName = std::move(singer);
}

// The tests look at the result as soon as this returns, so the observers have to run within the
// post itself.
void postPosition(Value userInfo) {
    plat::NotificationCenter::defaultCenter().post(kZQAudioPlayerPlayNotification, {}, std::move(userInfo));
}

void postStatus(Value userInfo) {
    plat::NotificationCenter::defaultCenter().post(kZQAudioPlayerPlayStatusChangedNotification, {},
                                                   std::move(userInfo));
}

class MediaKeyManagerTest : public ::testing::Test {
protected:
    // Starting the watch publishes entries of its own. They are cleared so that a test counts only
    // what it causes.
    void SetUp() override {
        manager.mediaKeyStartWatch();
        nowPlaying.clearPublications();
    }
    // PlayingInfo is shared by the whole process, so a song left in it would reach the next test.
    void TearDown() override { setSong(PlayingInfo::kStatusStopped, "", ""); }

    // No session bus: the centres stay in memory.
    const test::ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    test::ScopedPlayerShell shell;
    plat::NowPlayingCenter nowPlaying;
    plat::RemoteCommandCenter commands;
    // Declared last, so it is made after the centres it works on and destroyed before them, while
    // the changed bus address still applies.
    MediaKeyManager manager{{nowPlaying, commands}};
};

TEST_F(MediaKeyManagerTest, StartWatchPublishesTheStandInSongAndEnablesTheSevenCommands) {
    // The fixture's manager is watching too and hears the same notifications. With centres of its
    // own, this watcher can be counted alone.
    plat::NowPlayingCenter fresh;
    plat::RemoteCommandCenter freshCommands;
    MediaKeyManager watcher({fresh, freshCommands});
    watcher.listenToMediakey();
    EXPECT_EQ(watcher.busAdapter(), nullptr);

    // The publications are one list in order of time: first the song information, then two states.
    // Zero length and position accompany the title until a song reports its own.
    ASSERT_EQ(fresh.publications().size(), 3u);
    EXPECT_EQ(
        fresh.publications()[0].info,
        (Value{{"title", "Plimo音乐"}, {"playbackDuration", 0}, {"MPNowPlayingInfoPropertyElapsedPlaybackTime", 0}}));
    EXPECT_EQ(fresh.publications()[1].state, PlaybackState::Playing);
    EXPECT_EQ(fresh.publications()[2].state, PlaybackState::Stopped);
    for (int c = 0; c < static_cast<int>(plat::kRemoteCommandCount); ++c) {
        const auto command = static_cast<RemoteCommand>(c);
        EXPECT_TRUE(freshCommands.isEnabled(command)) << c;
        // Like is enabled but has no target, so sending it is answered with NoHandler rather than
        // Success.
        EXPECT_EQ(freshCommands.targetCount(command), command == RemoteCommand::Like ? 0u : 1u) << c;
    }
    EXPECT_EQ(freshCommands.send({RemoteCommand::Like, std::nullopt}), RemoteCommandStatus::NoHandler);

    // A second watch observes and answers everything twice.
    watcher.mediaKeyStartWatch();
    EXPECT_EQ(freshCommands.targetCount(RemoteCommand::NextTrack), 2u);
    shell->calls.clear();
    // Both targets run for one command, yet the sender gets a single answer.
    EXPECT_EQ(freshCommands.send({RemoteCommand::NextTrack, std::nullopt}), RemoteCommandStatus::Success);
    EXPECT_EQ(shell->calls, (Calls{"playNext", "playNext"}));
    fresh.clearPublications();
    postStatus(Value{{"playerStatus", playerStatusNumber(PlayerStatus::Paused)}});
    // One notification, two publications: each of the two status observers published a state.
    EXPECT_EQ(fresh.publications().size(), 2u);
}

// Calling listenToMediakey again does nothing, while mediaKeyStartWatch adds observers and targets
// at every call, as the test above shows. Callers that may come twice need the first.
TEST_F(MediaKeyManagerTest, ListeningTwiceStartsTheWatchOnceSoAKeyPressActsOnce) {
    plat::NowPlayingCenter fresh;
    plat::RemoteCommandCenter freshCommands;
    MediaKeyManager watcher({fresh, freshCommands});
    watcher.listenToMediakey();
    watcher.listenToMediakey();
    EXPECT_EQ(fresh.publications().size(), 3u);
    for (const auto& [status, sent] :
         {std::pair{PlayingInfo::kStatusPlaying, "pause"}, std::pair{PlayingInfo::kStatusPaused, "play"}}) {
        // The toggle is decided by the stored status when the command arrives. The recording shell
        // does not change that status, so the test sets it for each round.
        setSong(status);
        shell->calls.clear();
        EXPECT_EQ(freshCommands.send({RemoteCommand::TogglePlayPause, std::nullopt}), RemoteCommandStatus::Success);
        EXPECT_EQ(shell->calls, Calls{sent}) << status;
    }
    fresh.clearPublications();
    postStatus(Value{{"playerStatus", playerStatusNumber(PlayerStatus::Paused)}});
    EXPECT_EQ(fresh.publications().size(), 1u) << "one status observer";
}

TEST_F(MediaKeyManagerTest, PositionReportPublishesOnlyWhileASongPlays) {
    // The information left by the start of the watch; rows that publish nothing must leave exactly
    // this.
    const Value before = nowPlaying.nowPlayingInfo();
    struct Case {
        const char* what;
        std::uint64_t status;
        const char* song;
        const char* singer;
        Value userInfo;
        std::optional<Value> published;  // nothing: the information stays
        PlaybackState state;
    };
    // Reports come in milliseconds and go out in whole seconds, cut and not rounded: 1999 becomes
    // 1, 61500.9 becomes 61 and 999 becomes 0. The raw status numbers are 4 for playing, 2 for
    // paused and 1 for stopped. A report without a position counts as no song playing, even at
    // status 4.
    const std::vector<Case> cases{
        {"playing", 4, "Singer - Song", "Singer", Value{{"duration", 1999}, {"position", 61500.9}},
         Value{{"title", "Singer - Song"},
               {"artist", "Singer"},
               {"playbackDuration", 1},
               {"MPNowPlayingInfoPropertyElapsedPlaybackTime", 61}},
         PlaybackState::Playing},
        {"no names", 4, "", "", Value{{"duration", 0}, {"position", 999}},
         Value{{"title", ""},
               {"artist", ""},
               {"playbackDuration", 0},
               {"MPNowPlayingInfoPropertyElapsedPlaybackTime", 0}},
         PlaybackState::Playing},
        {"paused", 2, "Singer - Song", "Singer", Value{{"duration", 1999}, {"position", 1}}, std::nullopt,
         PlaybackState::Stopped},
        {"stopped", 1, "Singer - Song", "Singer", Value{{"duration", 1999}, {"position", 1}}, std::nullopt,
         PlaybackState::Stopped},
        {"no position", 4, "Singer - Song", "Singer", Value{{"duration", 1999}}, std::nullopt, PlaybackState::Stopped},
        {"no user info", 4, "Singer - Song", "Singer", Value(), std::nullopt, PlaybackState::Stopped},
    };
    for (const auto& c : cases) {
        setSong(c.status, c.song, c.singer);
        // The row before may have published a song, so the information is put back first. That is
        // a publication itself, which is why the list is cleared after it.
        nowPlaying.setNowPlayingInfo(before);
        nowPlaying.clearPublications();
        postPosition(c.userInfo);
        const auto& published = nowPlaying.publications();
        // A full report makes two entries, information and then state; otherwise the state goes
        // out alone.
        ASSERT_EQ(published.size(), c.published ? 2u : 1u) << c.what;
        if (c.published) {
            EXPECT_EQ(published.front().info, *c.published) << c.what;
        }
        EXPECT_EQ(published.back().state, c.state) << c.what;
        EXPECT_EQ(nowPlaying.nowPlayingInfo(), c.published.value_or(before)) << c.what;
    }
}

TEST_F(MediaKeyManagerTest, StatusChangePausesOnlyForTheStatusPaused) {
    // Even the player status Playing gives Stopped here. It is the position report that brings the
    // state back to Playing, as the end of the test shows.
    const std::vector<std::pair<Value, PlaybackState>> cases{
        {Value{{"playerStatus", playerStatusNumber(PlayerStatus::Paused)}}, PlaybackState::Paused},
        {Value{{"playerStatus", playerStatusNumber(PlayerStatus::Playing)}}, PlaybackState::Stopped},
        {Value{{"playerStatus", playerStatusNumber(PlayerStatus::Stopped)}}, PlaybackState::Stopped},
        {Value{{"other", playerStatusNumber(PlayerStatus::Paused)}}, PlaybackState::Stopped},
        {Value(), PlaybackState::Stopped},
    };
    for (const auto& [userInfo, state] : cases) {
        // Starting from Playing, a state no row expects, makes sure that each notification really
        // changed something.
        nowPlaying.setPlaybackState(PlaybackState::Playing);
        postStatus(userInfo);
        EXPECT_EQ(nowPlaying.playbackState(), state) << userInfo.description();
    }
    // Paused stays until a song plays again.
    postStatus(Value{{"playerStatus", playerStatusNumber(PlayerStatus::Paused)}});
    // The status goes first, since the report publishes a playing state only when PlayingInfo says
    // that a song plays.
    setSong(PlayingInfo::kStatusPlaying);
    postPosition(Value{{"duration", 200000}, {"position", 1000}});
    EXPECT_EQ(nowPlaying.playbackState(), PlaybackState::Playing);
}

TEST_F(MediaKeyManagerTest, RemoteCommandsBecomeThePagesPlayCommands) {
    struct Case {
        RemoteCommand command;
        std::uint64_t status;
        const char* sent;
    };
    // Only the toggle looks at the play status. Play and Pause are passed on as they are, so Pause
    // sends "pause" even when stopped.
    const std::vector<Case> cases{
        {RemoteCommand::TogglePlayPause, PlayingInfo::kStatusPlaying, "pause"},
        {RemoteCommand::TogglePlayPause, PlayingInfo::kStatusPaused, "play"},
        {RemoteCommand::TogglePlayPause, PlayingInfo::kStatusStopped, "play"},
        {RemoteCommand::Play, PlayingInfo::kStatusPlaying, "play"},
        {RemoteCommand::Pause, PlayingInfo::kStatusStopped, "pause"},
        {RemoteCommand::NextTrack, PlayingInfo::kStatusPlaying, "playNext"},
        {RemoteCommand::PreviousTrack, PlayingInfo::kStatusPlaying, "playPre"},
    };
    for (const auto& c : cases) {
        setSong(c.status);
        shell->calls.clear();
        EXPECT_EQ(commands.send({c.command, std::nullopt}), RemoteCommandStatus::Success) << c.sent;
        EXPECT_EQ(shell->calls, Calls{c.sent}) << static_cast<int>(c.command) << " at " << c.status;
    }
}

TEST_F(MediaKeyManagerTest, ChangePositionSeeksOnlyOnceASeekActionIsSet) {
    const plat::RemoteCommandEvent event{RemoteCommand::ChangePlaybackPosition, 61.5};
    // With no seek action set, the command is still answered with Success and has no effect.
    EXPECT_EQ(commands.send(event), RemoteCommandStatus::Success);

    std::vector<float> seeks;
    manager.setBlockOfChangePlaybackPosition([&](float seconds) { seeks.push_back(seconds); });
    EXPECT_EQ(commands.send(event), RemoteCommandStatus::Success);
    EXPECT_EQ(commands.send({RemoteCommand::ChangePlaybackPosition, std::nullopt}), RemoteCommandStatus::Success);
    // One entry from three events: the event sent before the action was set is not replayed, and
    // one without a position does not seek.
    EXPECT_EQ(seeks, std::vector<float>{61.5f});
    EXPECT_TRUE(shell->calls.empty());
}

// The manager reaches the player only through the seek it is made with: a
// recording seek stands in for the shared audio player, which stays unmade.
TEST_F(MediaKeyManagerTest, ChangePositionGoesToTheSeekItWasMadeWithUntilAnotherIsSet) {
    plat::NowPlayingCenter fresh;
    plat::RemoteCommandCenter freshCommands;
    std::vector<float> seeks;
    // The second argument is the seek to use from the start, so no call to
    // setBlockOfChangePlaybackPosition is needed before the first command.
    MediaKeyManager watcher({fresh, freshCommands}, [&](float seconds) { seeks.push_back(seconds); });
    watcher.listenToMediakey();

    EXPECT_EQ(freshCommands.send({RemoteCommand::ChangePlaybackPosition, 0.25}), RemoteCommandStatus::Success);
    EXPECT_EQ(freshCommands.send({RemoteCommand::ChangePlaybackPosition, std::nullopt}), RemoteCommandStatus::Success);
    EXPECT_EQ(seeks, std::vector<float>{0.25f});

    std::vector<float> replaced;
    watcher.setBlockOfChangePlaybackPosition([&](float seconds) { replaced.push_back(seconds); });
    EXPECT_EQ(freshCommands.send({RemoteCommand::ChangePlaybackPosition, 3.0}), RemoteCommandStatus::Success);
    // The new action replaces the old one; the old list does not grow.
    EXPECT_EQ(seeks, std::vector<float>{0.25f});
    EXPECT_EQ(replaced, std::vector<float>{3.0f});
    EXPECT_TRUE(shell->calls.empty());
}

}  // namespace
