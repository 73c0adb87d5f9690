/*
 * Plays a video through the real local proxy from a stream that the test writes itself, so that
 * the test decides how much has arrived. One test writes little by little and follows the playhead
 * as it runs into the end of the data and recovers. The other writes everything at once and posts
 * download notifications, to see how they turn into the filed record. The stream must exist before
 * an address is registered over it, and the player must go before the proxy does.
 */
#include "MvRig.h"

#include "../engine/mvproxy/ProxyHarness.h"
#include "download/key/ZQDownLoadKey.h"
#include "platform/notify/NotificationCenter.h"

#include "support/GeneratedMedia.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The video reaches the player through the real local proxy, whose stream
// the test fills as a download would: the reads, the buffer running empty
// and the keep-up come from what has really arrived.

namespace {

using mvtest::MvRig;
using plat::Value;

class MvProxyPlaybackTest : public mvtest::ProxyTest {
protected:
    // The base class goes first because the stream's file lies in its directory. The stream is
    // told the full size at once while nothing is written yet, as with a download that has just
    // begun.
    void SetUp() override {
        ProxyTest::SetUp();
        bytes_ = mvtest::ReadFile(test::generatedMedia("mvfast.mp4"));
        stream_.emplace(dir_ / "video.cache", static_cast<std::int64_t>(bytes_.size()));
    }
    // The player goes first, so that it is not still reading when the proxy is taken down.
    void TearDown() override {
        rig_.reset();
        ProxyTest::TearDown();
    }

    /// Writes the next `length` bytes of the video.
    void feed(std::size_t length) {
        // The end is clamped to the video, so a length that is too large writes just the rest: of
        // 1000 bytes with 950 written, `feed(100)` writes 50. The written part is thus always one
        // unbroken run from the start.
        const std::size_t end = std::min(bytes_.size(), written_ + length);
        stream_->Write(static_cast<std::int64_t>(written_), mvtest::Slice(bytes_, written_, end - written_));
        written_ = end;
    }
    /// Feeds small steps until the loaded range reaches `ms`, leaving the end unwritten.
    void feedUntilLoaded(double ms) {
        // Stops at the target, at a failed item (status 2) or when the bytes run out. No range may
        // have been reported yet, hence the empty check before `back()`.
        while (rig_->controller->getItemStatus() != 2 && written_ < bytes_.size() &&
               (rig_->view->caches.empty() || rig_->view->caches.back() < ms)) {
            // A fiftieth of a three-second video is about 60 ms if the bytes are spread evenly, so
            // the target is passed by little. Each step gets up to 50 ms to show up as loaded
            // before the next is written.
            feed(bytes_.size() / 50);
            plat::RunLoop::main().runUntil(
                [&] { return !rig_->view->caches.empty() && rig_->view->caches.back() >= ms; },
                std::chrono::milliseconds(50));
        }
        // A fatal assertion leaves only this helper, so callers wrap the call in
        // `ASSERT_NO_FATAL_FAILURE` to stop the test as well.
        ASSERT_LT(written_, bytes_.size()) << "the whole video was needed to load " << ms << " ms";
    }
    // Different hashes give different addresses over the same stream, so the bytes fed once serve
    // every case.
    std::string url(const std::string& hash) { return Register(hash, "mp4", mvtest::CountingFactory{}.Over(*stream_)); }
    static void postUpdate(plat::Dictionary payload) {
        plat::NotificationCenter::defaultCenter().post(MvPlayerController::kDownloadUpdateNotification, {},
                                                       Value(std::move(payload)));
    }

