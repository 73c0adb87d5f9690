/*
 * Loads generated videos from file addresses into a player whose download side is a stub, then
 * checks the statuses its view hears, its getters and the mails it files. Loading is real work on
 * the main loop, so a test waits with `runUntil` for what it needs and drains the loop before
 * comparing whole lists. Playing time comes from the rig's clock, which moves when a test advances
 * it. Tests that play to the end or seek therefore wait for `readToEnd` first, so that the
 * playhead has loaded video ahead of it.
 */
#include "MvRig.h"

#include "platform/notify/NotificationCenter.h"
#include "platform/system/SystemLog.h"
#include "platform/value/Json.h"

#include "support/GeneratedMedia.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using mvtest::kHash;
using mvtest::MvRig;
using plat::Value;

std::string fileUrl(const std::string& name) { return "file://" + test::generatedMedia(name).string(); }

class MvPlayerControllerTest : public testing::Test {
protected:
    // The framework builds the fixture anew for each test, so no status, mail or clock time
    // carries over. Tests that need a fresh player per case declare a local `rig`, which hides
    // this one.
    MvRig rig;
};

/// The loaded range has reached the item's end.
bool readToEnd(const MvRig& rig) {
    // `caches` holds the loaded end in milliseconds, so with a duration of 3000 a report of 2999
    // is enough. The check above zero matters before the duration is known: with both at 0, the
    // last comparison alone would read 0 >= -1 and pass. The empty check has to stay first because
    // `back()` needs an element.
    return !rig.view->caches.empty() && rig.view->caches.back() > 0 &&
           rig.view->caches.back() >= rig.controller->duration() - 1;
}

TEST(MvPlayerControllerTableTest, GeneratedVideosGiveTheirStatusesAndReports) {
    struct Case {
        std::string what;
        std::string url;
        // The exact sequence the view must hear. Its length sets how long the case waits, and its
        // last entry picks the checks made afterwards.
        std::vector<MvPlayBackStatus> statuses;
        bool ready;
    };
    using enum MvPlayBackStatus;
    // The third row loads without error, yet the view stays at Loading; the fourth fails for want
    // of a file. Both have `ready` false, so the last status is what tells them apart below.
    const std::vector<Case> cases{
        {"audio and video", fileUrl("mv.mp4"), {Loading, Ready, Playing}, true},
        {"index first", fileUrl("mvfast.mp4"), {Loading, Ready, Playing}, true},
        {"video only", fileUrl("mvsilent.mp4"), {Loading}, false},
        {"missing file", "file:///nonexistent/mv.mp4", {Loading, Failed}, false},
    };
    for (const auto& c : cases) {
        MvRig rig;
        rig.load(c.url);
        // Waiting for at least the expected number lets an extra status through, so that the exact
        // comparison after the drain reports it.
        ASSERT_TRUE(MvRig::runUntil([&] { return rig.view->statuses.size() >= c.statuses.size(); })) << c.what;
        if (c.ready) {
            // The status list can be complete before the keep-up has been reported, so that report
            // gets a wait of its own.
            ASSERT_TRUE(MvRig::runUntil([&] { return !rig.view->bufferings.empty(); })) << c.what;
            EXPECT_EQ(rig.view->bufferings, std::vector<bool>{true}) << c.what << ": the first keep-up after a load";
            EXPECT_TRUE(rig.controller->isPlaying()) << c.what;
            EXPECT_NEAR(rig.controller->duration(), 3000, 100) << c.what;
            EXPECT_TRUE(MvRig::runUntil([&] { return readToEnd(rig); })) << c.what;
            EXPECT_TRUE(std::ranges::count(rig.view->durations, rig.controller->duration()) > 0) << c.what;
        } else if (c.statuses.back() == MvPlayBackStatus::Loading) {
            // Once everything is read, nothing more may come.
            ASSERT_TRUE(MvRig::runUntil([&] { return readToEnd(rig); })) << c.what;
            // Moves the clock as well, so that a status which depends on time would also have
            // shown up before the comparison.
            rig.advance(0.5);
        }
        MvRig::drain();
        EXPECT_EQ(rig.view->statuses, c.statuses) << c.what;
        // 1 is an item that loaded and 2 one that failed. The video-only item gives 1 although its
        // view never hears Ready, so the item's status and the view's must be checked separately.
        EXPECT_EQ(rig.controller->getItemStatus(),
                  c.ready ? 1 : (c.statuses.back() == MvPlayBackStatus::Failed ? 2 : 1))
            << c.what;
        EXPECT_EQ(rig.downloads->requests(), std::vector<std::string>{kHash + " name"}) << c.what;
    }
}

