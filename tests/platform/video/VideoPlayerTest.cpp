/*
 * Opens generated clips as player items and checks what they report while loading, then drives a
 * player over a silent clip with a clock the test moves by hand. Results arrive through the main
 * run loop, so the tests wait by turning it until a condition holds or a time limit passes. The
 * item tests need no player, whereas the clock tests first load their item fully and then build a
 * player on it. The last test reads a clip through a local HTTP server.
 */
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/video/VideoPlayer.h"

#include "support/GeneratedMedia.h"
#include "support/Lighttpd.h"
#include "support/ManualClockScope.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using plat::VideoItemKey;
using plat::VideoPlayerItem;
using plat::VideoTrackKind;
using Status = VideoPlayerItem::Status;

std::string fileUrl(const std::filesystem::path& path) { return "file://" + path.string(); }

std::shared_ptr<VideoPlayerItem> makeItem(const std::string& url) {
    return VideoPlayerItem::create(std::make_shared<plat::VideoAsset>(url));
}

bool runUntil(const std::function<bool()>& condition) {
    return plat::RunLoop::main().runUntil(condition, test::scaled(std::chrono::seconds(20)));
}

// A failed item counts as finished, so that a wait ends at once instead of running to its time
// limit; callers must check the status afterwards. The order of the tests matters: the range list
// and the duration are checked for being empty before either is read. Only the length of the first
// range is compared, not where it starts.
bool readToEnd(const VideoPlayerItem& item) {
    return item.status() == Status::Failed || (!item.loadedTimeRanges().empty() && item.duration() &&
                                               item.loadedTimeRanges().front().duration >= *item.duration());
}

TEST(VideoPlayerItemTest, GeneratedVideosOpenWithTheirTracksDurationAndLoadedRange) {
    struct Case {
        const char* name;
        std::size_t audio;
        std::size_t video;
    };
    for (const Case c : {Case{"mv.mp4", 1, 1}, Case{"mvfast.mp4", 1, 1}, Case{"mvsilent.mp4", 0, 1}}) {
        const auto item = makeItem(fileUrl(test::generatedMedia(c.name)));
        // Declared before the subscriptions, and so destroyed after them: the callbacks write to
        // this list by reference.
        std::vector<VideoItemKey> heard;
        std::vector<plat::Subscription> observations;
        for (const auto key : {VideoItemKey::Status, VideoItemKey::Duration, VideoItemKey::LoadedTimeRanges,
                               VideoItemKey::PlaybackLikelyToKeepUp})
            observations.push_back(item->observe(key, false, [&heard, key] { heard.push_back(key); }));
        // Also true for a failed item, hence the status check that follows before the duration and
        // the first range are used.
        ASSERT_TRUE(runUntil([&] { return readToEnd(*item); })) << c.name;
        ASSERT_EQ(item->status(), Status::ReadyToPlay) << c.name;
        EXPECT_EQ(item->asset()->tracksWithKind(VideoTrackKind::Audio).size(), c.audio) << c.name;
        EXPECT_EQ(item->asset()->tracksWithKind(VideoTrackKind::Video).size(), c.video) << c.name;
        ASSERT_TRUE(item->duration()) << c.name;
        EXPECT_NEAR(*item->duration(), 3.0, 0.1) << c.name;
        EXPECT_EQ(item->loadedTimeRanges().front().start, 0) << c.name;
        EXPECT_TRUE(runUntil([&] { return item->isPlaybackLikelyToKeepUp(); })) << c.name;
        EXPECT_FALSE(item->isPlaybackBufferEmpty()) << c.name;
        // The result is ignored on purpose. The property can already be true before its observer
        // has been called, so this only gives the call time to arrive; a missing one is reported
        // by the loop below.
        runUntil([&] { return std::ranges::count(heard, VideoItemKey::PlaybackLikelyToKeepUp) > 0; });
        for (const auto key : {VideoItemKey::Status, VideoItemKey::Duration, VideoItemKey::LoadedTimeRanges,
                               VideoItemKey::PlaybackLikelyToKeepUp})
            EXPECT_EQ(std::ranges::count(heard, key) > 0, true) << c.name << " key " << static_cast<int>(key);
        // The other keys may be reported repeatedly, but the status leaves Unknown just once, for
        // ReadyToPlay.
        EXPECT_EQ(std::ranges::count(heard, VideoItemKey::Status), 1) << c.name;
    }
}

TEST(VideoPlayerItemTest, AddressesThatCannotBeReadFail) {
    const test::TempDir dir;
    std::filesystem::create_directories(dir.path());
    // The temporary stream closes at the end of the statement, so the bytes are on disk before an
    // item opens the file.
    std::ofstream(dir.path() / "junk.mp4") << "this is no container at all";
    for (const std::string& url :
         std::vector<std::string>{fileUrl(dir.path() / "missing.mp4"), fileUrl(dir.path() / "junk.mp4"),
                                  std::string("ftp://127.0.0.1/a.mp4"), std::string("http://127.0.0.1:1/a.mp4"),
                                  "concat:" + (dir.path() / "junk.mp4").string()}) {
        const auto item = makeItem(url);
        bool heard = false;
        const auto observation = item->observe(VideoItemKey::Status, false, [&] { heard = true; });
        // Waits for the observer and not for the status itself, which proves that the failure is
        // announced as well as recorded.
        ASSERT_TRUE(runUntil([&] { return heard; })) << url;
        EXPECT_EQ(item->status(), Status::Failed) << url;
        EXPECT_FALSE(item->duration()) << url;
    }
}

