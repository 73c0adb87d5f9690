// The remote source's failures on a manual clock: upstream answers that go
// wrong, the back-off they cause, the failed source that sends the player
// upstream, the network going offline, the side file's pace, and the
// system's video player reading the test video to its end.
#include "RemoteHarness.h"

#include "engine/mvproxy/MVSource.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/video/VideoPlayer.h"

#include "support/GeneratedMedia.h"
#include "support/Lighttpd.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClockScope.h"
#include "support/ScopedEnv.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using mvtest::LineCount;
using mvtest::RawClient;

std::string RangeGet(const std::string& path, std::int64_t first, std::int64_t last) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + std::to_string(first) + "-" +
           std::to_string(last) + "\r\n\r\n";
}

// Whether a connection to 127.0.0.1:`port` is still open at the end that
// made it (connecting, established, or ended by the server alone), as the
// system's TCP tables show.
bool ConnectionOpenTo(int port) {
    constexpr const char* kConnecting = "02";
    constexpr const char* kEstablished = "01";
    constexpr const char* kEndedByThePeer = "08";
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream rows(table);
        std::string row;
        std::getline(rows, row);  // the headings
        while (std::getline(rows, row)) {
            std::istringstream fields(row);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const std::size_t colon = remote.find(':');
            if (colon == std::string::npos) continue;
            const std::string address = remote.substr(0, colon);
            // 127.0.0.1 in the kernel's byte order, alone or mapped into IPv6.
            if (address != "0100007F" && address != "0000000000000000FFFF00000100007F") continue;
            if (std::stoi(remote.substr(colon + 1), nullptr, 16) != port) continue;
            if (state == kConnecting || state == kEstablished || state == kEndedByThePeer) return true;
        }
    }
    return false;
}

// The clock is manual from before the network starts, so the back-off and
// the side-file timer move only when the test moves them.
class MVProxyRemoteClockTest : public mvtest::RemoteProxyTest {
protected:
    void SetUp() override {
        clock_.emplace();
        RemoteProxyTest::SetUp();
        passes_.emplace(*network_);
        bytes_ = Serve("v.mp4", 10000);
    }
    void TearDown() override {
        passes_.reset();
        RemoteProxyTest::TearDown();
        clock_.reset();
    }

    std::size_t Requests() const { return LineCount(server_.headerLog()); }
    /// Waits for the n-th upstream request and for its answer to be taken.
    void AwaitRequest(std::size_t n) {
        ASSERT_TRUE(test::waitUntil([&] { return Requests() >= n; })) << "no request " << n;
        EXPECT_EQ(Requests(), n);
        AwaitAnswerTaken();
        passes_->WaitFullPass();
    }
    /// The server notes a request before it answers, and ends the connection
    /// after its answer. The network's worker shuts its end of an answered
    /// connection and hands the source the answer, or its failure, in one
    /// pass or the next; a status request it accepts after the shutdown is
    /// read in a later pass still.
    void AwaitAnswerTaken() {
        const auto closed = [&] { return !ConnectionOpenTo(server_.port()); };
        ASSERT_TRUE(test::waitUntil(closed, test::scaled(std::chrono::seconds(10))))
            << "the answer to request " << Requests() << " was not taken";
        Status();
    }
    /// Serves the test video by `script` from a cache folder of its own.
    std::string Page(const std::string& script) {
        url_ = server_.url("v.mp4") + "?script=" + script;
        proxy_->SetTestPage(url_, cache_ / script);
        return TestPage();
    }

    // Played without sound, the video follows the manual clock.
    test::ScopedEnv noSound_{"PLIMO_AUDIO_SINK", "wav:/nonexistent-folder/mv-sound.wav"};
    std::optional<test::ManualClockScope> clock_;
    std::optional<mvtest::PumpCounter> passes_;
    test::LoopbackHttpServer server_{root_};
    mvtest::Bytes bytes_;
    std::string url_;
};

