/*
 * Drives the static click handlers of PlayControllerHandler and checks the traces they leave:
 * messages in the fixture's shell->calls, changes in listener->heard, settings in the hub, and the
 * state of the shared PlayingInfo and ZQAudioPlayer. The table tests put the state in place, empty
 * the recordings, click, and compare the whole message list, so an extra message fails as surely
 * as a missing one. Because the record, the player and the hub are shared, what one row leaves
 * behind reaches the next unless that row overwrites it; a few tests depend on this.
 */
#include "player/controls/PlayControllerHandler.h"

#include "ControlSettingsFixture.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "player/playback/ZQAudioPlayer.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using plat::Value;
using Calls = std::vector<std::string>;

class PlayControllerHandlerTest : public test::ControlSettingsTest {};

// Nothing loaded and stopped are neither playing nor paused, so isPauseSong is not simply the
// opposite of isPlayingSong. The click sends "pause" for the playing status alone and "play" for
// the other three.
TEST_F(PlayControllerHandlerTest, PlayClickPausesOnlyWhileASongPlays) {
    struct Case {
        std::uint64_t status;
        bool playing;
        bool paused;
        const char* sent;
    };
    const std::vector<Case> cases{
        {0, false, false, "play"},  // nothing loaded
        {PlayingInfo::kStatusStopped, false, false, "play"},
        {PlayingInfo::kStatusPaused, false, true, "play"},
        {PlayingInfo::kStatusPlaying, true, false, "pause"},
    };
    for (const auto& c : cases) {
        setPlayStatus(c.status);
        shell->calls.clear();
        EXPECT_EQ(PlayControllerHandler::isPlayingSong(), c.playing) << c.status;
        EXPECT_EQ(PlayControllerHandler::isPauseSong(), c.paused) << c.status;
        PlayControllerHandler::playClick();
        EXPECT_EQ(shell->calls, Calls{c.sent}) << c.status;
    }

    // The record keeps "playing" after the last song played to the end: a
    // pause would be lost on the ended player, so the page is asked to play.
    const auto& player = ZQAudioPlayer::shared();
    // The last row left the record at playing, and this part needs that. Only the player's own
    // status changes from here on, so the switch from "play" back to "pause" can come from nothing
    // else.
    player->setPlayerStatus(PlayerStatus::Ended);
    shell->calls.clear();
    EXPECT_FALSE(PlayControllerHandler::isPlayingSong());
    PlayControllerHandler::playClick();
    EXPECT_EQ(shell->calls, Calls{"play"});
    player->setPlayerStatus(PlayerStatus::Playing);
    shell->calls.clear();
    PlayControllerHandler::playClick();
    EXPECT_EQ(shell->calls, Calls{"pause"});
}

// A click that meets a showing video is dropped: the third row expects "play" alone, although next
// and previous were clicked first. A registered but hidden video counts the same as no video.
TEST_F(PlayControllerHandlerTest, NextAndPreviousWaitWhileAMusicVideoShows) {
    struct Case {
        const char* what;
        std::optional<bool> videoHidden;  // nothing: no video registered
        bool playing;
        Calls sent;
    };
    const std::vector<Case> cases{
        {"no video", std::nullopt, false, {"playNext", "playPre", "play"}},
        {"hidden video", true, false, {"playNext", "playPre", "play"}},
        {"showing video", false, true, {"play"}},
    };
    for (const auto& c : cases) {
        // Emptied for each row, so that a row without a video doesn't find the window of the row
        // before.
        shell->windows.clear();
        if (c.videoHidden) shell->windows[std::string(PlayerShell::kMVView)] = {.viewHidden = *c.videoHidden};
        shell->calls.clear();
        EXPECT_EQ(PlayControllerHandler::isPlayingMv(), c.playing) << c.what;
        PlayControllerHandler::nextClick();
        PlayControllerHandler::preClick();
        PlayControllerHandler::playClick();
        EXPECT_EQ(shell->calls, c.sent) << c.what;
    }
}

// Six calls leave four entries in call order. A message from closeClick or downloadClick would
// stand between "like" and "deleted" and break the comparison.
TEST_F(PlayControllerHandlerTest, LikeAndDeleteGoToThePageCloseAndDownloadDoNothing) {
    PlayControllerHandler::likeClick();
    PlayControllerHandler::closeClick();
    PlayControllerHandler::downloadClick();
    PlayControllerHandler::deleteSongClick();
    PlayControllerHandler::playSong();
    PlayControllerHandler::pauseSong();
    EXPECT_EQ(shell->calls, (Calls{"like", "deleted", "play", "pause"}));
}