TEST(VideoPlayerItemTest, InitialObservationsReportAtOnceAndEndedOnesNever) {
    const auto item = makeItem(fileUrl(test::generatedMedia("mv.mp4")));
    int initial = 0;
    int cancelled = 0;
    const auto kept = item->observe(VideoItemKey::Duration, true, [&] { ++initial; });
    {
        // The subscription ends with this block, before the main loop has been run, so the later
        // status change must not reach it.
        const auto gone = item->observe(VideoItemKey::Status, false, [&] { ++cancelled; });
    }
    // Two calls are expected: one during registration, because the initial flag is set, and one
    // when the duration becomes known. Without the first, the count would stop at 1 and the wait
    // would fail.
    ASSERT_TRUE(runUntil([&] { return readToEnd(*item) && initial == 2; }));
    EXPECT_EQ(cancelled, 0);
}

class VideoPlayerClockTest : public testing::Test {
protected:
    void SetUp() override {
        // Without sound, the playhead follows the manual clock.
        item_ = makeItem(fileUrl(test::generatedMedia("mvsilent.mp4")));
        // Everything is read before the player exists, so the large clock jumps in these tests do
        // not depend on how fast the file loads.
        ASSERT_TRUE(runUntil([&] { return readToEnd(*item_) && item_->isPlaybackLikelyToKeepUp(); }));
        player_ = std::make_shared<plat::VideoPlayer>(item_);
    }

    // Declared first, so the manual clock is in place before the item and player are made and
    // outlives both.
    test::ManualClockScope clock_;
    std::shared_ptr<VideoPlayerItem> item_;
    std::shared_ptr<plat::VideoPlayer> player_;
};

TEST_F(VideoPlayerClockTest, ThePlayheadMovesWithTheClockAtTheRateAndStopsAtTheEnd) {
    int ends = 0;
    const auto endObservation = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kVideoPlayerItemDidPlayToEndTimeNotification, plat::Value(std::static_pointer_cast<plat::Object>(item_)),
        nullptr, [&](const plat::Notification&) { ++ends; });
    EXPECT_EQ(player_->rate(), 0);
    clock_.advance(1.0);
    EXPECT_EQ(player_->currentTime(), 0) << "paused";
    player_->play();
    EXPECT_EQ(player_->rate(), 1.0);
    clock_.advance(1.0);
    EXPECT_DOUBLE_EQ(player_->currentTime(), 1.0);
    player_->pause();
    clock_.advance(5.0);
    EXPECT_DOUBLE_EQ(player_->currentTime(), 1.0);
    player_->play();
    // From 1.0 this would reach 11.0, far past a clip of about 3 seconds, so the playhead must
    // stop at the duration.
    clock_.advance(10.0);
    ASSERT_TRUE(runUntil([&] { return ends == 1; }));
    EXPECT_DOUBLE_EQ(player_->currentTime(), *item_->duration());
    EXPECT_EQ(player_->rate(), 0) << "an ended item stops the player";
    // A further second and one more turn of the loop would bring out a second end notification, if
    // there were one.
    clock_.advance(1.0);
    plat::RunLoop::main().runOnce();
    EXPECT_EQ(ends, 1);
}

TEST_F(VideoPlayerClockTest, SeeksCompleteOnTheMainQueueWithinTheItem) {
    std::vector<double> completed;
    // The loop is not turned between the seeks, so all four completions run after the last one and
    // read its position, 1.25. The targets -4.0 and 99.0 lie outside the item, yet their seeks
    // must also complete with true.
    for (const double target : {2.5, -4.0, 99.0, 1.25}) {
        player_->seekToTime(target, [&](bool finished) {
            EXPECT_TRUE(finished);
            completed.push_back(player_->currentTime());
        });
    }
    EXPECT_TRUE(completed.empty()) << "completions are asynchronous";
    ASSERT_TRUE(runUntil([&] { return completed.size() == 4; }));
    EXPECT_EQ(completed, (std::vector<double>{1.25, 1.25, 1.25, 1.25}));
    EXPECT_DOUBLE_EQ(player_->currentTime(), 1.25);
}

TEST_F(VideoPlayerClockTest, PeriodicObserversTickOnTheMainLoopUntilCancelled) {
    std::vector<double> ticks;
    auto observer = player_->addPeriodicTimeObserver(0.25, [&](double seconds) { ticks.push_back(seconds); });
    player_->play();
    // Each step moves the clock by exactly one interval and turns the loop once, giving ticks at
    // 0.25, 0.5, 0.75 and 1.0. These steps are exact in binary, so no rounding can push a tick
    // into the next turn.
    for (int i = 0; i < 4; ++i) {
        clock_.advance(0.25);
        plat::RunLoop::main().runOnce();
    }
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_DOUBLE_EQ(ticks.back(), 1.0);
    // Assigning an empty subscription drops the old one and so cancels the observer; the next
    // interval must leave the count at 4.
    observer = {};
    clock_.advance(0.25);
    plat::RunLoop::main().runOnce();
    EXPECT_EQ(ticks.size(), 4u);
}

TEST(VideoPlayerHttpTest, HttpAddressesAreReadWithRangeRequests) {
    const test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "www");
    std::filesystem::copy_file(test::generatedMedia("mv.mp4"), dir.path() / "www" / "mv.mp4");
    // Destroyed after the item and before the folder it serves from, since it is declared between
    // them.
    const test::LighttpdServer server(dir.path() / "www", dir.path());
    ASSERT_TRUE(server.started());
    const auto item = makeItem(server.url("mv.mp4"));
    ASSERT_TRUE(runUntil([&] { return readToEnd(*item); }));
    ASSERT_EQ(item->status(), Status::ReadyToPlay);
    EXPECT_NEAR(*item->duration(), 3.0, 0.1);
    // The index of this file is at its end: the reader asks for it by range.
    EXPECT_TRUE(test::waitUntil([&] { return server.accessLog().find("bytes=") != std::string::npos; }))
        << server.accessLog();
}

}  // namespace