TEST_F(MVProxyRemoteClockTest, EachFailureBacksOffLongerAndTheTenthSendsThePlayerUpstream) {
    const std::string path = PathOf(Page("404"));
    // A player connection each round: the clock moves the listener's idle
    // time-out too.
    for (int n = 1; n < MVSource::kFailureLimit; ++n) {
        SCOPED_TRACE(n);
        RawClient player(Port());
        player.Send(RangeGet(path, 0, 99));
        AwaitRequest(static_cast<std::size_t>(n));
        clock_->advance(n * 5.0 - 0.01);
        passes_->WaitFullPass();
        passes_->WaitFullPass();
        EXPECT_EQ(Requests(), static_cast<std::size_t>(n)) << "fetched again within the back-off";
        ASSERT_TRUE(player.ReadAvailable());
        EXPECT_EQ(player.Head(), "") << "answered before the source failed";
        clock_->advance(0.02);
    }
    RawClient player(Port());
    player.Send(RangeGet(path, 0, 99));
    AwaitRequest(10);
    ASSERT_TRUE(player.ReadBody(0));
    EXPECT_TRUE(player.Head().starts_with("HTTP/1.1 302 ")) << player.Head();
    EXPECT_NE(player.Head().find("Location: " + url_ + "\r\n"), std::string::npos) << player.Head();
    const mvtest::CurlReply next = mvtest::Curl(Base() + path);
    EXPECT_EQ(next.status, 302);
    EXPECT_EQ(next.Field("location"), url_);
    EXPECT_NE(Status().find("status:  5"), std::string::npos) << Status();
}

TEST_F(MVProxyRemoteClockTest, ABadUpstreamAnswerIsOneFailureAndTheNextFetchServes) {
    struct Case {
        const char* script;
        std::size_t failedRequests;  // upstream requests of the failed fetch
    };
    for (const Case c : {Case{"full,ok", 1}, Case{"cut,ok", 1}, Case{"nolength,ok", 1}, Case{"negative,ok", 1},
                         Case{"404,ok", 1}, Case{"longer,ok", 0}}) {
        SCOPED_TRACE(c.script);
        const std::size_t before = Requests();
        const std::string address = Page(c.script);
        RawClient player(Port());
        player.Send(RangeGet(PathOf(address), 100, 199));
        if (c.failedRequests > 0) {
            AwaitRequest(before + c.failedRequests);
            ASSERT_TRUE(player.ReadAvailable());
            EXPECT_LT(player.Body().size(), 100u);
            EXPECT_EQ(player.Head().find("302"), std::string::npos) << "failed at once";
            clock_->advance(5.01);
        }
        ASSERT_TRUE(player.ReadBody(100)) << player.Head();
        EXPECT_TRUE(player.Head().starts_with("HTTP/1.1 206 ")) << player.Head();
        EXPECT_TRUE(player.Body() == mvtest::Slice(bytes_, 100, 100));
        EXPECT_EQ(Requests(), before + c.failedRequests + 1);
    }
}

TEST_F(MVProxyRemoteClockTest, ARedirectLoopIsOneFailure) {
    const std::string address = Page("loop");
    RawClient player(Port());
    player.Send(RangeGet(PathOf(address), 100, 199));
    // The network follows ten redirects and then gives up.
    AwaitRequest(11);
    passes_->WaitFullPass();
    EXPECT_EQ(Requests(), 11u);
    ASSERT_TRUE(player.ReadAvailable());
    EXPECT_EQ(player.Head(), "") << "one loop failed the source";
    EXPECT_NE(Status().find("status:  1"), std::string::npos) << Status();
}

TEST_F(MVProxyRemoteClockTest, ASizeThatChangesUpstreamFailsTheSourceAtOnce) {
    const std::string address = Page("ok,total");
    const mvtest::CurlReply first = mvtest::Curl(address, {"-r", "0-99"});
    EXPECT_EQ(first.status, 206);
    EXPECT_TRUE(first.body == mvtest::Slice(bytes_, 0, 100));
    // The size was known, so the head went out before the upstream answer:
    // the body is cut.
    const mvtest::CurlReply changed = mvtest::Curl(address, {"-r", "5000-5099"});
    EXPECT_EQ(changed.status, 206);
    EXPECT_NE(changed.exit, 0);
    EXPECT_TRUE(changed.body.empty());
    const mvtest::CurlReply next = mvtest::Curl(address, {"-r", "0-99"});
    EXPECT_EQ(next.status, 302);
    EXPECT_EQ(next.Field("location"), url_);
    EXPECT_NE(Status().find("status:  4"), std::string::npos) << Status();
    EXPECT_EQ(Requests(), 2u);
}