// The cycle has four stops: 0, 1, 2, then "in order", which is stored as mode 0 with PlayInOrder
// true. The next click clears the flag and gives 0 whatever mode is stored, as the {2, true} row
// shows. Without the flag, numbers outside the cycle (5, -1) also go to 0, while a text counts as
// 0 and so moves on to 1.
TEST_F(PlayControllerHandlerTest, ModeCyclesTheStoredModeTellsListenersAndThenThePage) {
    struct Case {
        Value stored;
        bool inOrder;
        std::int64_t next;
        bool nextInOrder;
    };
    const std::vector<Case> cases{
        {0, false, 1, false}, {1, false, 2, false}, {2, false, 0, true},   {0, true, 0, false},
        {2, true, 0, false},  {5, false, 0, false}, {-1, false, 0, false}, {Value("text"), false, 1, false}};
    for (const auto& c : cases) {
        hub().updateValue(Value{{"PlayMode", c.stored}, {"PlayInOrder", c.inOrder}}, "Base", HubValueKind::Settings,
                          false);
        shell->calls.clear();
        // Emptied after the stored values are set up, so that the one change expected below can
        // only be the click's own.
        listener->heard.clear();
        PlayControllerHandler::modeClick();
        EXPECT_EQ(hub().dataForSection("Base", "PlayMode"), Value(c.next)) << c.stored;
        EXPECT_EQ(hub().dataForSection("Base", "PlayInOrder"), Value(c.nextInOrder)) << c.stored;
        // Listeners get one change for both keys together, holding these two and not the whole
        // section. From {2, false} they hear PlayMode 0 with PlayInOrder true, and the page gets
        // no message.
        EXPECT_EQ(listener->heard, (std::vector<std::pair<std::string, Value>>{
                                       {"Base", Value{{"PlayMode", c.next}, {"PlayInOrder", c.nextInOrder}}}}))
            << c.stored;
        // "In order" has no number the page knows: it hears of it from the setting alone.
        EXPECT_EQ(shell->calls, c.nextInOrder ? Calls{} : Calls{"playMode " + std::to_string(c.next)}) << c.stored;
    }
    EXPECT_EQ(hub().dataForSection("Base", "PlayVolume"), Value(1.0)) << "the rest of the section is kept";
}

// A missing status counts as false, so the first click shows the window. Each row gives the window
// a state that contradicts the setting: hidden when true is stored, not hidden otherwise. A
// handler that asked the window would therefore choose the wrong action in all three rows.
TEST_F(PlayControllerHandlerTest, LyricStoresTheInverseOfTheSettingWhateverTheWindowShows) {
    struct Case {
        std::optional<bool> stored;  // nothing: the section has no status
        const char* action;
    };
    const std::vector<Case> cases{
        {std::nullopt, "show DesktopView"}, {false, "show DesktopView"}, {true, "hide DesktopView"}};
    for (const auto& c : cases) {
        // The row without a status has to come first: the clicks and later rows store one and
        // nothing here removes it. The assertion below stops the test if a status is already
        // there.
        if (c.stored) hub().updateValue(Value{{"status", *c.stored}}, "DesktopView", HubValueKind::Settings, false);
        ASSERT_EQ(hub().dataForKey("DesktopView", HubValueKind::Settings)["status"].isAbsent(), !c.stored);
        // The window's real state is not what decides.
        shell->windows[std::string(PlayerShell::kDesktopView)] = {.viewHidden = c.stored.value_or(false)};
        shell->calls.clear();
        listener->heard.clear();
        PlayControllerHandler::lyricClick();
        const bool expected = !c.stored.value_or(false);
        EXPECT_EQ(shell->calls, Calls{c.action});
        EXPECT_EQ(hub().dataForSection("DesktopView", "status"), Value(expected));
        ASSERT_EQ(listener->heard.size(), 1u);
        EXPECT_EQ(listener->heard[0].first, "DesktopView");
    }
}

// Steps that would leave the range stop at its edge: 0.95 up gives 1.0, not 1.05, and 0.05 down
// gives 0.0.
TEST_F(PlayControllerHandlerTest, VolumeStepsByATenthWithinZeroAndOne) {
    const auto& player = ZQAudioPlayer::shared();
    // The player is shared by the whole process, so its volume is kept here and put back at the
    // end. The EXPECT checks in between don't leave the test early, so a failed one doesn't skip
    // that.
    const float before = player->getVolume();
    struct Case {
        float from;
        bool up;
        float to;
    };
    const std::vector<Case> cases{{0.95f, true, 1.0f},  {1.0f, true, 1.0f},  {0.5f, true, 0.6f},
                                  {0.05f, false, 0.0f}, {0.0f, false, 0.0f}, {0.3f, false, 0.2f}};
    for (const auto& c : cases) {
        player->setVolume(c.from);
        if (c.up) PlayControllerHandler::volumeUpClick();
        else PlayControllerHandler::volumeDownClick();
        // Tenths have no exact float form, so 0.3 less a step may differ from 0.2f in the last
        // bits; a plain comparison could fail on that.
        EXPECT_FLOAT_EQ(player->getVolume(), c.to) << c.from << (c.up ? " up" : " down");
    }
    // Two presses in a row: the second starts from what the first left.
    player->setVolume(0.2f);
    PlayControllerHandler::volumeUpClick();
    PlayControllerHandler::volumeUpClick();
    EXPECT_FLOAT_EQ(player->getVolume(), 0.4f);
    player->setVolume(before);
}

