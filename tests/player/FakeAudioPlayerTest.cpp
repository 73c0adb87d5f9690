/*
 * Checks which songs the fake player agrees to play, how it bounds and publishes its volume, and
 * how it follows the audio filter notification. The last test stops playback through
 * PlayControllerHandler and waits until the shared PlayingInfo has lost its song hash. That info
 * and the shared player belong to the whole process, so the hash is read and written under the
 * info's lock.
 */
#include "player/FakeAudioPlayer.h"
#include "player/PlayControllerHandler.h"

#include "platform/AtomicFile.h"
#include "platform/NotificationCenter.h"

#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

TEST(FakeAudioPlayer, PlayNeedsAHashOrAReadableFile) {
    test::TempDir dir;
    const auto readable = dir / "a.mp3";
    const auto unreadable = dir / "b.mp3";
    ASSERT_TRUE(plat::writeFileAtomically(readable, "x"));
    ASSERT_TRUE(plat::writeFileAtomically(unreadable, "x"));
    ::chmod(unreadable.c_str(), 0);
    // Root passes permission checks whatever the mode bits say, so the expected result is found at
    // run time: code 1 for an ordinary user, no error for root.
    const bool rootReadsAnything = ::access(unreadable.c_str(), R_OK) == 0;

    struct Case {
        std::string hash, path;
        std::optional<std::int64_t> code;
    };
    // Code 2 answers a song with neither hash nor path, code 1 a path that cannot be read. A hash
    // is enough by itself, even beside a missing file.
    const std::vector<Case> cases = {
        {"", "", 2},
        {"", (dir / "missing.mp3").string(), 1},
        {"", unreadable.string(), rootReadsAnything ? std::nullopt : std::optional<std::int64_t>(1)},
        {"", readable.string(), std::nullopt},
        {"ABC", "", std::nullopt},
        {"ABC", (dir / "missing.mp3").string(), std::nullopt},
    };
    FakeAudioPlayer player;
    for (const auto& c : cases) {
        PlayingInfo info;
        info.songHash = c.hash;
        info.filePath = c.path;
        const auto error = player.playWithPlayingInfo(info);
        // Fatal on a mismatch, because an unexpected error would lead to reading an empty code
        // below.
        ASSERT_EQ(error.has_value(), c.code.has_value()) << c.hash << " " << c.path;
        if (error) {
            EXPECT_EQ(error->domain(), "PlimoPlayErrorDomain");
            EXPECT_EQ(error->errorCode(), *c.code);
        }
    }
}

TEST(FakeAudioPlayer, VolumeIsObservableAndKeptWithinRange) {
    FakeAudioPlayer player;
    std::vector<float> seen;
    // kInitial delivers the current volume on subscribing, hence the leading 1.0 in the expected
    // list; 3.0 is then published as 1.0.
    const auto subscription = player.volume().observe(plat::Observable<float>::kInitial,
                                                      [&](float v) { seen.push_back(v); });
    player.setVolume(0.5f);
    player.setVolume(3.0f);
    EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.5f, 1.0f}));
}

TEST(FakeAudioPlayer, AudioFilterChoiceTurnsOnOneEffectOrNone) {
    FakeAudioPlayer player;
    // The order matters: 0 follows 5 and 6 follows 1, so a tag without an effect has to clear the
    // one chosen before it.
    for (const auto& [tag, effect] : std::vector<std::pair<int, std::optional<int>>>{
             {2, 2}, {5, 5}, {0, std::nullopt}, {1, 1}, {6, std::nullopt}}) {
        plat::NotificationCenter::defaultCenter().post("ApplicationAudioFiltersSelected", {},
                                                       plat::Value{{"tag", tag}});
        EXPECT_EQ(player.audioEffect(), effect) << tag;
    }
}

TEST(PlayControllerHandler, StopReturnsAtOnceAndStopsTheSharedPlayerOnItsQueue) {
    const auto& info = PlayingInfo::shareInstance();
    {
        std::lock_guard lock(*info);
        info->songHash = "ABC";
    }
    const auto player = std::dynamic_pointer_cast<FakeAudioPlayer>(ZQAudioPlayer::shareInstance());
    ASSERT_TRUE(player);
    {
        // Held, so the stop cannot finish before the call returns.
        std::lock_guard lock(*info);
        PlayControllerHandler::stop();
        EXPECT_EQ(info->songHash, "ABC");
    }
    EXPECT_TRUE(test::waitUntil([&] {
        // Each poll takes the lock and lets it go again, which leaves the queue a chance to clear
        // the hash.
        std::lock_guard lock(*info);
        return info->songHash.empty();
    }));
    EXPECT_EQ(player->calls().back(), "stop");
}