TEST_F(MVProxyRemoteClockTest, OfflineNothingIsFetchedAndAFailureThenIsForgotten) {
    network_->SetOnline(0);
    const std::string path = PathOf(Page("404,404,404,404,404,404,404,404,404,held404,ok"));
    auto player = std::make_unique<RawClient>(Port());
    player->Send(RangeGet(path, 100, 199));
    passes_->WaitFullPass();
    passes_->WaitFullPass();
    EXPECT_EQ(Requests(), 0u);
    network_->SetOnline(1);
    for (int n = 1; n < MVSource::kFailureLimit; ++n) {
        AwaitRequest(static_cast<std::size_t>(n));
        clock_->advance(n * 5.0);
        player = std::make_unique<RawClient>(Port());
        player->Send(RangeGet(path, 100, 199));
    }
    // The tenth answer comes once the network is offline: it counts for
    // nothing, and online again the next fetch goes at once.
    ASSERT_TRUE(test::waitUntil([&] { return Requests() == 10; }));
    network_->SetOnline(0);
    ASSERT_TRUE(ConnectionOpenTo(server_.port())) << "answered before the network went offline";
    server_.releaseHeldAnswers();
    AwaitAnswerTaken();
    network_->SetOnline(1);
    ASSERT_TRUE(player->ReadBody(100)) << player->Head();
    EXPECT_TRUE(player->Head().starts_with("HTTP/1.1 206 ")) << player->Head();
    EXPECT_TRUE(player->Body() == mvtest::Slice(bytes_, 100, 100));
    EXPECT_EQ(Requests(), 11u);
}

TEST_F(MVProxyRemoteClockTest, TheSideFileIsWrittenAtMostEveryThreeSecondsWhileBytesArrive) {
    constexpr std::int64_t kSize = 2 * 1024 * 1024;
    const mvtest::Bytes bytes = Serve("slow.mp4", kSize);
    test::LighttpdServer upstream(root_, dir_ / "upstream", 128);
    ASSERT_TRUE(upstream.started());
    proxy_->SetTestPage(upstream.url("slow.mp4"), cache_);
    RawClient player(Port());
    player.Send("GET " + PathOf(TestPage()) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(player.ReadBody(200000));
    // Written once at the head, with the size and nothing yet.
    const Info atHead = ReadInfo(cache_ / "slow.mp4");
    EXPECT_TRUE(atHead.read);
    EXPECT_EQ(atHead.size, kSize);
    EXPECT_TRUE(atHead.ranges.empty());
    clock_->advance(3.0);
    ASSERT_TRUE(test::waitUntil([&] { return !ReadInfo(cache_ / "slow.mp4").ranges.empty(); }));
    const Info written = ReadInfo(cache_ / "slow.mp4");
    EXPECT_GE(written.ranges.front().length, 200000);
    ASSERT_TRUE(player.ReadBody(static_cast<std::size_t>(written.ranges.front().length) + 100000));
    passes_->WaitFullPass();
    EXPECT_TRUE(ReadInfo(cache_ / "slow.mp4").ranges == written.ranges) << "written again within 3 s";
    EXPECT_TRUE(player.Body() == mvtest::Slice(bytes, 0, static_cast<std::int64_t>(player.Body().size())));
}

TEST_F(MVProxyRemoteClockTest, TheVideoPlayerPlaysTheTestVideoToItsEnd) {
    std::filesystem::copy_file(test::generatedMedia("mv.mp4"), root_ / "mv.mp4");
    test::LighttpdServer upstream(root_, dir_ / "upstream");
    ASSERT_TRUE(upstream.started());
    proxy_->SetTestPage(upstream.url("mv.mp4"), cache_);
    const auto item = plat::VideoPlayerItem::create(std::make_shared<plat::VideoAsset>(TestPage()));
    const auto runUntil = [](const std::function<bool()>& condition) {
        return plat::RunLoop::main().runUntil(condition, test::scaled(std::chrono::seconds(20)));
    };
    // Read whole before it plays: the playhead moves with the manual clock
    // alone and would not wait for bytes still coming.
    ASSERT_TRUE(runUntil([&] {
        return item->status() == plat::VideoPlayerItem::Status::Failed ||
               (!item->loadedTimeRanges().empty() && item->duration() &&
                item->loadedTimeRanges().front().duration >= *item->duration() && item->isPlaybackLikelyToKeepUp());
    }));
    ASSERT_EQ(item->status(), plat::VideoPlayerItem::Status::ReadyToPlay);
    int ends = 0;
    const auto endObservation = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kVideoPlayerItemDidPlayToEndTimeNotification, plat::Value(std::static_pointer_cast<plat::Object>(item)),
        nullptr, [&](const plat::Notification&) { ++ends; });
    plat::VideoPlayer player(item);
    player.play();
    clock_->advance(10.0);
    ASSERT_TRUE(runUntil([&] { return ends == 1; }));
    EXPECT_NEAR(player.currentTime(), 3.0, 0.1);
}

}  // namespace