// The refused strings are empty, too short, one digit too long, one too short, and shaped like a
// path. The ones with a `g` and with a space have exactly 32 characters, so a check of the length
// alone would let them pass.
TEST_F(MvPlayerControllerTest, OnlyThirtyTwoHexDigitsReachTheDownloadSide) {
    for (const std::string& hash :
         std::vector<std::string>{"", "0123", kHash + "0", kHash.substr(1), "0123456789abcdef0123456789abcdeg",
                                  "../../../../etc/passwd/0123456789ab", "0123456789abcdef 123456789abcdef"}) {
        MvRig rig;
        // The stub has a playable address ready, so a failure here can come only from the hash.
        rig.downloads->answer(fileUrl("mv.mp4"));
        bool completed = false;
        rig.controller->playWithHash(hash, "mp4", "", "name", 0, false, MvQuality::kBase, [&] { completed = true; });
        ASSERT_TRUE(MvRig::runUntil([&] { return !rig.view->statuses.empty(); })) << hash;
        MvRig::drain();
        // The list holds a single Failed with no Loading before it: the player gives up before any
        // load begins.
        EXPECT_EQ(rig.view->statuses, std::vector<MvPlayBackStatus>{MvPlayBackStatus::Failed}) << hash;
        EXPECT_TRUE(rig.downloads->requests().empty()) << hash;
        EXPECT_FALSE(completed) << hash;
        EXPECT_TRUE(rig.mails.empty()) << hash;
    }
}

TEST_F(MvPlayerControllerTest, WithoutAnAddressTheViewHearsOfTheFailureAndNoRecordIsFiled) {
    rig.downloads->answer(std::nullopt);
    bool completed = false;
    rig.controller->playWithHash(kHash, "mp4", "", "name", 0, true, MvQuality::kBlue, [&] { completed = true; });
    ASSERT_TRUE(MvRig::runUntil([&] { return !rig.view->statuses.empty(); }));
    EXPECT_EQ(rig.view->statuses, std::vector<MvPlayBackStatus>{MvPlayBackStatus::Failed});
    // The request text ends in " speed-up" because the flag before the quality is true; the table
    // test's requests end after the name.
    EXPECT_EQ(rig.downloads->requests(), std::vector<std::string>{kHash + " name speed-up"});
    EXPECT_FALSE(completed);
    // Asking outright must file nothing either, since this play never had an address to report on.
    rig.controller->sendApmIfNeed();
    EXPECT_TRUE(rig.mails.empty());
    // The stage moves on when the download side answers, even if the answer holds no address.
    EXPECT_EQ(rig.controller->step(), MvPlayStage::AddressArrived);
}

TEST_F(MvPlayerControllerTest, PlayAndPauseChangeTheStatusOnlyWhenTheyChangeSomething) {
    rig.load(fileUrl("mv.mp4"));
    ASSERT_TRUE(MvRig::runUntil([&] { return rig.heardStatus(MvPlayBackStatus::Playing); }));
    MvRig::drain();
    // Drops the statuses of the load, so that the comparisons below see only what `play` and
    // `pause` cause.
    rig.view->statuses.clear();
    rig.controller->play();
    MvRig::drain();
    EXPECT_TRUE(rig.view->statuses.empty()) << "play while playing";
    rig.controller->pause();
    // The second call finds the player already paused and must add no second Paused to the list.
    rig.controller->pause();
    MvRig::drain();
    EXPECT_EQ(rig.view->statuses, std::vector<MvPlayBackStatus>{MvPlayBackStatus::Paused});
    EXPECT_EQ(rig.controller->playBackStatus(), MvPlayBackStatus::Paused);
    EXPECT_EQ(rig.controller->avPlayer()->rate(), 0);

    rig.shell->calls.clear();
    // The song's status is set through a static function, not through this rig. It has to say
    // playing before `play` is called, because that is when the player decides whether to pause
    // the song.
    MvRig::setSongStatus(PlayingInfo::kStatusPlaying);
    rig.controller->play();
    MvRig::drain();
    EXPECT_EQ(rig.shell->calls, std::vector<std::string>{"pause"}) << "the song pauses for the video";
    // The list was not cleared after the pause, so the earlier Paused still stands in front.
    EXPECT_EQ(rig.view->statuses, (std::vector<MvPlayBackStatus>{MvPlayBackStatus::Paused, MvPlayBackStatus::Playing}));
    EXPECT_EQ(rig.controller->step(), MvPlayStage::Playing);
}