// The block ends the lock before stop(). Held across the barrier further down, it would block for
// good any queued work that needs the record.
TEST_F(PlayControllerHandlerTest, StopForgetsTheSongOnTheAudioPlayerQueue) {
    const auto& info = PlayingInfo::shared();
    {
        std::lock_guard lock(*info);
        info->songHash = "STOPME";
    }
    PlayControllerHandler::stop();
    // The stop runs on the audio player's concurrent queue: a barrier there
    // runs only once it has ended.
    ZQDispatch::getAudioPlayerQueue()->barrierSync([] {});
    // Taken again because other threads may use the record; it is held until both checks are done.
    std::lock_guard lock(*info);
    EXPECT_TRUE(info->songHash.empty()) << "the song was not forgotten";
    EXPECT_TRUE(info->isStopped());
}

// Being registered isn't enough: a portrait view whose window is hidden is shown, just like an
// absent one.
TEST_F(PlayControllerHandlerTest, ThePortraitViewHidesOnlyWhenRegisteredAndItsWindowVisible) {
    struct Case {
        const char* what;
        std::optional<bool> windowVisible;  // nothing: not registered
        const char* action;
    };
    const std::vector<Case> cases{{"absent", std::nullopt, "show PortraitView"},
                                  {"window hidden", false, "show PortraitView"},
                                  {"window visible", true, "hide PortraitView"}};
    for (const auto& c : cases) {
        shell->windows.clear();
        if (c.windowVisible) {
            shell->windows[std::string(PlayerShell::kPortraitView)] = {.windowVisible = *c.windowVisible};
        }
        shell->calls.clear();
        PlayControllerHandler::singerPageClick();
        EXPECT_EQ(shell->calls, Calls{c.action}) << c.what;
    }
}

// Only registration counts here, unlike for the portrait view: a hidden mini player restores the
// main form just as a visible one does.
TEST_F(PlayControllerHandlerTest, WindowModeRestoresTheMainFormWheneverAMiniPlayerIsRegistered) {
    struct Case {
        const char* what;
        std::optional<bool> miniVisible;  // nothing: not registered
        const char* action;
    };
    const std::vector<Case> cases{{"no mini player", std::nullopt, "show MiniView"},
                                  {"hidden mini player", false, "resetoreShow NO"},
                                  {"visible mini player", true, "resetoreShow NO"}};
    for (const auto& c : cases) {
        shell->windows.clear();
        if (c.miniVisible) {
            // All three flags follow miniVisible, so the hidden row is hidden by every measure and
            // the result can't hang on which flag is read.
            shell->windows[std::string(PlayerShell::kMiniView)] = {
                .viewHidden = !*c.miniVisible, .windowVisible = *c.miniVisible, .viewShowing = *c.miniVisible};
        }
        shell->calls.clear();
        PlayControllerHandler::windowModeClick();
        EXPECT_EQ(shell->calls, Calls{c.action}) << c.what;
    }
}

// The order of the messages is part of the check: the main form is restored first, then the
// portrait closed if need be, and the search comes last. A registered portrait that isn't showing
// gets no close message.
TEST_F(PlayControllerHandlerTest, SearchClosesAShowingPortraitOnlyOutsideFullScreen) {
    struct Case {
        const char* what;
        std::optional<bool> portraitShowing;  // nothing: not registered
        bool fullScreen;
        Calls sent;
    };
    const Calls plain{"resetoreShow YES", "hotKeySearch"};
    const Calls closing{"resetoreShow YES", "close PortraitView", "hotKeySearch"};
    const std::vector<Case> cases{
        {"no portrait", std::nullopt, false, plain},
        {"portrait not showing", false, false, plain},
        {"portrait showing", true, false, closing},
        // The restore leaves full screen; the state before it decides.
        {"portrait showing in full screen", true, true, plain},
    };
    for (const auto& c : cases) {
        shell->windows.clear();
        if (c.portraitShowing) {
            shell->windows[std::string(PlayerShell::kPortraitView)] = {.viewShowing = *c.portraitShowing};
        }
        shell->fullScreen = c.fullScreen;
        shell->calls.clear();
        PlayControllerHandler::searchClick();
        EXPECT_EQ(shell->calls, c.sent) << c.what;
    }
}

}  // namespace