    mvtest::Bytes bytes_;
    std::optional<mvtest::TestStream> stream_;
    std::size_t written_ = 0;
    // Built in place so that a test has a player at once, and optional so that it can be destroyed
    // early or replaced between cases.
    std::optional<MvRig> rig_{std::in_place};
};

TEST_F(MvProxyPlaybackTest, TheBufferRunsEmptyAndKeepsUpAsTheDownloadArrives) {
    MvRig& rig = *rig_;
    feed(bytes_.size() / 10);
    rig.load(url(mvtest::kHash));
    ASSERT_NO_FATAL_FAILURE(feedUntilLoaded(2300));
    ASSERT_TRUE(
        MvRig::runUntil([&] { return rig.heardStatus(MvPlayBackStatus::Playing) && !rig.view->bufferings.empty(); }));
    EXPECT_EQ(rig.view->bufferings, std::vector<bool>{true}) << "2 s ahead keep up";
    EXPECT_EQ(rig.controller->duration(), 3000);

    // Three times the playhead catches up with the reads; a seek back to the
    // start lets it play again.
    for (int empties = 1; empties <= 3; ++empties) {
        // Three seconds of clock are more than the roughly 2.3 s loaded, so the playhead is sure
        // to reach the end of the reads.
        rig.advance(3.0, 0.1);
        // The reports alternate, starting with the one keep-up from the load. The first stall
        // makes 2 and the seek back 3, the second stall 4 and its seek 5, the third stall 6; the
        // finished download below brings the seventh.
        ASSERT_TRUE(MvRig::runUntil([&] { return rig.view->bufferings.size() == 2u * empties; })) << empties;
        EXPECT_FALSE(rig.view->bufferings.back()) << empties;
        EXPECT_EQ(rig.controller->playBackStatus(), MvPlayBackStatus::Buffering);
        EXPECT_LT(rig.controller->getPosition(), rig.view->caches.back() + 1) << "never past the reads";
        EXPECT_GT(rig.controller->getPosition(), 2000);
        // The last stall is left standing, so that the arriving data and not a seek has to end it.
        if (empties == 3) break;
        rig.controller->seek(0);
        ASSERT_TRUE(MvRig::runUntil([&] { return rig.view->bufferings.size() == 2u * empties + 1; })) << empties;
        EXPECT_TRUE(rig.view->bufferings.back());
        ASSERT_TRUE(MvRig::runUntil([&] { return rig.controller->avPlayer()->rate() == 1.0; }));
        // Read again up to what has arrived, so that the next stall comes there.
        ASSERT_TRUE(MvRig::runUntil([&] { return rig.view->caches.back() >= 2300; }));
    }

    // The download completes: the item keeps up, plays on and ends.
    feed(bytes_.size());
    ASSERT_TRUE(MvRig::runUntil([&] { return rig.view->bufferings.size() == 7u; }));
    EXPECT_TRUE(rig.view->bufferings.back());
    // The playhead stands beyond 2000 of 3000 ms, so 1.5 s is enough to reach the end.
    rig.advance(1.5, 0.1);
    ASSERT_TRUE(MvRig::runUntil([&] { return rig.heardStatus(MvPlayBackStatus::Ended); }));
    const plat::Dictionary record = rig.onlyRecord();
    // The count is one less than the number of times the buffer ran empty.
    EXPECT_EQ(*record.find("Buf_cnt"), Value(2)) << "three empties";
    EXPECT_EQ(*record.find("state_2"), Value(3));
    EXPECT_EQ(*record.find("position"), Value(6)) << "no download update: failed at the end";
    EXPECT_EQ(record.find("fs")->toString(), "download timeout");
}

// The whole video is there from the start, so the cases differ only in what the notifications say
// and whether any time was played.
TEST_F(MvProxyPlaybackTest, DownloadUpdatesDecideTheRecordOfAProxyPlay) {
    feed(bytes_.size());
    struct Case {
        const char* what;
        // An empty value leaves the key out of the notification, which is not the same as sending
        // 0.
        std::optional<std::int64_t> error;
        std::optional<std::int64_t> state;
        bool played;
        std::int64_t recordState;
        const char* fs;  // failed records only
    };
    // Success takes error 0, state 5 or 2, and some play time; the last row lacks only the play
    // time. A failed record gives the name of the error code, so error 0 reads "DOWN_OK" even
    // there. Codes without a name and a missing error fall back to "download timeout".
    const std::vector<Case> cases{
        {"completed", 0, 5, true, 1, nullptr},
        {"downloading", 0, 2, true, 1, nullptr},
        {"failed state", 0, 4, true, 0, "DOWN_OK"},
        {"timed out", 3, 5, true, 0, "DOWN_TIMEOUT"},
        {"code without a name", 27, 4, true, 0, "download timeout"},
        {"code past the table", 38, 4, true, 0, "download timeout"},
        {"negative code", -1, 4, true, 0, "download timeout"},
        {"state without an error", std::nullopt, 5, true, 0, "download timeout"},
        {"no update", std::nullopt, std::nullopt, true, 0, "download timeout"},
        {"not played", 0, 5, false, 0, "DOWN_OK"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Destroys the previous case's player before making the next, so two never listen to the
        // notifications together.
        rig_.emplace();
        MvRig& rig = *rig_;
        // Thirty digits of the usual hash, a 0 and the row's own digit keep it at 32 hex digits,
        // which the player insists on. The string has ten digits, so an eleventh row would need
        // another way to number itself.
        const std::string hash = mvtest::kHash.substr(0, 30) + "0" + "0123456789"[i];
        rig.load(url(hash), MvQuality::kHigh, "mp4", hash);
        ASSERT_TRUE(MvRig::runUntil([&] { return rig.heardStatus(MvPlayBackStatus::Playing); })) << c.what;
        // Pausing before the clock moves leaves the play time at 0, although the video did start.
        if (!c.played) rig.controller->pause();

        // The odd 1023 bytes show that the size is rounded down: 3 MiB and 1023 bytes become 3072
        // in `ss`. In the same way the speed of 300 * 1024 + 1000 becomes 300 in `sep`.
        const auto task = std::make_shared<ZQDownLoadKey>(1, 3 * 1024 * 1024 + 1023, std::vector<std::string>{}, hash,
                                                          "mp4", "", 1, ZQDownLoadKey::kMusicVideoClass, nullptr);
        ZQDownloadingInfo info;
        info.speedAvg = 300 * 1024 + 1000;
        task->setDownloadingInfo(info);
        // This quarter second is what `datetime` must report as "250". With the half second after
        // the updates it makes 750 ms, which holds one full play-time step, hence a `delay` of
        // "500".
        rig.clock.advance(0.25);
        // The first update carries the task alone. Every case gets it, so even the row without an
        // error or state has a size, a speed and a delay to record.
        postUpdate({{"task", Value(std::static_pointer_cast<plat::Object>(task))}});
        plat::Dictionary change{{"task", Value(std::static_pointer_cast<plat::Object>(task))}};
        if (c.error) change.set("error", *c.error);
        if (c.state) change.set("state", *c.state);
        if (c.error || c.state) postUpdate(change);
        rig.advance(0.5, 0.5);
        rig.controller->sendApmIfNeed();

        const plat::Dictionary record = rig.onlyRecord();
        EXPECT_EQ(*record.find("state"), Value(c.recordState)) << c.what;
        // A successful record lacks the key altogether; reading that as an empty string lets one
        // comparison serve both kinds of row.
        EXPECT_EQ(record.find("fs") ? record.find("fs")->toString() : std::string(), c.fs ? c.fs : "") << c.what;
        EXPECT_EQ(record.find("te") ? record.find("te")->toString() : std::string(), c.fs ? c.fs : "") << c.what;
        EXPECT_EQ(*record.find("ss"), Value(3072)) << c.what;
        EXPECT_EQ(*record.find("sep"), Value(300)) << c.what;
        EXPECT_EQ(record.find("datetime")->toString(), "250") << c.what << ": the first update's delay";
        EXPECT_EQ(record.find("delay")->toString(), c.played ? "500" : "0") << c.what;
        EXPECT_EQ(record.find("sbr")->toString(), "高清HD") << c.what;
        EXPECT_EQ(*record.find("state_2"), Value(3)) << c.what;
    }
}

}  // namespace