TEST_F(MvPlayerControllerTest, PlayTimeCountsHalfSecondsWhilePlayingAndResetsWithANewAddress) {
    rig.load(fileUrl("mv.mp4"));
    ASSERT_TRUE(MvRig::runUntil([&] { return rig.heardStatus(MvPlayBackStatus::Playing); }));
    EXPECT_EQ(rig.controller->playInterval(), 0);
    // Three steps of 0.5 s count 500 ms each, which gives 1500.
    rig.advance(1.5, 0.5);
    EXPECT_EQ(rig.controller->playInterval(), 1500);
    rig.controller->pause();
    rig.advance(1.0, 0.5);
    EXPECT_EQ(rig.controller->playInterval(), 1500) << "a pause keeps the total";
    rig.controller->play();
    rig.advance(0.5, 0.5);
    EXPECT_EQ(rig.controller->playInterval(), 2000);

    // Loading again closes the previous play. Its record has to take the total before the reset:
    // 1500 ms before the pause and 500 after it give the "2000" expected below.
    rig.load(fileUrl("mvfast.mp4"));
    EXPECT_EQ(rig.controller->playInterval(), 0) << "a new address resets the count";
    ASSERT_EQ(rig.mails.size(), 1u) << "the previous play filed its record";
    EXPECT_EQ(rig.mails.front()->json().find("delay")->toString(), "2000");
}

TEST_F(MvPlayerControllerTest, SeeksKeepTheStatusAndResumeOnlyAVideoThatWasPlaying) {
    rig.load(fileUrl("mv.mp4"));
    ASSERT_TRUE(MvRig::runUntil([&] { return rig.heardStatus(MvPlayBackStatus::Playing) && readToEnd(rig); }));
    const auto& player = *rig.controller->avPlayer();

    rig.controller->seek(2000);
    EXPECT_EQ(player.rate(), 0) << "a seek pauses first";
    // The rate returning to 1 marks the end of the seek. The test has not advanced the clock, so
    // the playhead still stands exactly on the target.
    ASSERT_TRUE(MvRig::runUntil([&] { return player.rate() == 1.0; }));
    EXPECT_DOUBLE_EQ(player.currentTime(), 2.0);
    EXPECT_TRUE(rig.controller->isPlaying());
    EXPECT_EQ(rig.controller->playBackStatus(), MvPlayBackStatus::Playing);

    // Reading again from the target may run the buffer empty for a moment,
    // which reports buffering; the paused half starts once that has settled.
    // Until reads from the target arrive, the item keeps its state from
    // before the seek, so the wait is for those reads first.
    const auto& item = *player.currentItem();
    // The item's ranges are in seconds, while `seek` and the view's reports use milliseconds; 2.0
    // is the 2000 sought above.
    const auto readPastTheTarget = [&] {
        const auto ranges = item.loadedTimeRanges();
        return !ranges.empty() && ranges.front().start + ranges.front().duration > 2.0;
    };
    ASSERT_TRUE(MvRig::runUntil(
        [&] { return readPastTheTarget() && item.isPlaybackLikelyToKeepUp() && !item.isPlaybackBufferEmpty(); }));
    MvRig::drain();
    // The pause has to come before the seek: the seek stops the player in either case, and what
    // was going on before it decides whether playing resumes.
    rig.controller->pause();
    rig.controller->seek(500);
    // The result is not asserted here, because the comparison of the time below reports a seek
    // that never arrived.
    MvRig::runUntil([&] { return player.currentTime() == 0.5; });
    MvRig::drain();
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.5);
    EXPECT_EQ(player.rate(), 0) << "a paused video stays paused";
    EXPECT_FALSE(rig.controller->isPlaying());
    EXPECT_EQ(rig.controller->playBackStatus(), MvPlayBackStatus::Paused);
}

TEST_F(MvPlayerControllerTest, PositionTicksReportTheMillisecondsAndStopDuringASeek) {
    rig.load(fileUrl("mv.mp4"));
    ASSERT_TRUE(MvRig::runUntil([&] { return rig.heardStatus(MvPlayBackStatus::Playing) && readToEnd(rig); }));
    // Small steps keep the last position report close to the clock, which is what allows a
    // tolerance of 1 ms.
    rig.advance(1.0, 1.0 / 24);
    EXPECT_NEAR(rig.controller->getPosition(), 1000, 1);
    EXPECT_NEAR(rig.view->positions.back(), 1000, 1);
    EXPECT_NEAR(rig.view->durations.back(), rig.controller->duration(), 0.001);

    // The seek's own step runs after the ticks that are due with it.
    const std::size_t before = rig.view->positions.size();
    rig.controller->seek(2500);
    // Moves the time in one go, and the single pass of the loop then runs what is due while the
    // seek is still open.
    rig.clock.advance(0.5);
    plat::RunLoop::main().runOnce();
    EXPECT_NEAR(rig.controller->getPosition(), 1000, 1) << "no tick lands while the seek runs";
    EXPECT_EQ(rig.view->positions.size(), before);
    ASSERT_TRUE(MvRig::runUntil([&] { return rig.controller->avPlayer()->rate() == 1.0; }));
    rig.advance(0.1, 1.0 / 24);
    // The target of 2500 plus 100 ms of playing gives about 2600, inside the tolerance of 150.
    EXPECT_NEAR(rig.controller->getPosition(), 2500, 150);
}

TEST_F(MvPlayerControllerTest, AnEndedFileVideoFilesOneSuccessfulRecord) {
    std::vector<std::string> logged;
    const auto sink = plat::addSystemLogSink([&](const std::string& line) {
        // The prefix is nine characters long, so what remains is the JSON text alone.
        if (line.starts_with("sendJSON:")) logged.push_back(line.substr(9));
    });
    // The format is left empty on purpose; the record below must then say "mp4".
    rig.load(fileUrl("mv.mp4"), MvQuality::kSuper, "");
    ASSERT_TRUE(MvRig::runUntil([&] { return rig.heardStatus(MvPlayBackStatus::Playing) && readToEnd(rig); }));
    // Four seconds carry a video of about three past its end.
    rig.advance(4.0, 0.5);
    ASSERT_TRUE(MvRig::runUntil([&] { return rig.heardStatus(MvPlayBackStatus::Ended); }));
    EXPECT_FALSE(rig.controller->isPlaying());
    EXPECT_EQ(rig.controller->playBackStatus(), MvPlayBackStatus::Ended);
    EXPECT_EQ(rig.controller->step(), MvPlayStage::Ended);

    const plat::Dictionary record = rig.onlyRecord();
    EXPECT_EQ(rig.mails.front()->mailType(), 11);
    EXPECT_EQ(rig.mails.front()->statisticsID(), 0);
    EXPECT_TRUE(rig.mails.front()->isApmMail());
    // The whole dictionary is compared, so an added key fails the test too. A successful record
    // has no `fs`, `te` or `position`, which failed ones carry.
    const Value expected = plat::Dictionary{
        {"typeid", "5506"}, {"delay", "3000"}, {"loadtime", "3000"}, {"format", "mp4"}, {"hash", kHash},
        {"sbr", "超清SHD"}, {"state_2", 2},    {"datetime", "0"},    {"Buf_cnt", 0},    {"ss", 0},
        {"sep", 0},         {"state", 1},      {"type", 5506},
    };
    // The file lasts about 3 s; the play-time step due with the end may
    // come before or after it.
    EXPECT_NEAR(std::stod(record.find("loadtime")->toString()), 3000, 100);
    const std::string delay = record.find("delay")->toString();
    EXPECT_TRUE(delay == "2500" || delay == "3000") << delay;
    // The two measured times were checked above and are replaced by fixed values, so that all
    // other fields can be compared exactly.
    plat::Dictionary adjusted = record;
    adjusted.set("loadtime", "3000");
    adjusted.set("delay", "3000");
    EXPECT_EQ(Value(adjusted), expected);
    ASSERT_EQ(logged.size(), 1u);
    // The logged text must match the record as it was filed, with its measured times.
    EXPECT_EQ(plat::json::parse(logged.front()), std::optional<Value>(Value(record)));

    // Three ways that could file a record follow the end: asking for it, stopping, and loading
    // again.
    rig.controller->sendApmIfNeed();
    rig.controller->stop();
    rig.load(fileUrl("mv.mp4"));
    EXPECT_EQ(rig.mails.size(), 1u) << "an ended play files nothing more";
    EXPECT_EQ(rig.downloads->stops(), 2) << "stop and the next play stop the playing task";
}

TEST_F(MvPlayerControllerTest, RecordsNameTheQualityAndFailWithoutPlayTime) {
    using enum MvQuality;
    struct Case {
        MvQuality quality;
        const char* sbr;
    };
    for (const Case c : {Case{kBase, "标清SD"}, Case{kHigh, "高清HD"}, Case{kSuper, "超清SHD"}, Case{kBlue, "蓝光"}}) {
        MvRig rig;
        // This video never gets as far as Playing, so its record has no play time. The "mkv"
        // passed here must reach the record unchanged.
        rig.load(fileUrl("mvsilent.mp4"), c.quality, "mkv");
        rig.controller->sendApmIfNeed();
        // The second request must add nothing, since a play files one record at most.
        rig.controller->sendApmIfNeed();
        const plat::Dictionary record = rig.onlyRecord();
        EXPECT_EQ(record.find("sbr")->toString(), c.sbr);
        EXPECT_EQ(record.find("format")->toString(), "mkv");
        EXPECT_EQ(*record.find("state"), Value(0)) << "no play time counted";
        EXPECT_EQ(*record.find("position"), Value(4));
        EXPECT_EQ(record.find("fs")->toString(), "download timeout");
        EXPECT_EQ(record.find("te")->toString(), "download timeout");
        EXPECT_EQ(record.find("delay")->toString(), "0");
    }
}

}  // namespace
