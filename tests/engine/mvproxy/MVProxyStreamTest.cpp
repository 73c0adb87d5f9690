// How the proxy follows the streams behind it: late, failing, growing,
// replaced and idle streams, and connections that go away.
#include "ProxyHarness.h"

#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/Wait.h"

#include <future>
#include <map>
#include <thread>

namespace {

using mvtest::Bytes;
using mvtest::Curl;
using mvtest::CurlReply;
using mvtest::TestStream;
using Range = std::tuple<int, std::int64_t, std::int64_t>;

// gtest builds a new fixture for each test, so every test here starts with its own network, proxy
// and temporary directory.
class MVProxyStreamTest : public mvtest::ProxyTest {
protected:
    // Carries no Range and no "Connection: close". HTTP/1.1 then keeps the connection open, so an
    // end seen by the client comes from the proxy.
    std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }
    /// The address of `stream`, whose factory has no stream to give until
    /// `ready`; `calls` counts how often it was asked.
    std::string RegisterOnceReady(TestStream& stream, std::atomic<int>& calls, std::atomic<bool>& ready) {
        return Register("ABC", "mp4", [&calls, &ready, shared = stream.Share()] {
            ++calls;
            // The two halves of the answer are separate: an empty holder with true means "not yet,
            // ask again", while an empty holder with false fails the request, as
            // AFactoryWithoutAStreamFailsEveryWaitingRequest shows.
            return ready ? std::pair{shared, true} : std::pair{engine::StreamAutoPtr<engine::NetStreamObject>(), true};
        });
    }
};

TEST_F(MVProxyStreamTest, ARequestWaitsWhileTheFactoryHasNoStreamYet) {
    TestStream stream(dir_ / "v.mp4", 1000);
    stream.WriteAll(mvtest::Pattern(1000));
    std::atomic<int> calls{0};
    std::atomic<bool> ready{false};
    const std::string url = RegisterOnceReady(stream, calls, ready);
    auto reply = std::async(std::launch::async, [&] { return Curl(url); });
    // Three calls prove that the proxy came back after empty answers; one call would only show
    // that the request had arrived.
    ASSERT_TRUE(test::waitUntil([&] { return calls >= 3; }));
    // A zero wait just polls. std::launch::async matters here: a deferred task would report
    // deferred and would not have started curl at all.
    EXPECT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "answered without a stream";
    ready = true;
    const CurlReply served = reply.get();
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, mvtest::Pattern(1000));
}

TEST_F(MVProxyStreamTest, AReaderThatLeavesWhileItWaitsForAStreamIsForgotten) {
    TestStream stream(dir_ / "v.mp4", 1000);
    stream.WriteAll(mvtest::Pattern(1000));
    std::atomic<int> calls{0};
    std::atomic<bool> ready{false};
    const std::string url = RegisterOnceReady(stream, calls, ready);
    {
        // The block bounds the client's life: its destructor resets the connection while the
        // request is still waiting for a stream.
        mvtest::RawClient client(Port());
        client.Send(Get(PathOf(url)));
        ASSERT_TRUE(test::waitUntil([&] { return calls >= 2; }));
    }
    // The stream comes two passes of the network worker later; the reset
    // reaches the proxy in one pass of its lane. Should it come later all
    // the same, what is checked below holds as well.
    mvtest::PumpCounter pumps(*network_);
    pumps.WaitFullPass();
    pumps.WaitFullPass();
    ready = true;
    // The range differs from the whole-file request of the reader that left, so entries of the two
    // would fall under different keys in the tally below.
    const CurlReply served = Curl(url, {"-r", "10-19"});
    EXPECT_EQ(served.status, 206);
    // Polled, because curl can finish before the proxy has dropped the request it served.
    ASSERT_TRUE(test::waitUntil([&] {
        const CurlReply status = Curl(Base() + "/status");
        return std::string(status.body.begin(), status.body.end()).find("request count 0") != std::string::npos;
    }));
    // Every range asked of the stream was let go again.
    std::map<std::pair<std::int64_t, std::int64_t>, int> held;
    // Each ask adds one and each release takes one away: {1, 50, -1} followed by {0, 50, -1}
    // leaves 0 under the key {50, -1}. A leaked range would end above 0, a double release below
    // it.
    for (const auto& [added, offset, length] : stream.ReadRanges()) held[{offset, length}] += added ? 1 : -1;
    for (const auto& [range, count] : held) EXPECT_EQ(count, 0) << range.first << "+" << range.second;
}

TEST_F(MVProxyStreamTest, AFactoryWithoutAStreamFailsEveryWaitingRequest) {
    std::atomic<int> calls{0};
    const std::string url = Register("ABC", "mp4", [&] {
        ++calls;
        return std::pair{engine::StreamAutoPtr<engine::NetStreamObject>(), false};
    });
    // The second round shows that a failure is not remembered: its requests reach the factory anew
    // instead of hanging or getting a stale answer.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // One request with a range and one without, as both kinds must get the 502.
        auto first = std::async(std::launch::async, [&] { return Curl(url, {"-r", "5-"}); });
        auto second = std::async(std::launch::async, [&] { return Curl(url); });
        EXPECT_EQ(first.get().status, 502);
        EXPECT_EQ(second.get().status, 502);
    }
    // A lower bound only: the two requests of a round may share one answer or arrive apart and
    // cause a call each.
    EXPECT_GE(calls.load(), 2) << "each later request asks the factory again";
}

TEST_F(MVProxyStreamTest, AStreamThatFailsBeforeTheHeadGives502) {
    // Size 0 stands for a size not known yet, so the 100 bytes written next cannot give the head a
    // Content-Length.
    TestStream stream(dir_ / "v.mp4", 0);
    stream.Write(0, mvtest::Pattern(100));
    // The temporary CountingFactory may die at the end of this line: the returned factory shares
    // ownership of the counter and has its own reference to the stream.
    const std::string url = Register("ABC", "mp4", mvtest::CountingFactory{}.Over(stream));
    mvtest::RawClient client(Port());
    client.Send(Get(PathOf(url)));
    // Bytes but no size: the head waits.
    ASSERT_TRUE(test::waitUntil([&] { return !stream.ReadRanges().empty(); }));
    stream.get().Close(106);
    // Asking for 0 body bytes returns as soon as the head is complete.
    ASSERT_TRUE(client.ReadBody(0));
    EXPECT_TRUE(client.Head().starts_with("HTTP/1.1 502 ")) << client.Head();
    // The explicit zero length lets the client see the answer as finished without waiting for the
    // connection to end.
    EXPECT_NE(client.Head().find("Content-Length: 0\r\n"), std::string::npos) << client.Head();
    EXPECT_EQ(client.Head().find("Location"), std::string::npos);
}

TEST_F(MVProxyStreamTest, AStreamThatFailsAfterTheHeadCutsTheBodyAndTheConnection) {
    TestStream stream(dir_ / "v.mp4", 1000);
    const Bytes bytes = mvtest::Pattern(1000);
    stream.Write(0, mvtest::Slice(bytes, 0, 300));
    const std::string url = Register("ABC", "mp4", mvtest::CountingFactory{}.Over(stream));
    mvtest::RawClient client(Port());
    client.Send(Get(PathOf(url)));
    // Reading the 300 bytes first makes sure the head has gone out. If the stream failed earlier,
    // the proxy could still answer 502, which is the case of the test before.
    ASSERT_TRUE(client.ReadBody(300));
    EXPECT_TRUE(client.Head().starts_with("HTTP/1.1 200 ")) << client.Head();
    EXPECT_NE(client.Head().find("Content-Length: 1000\r\n"), std::string::npos) << client.Head();
    stream.get().Close(106);
    // The 200 and the length 1000 are already sent, so ending the connection is how the client
    // learns that 700 bytes will not come.
    ASSERT_TRUE(client.ReadToEnd()) << "the cut body left the connection open";
    EXPECT_EQ(client.Body(), mvtest::Slice(bytes, 0, 300));
}

TEST_F(MVProxyStreamTest, AClosedConnectionEndsItsRequestAtTheSource) {
    TestStream stream(dir_ / "v.mp4", 1000);
    const Bytes bytes = mvtest::Pattern(1000);
    stream.Write(0, mvtest::Slice(bytes, 0, 100));
    const std::string url = Register("ABC", "mp4", mvtest::CountingFactory{}.Over(stream));
    {
        mvtest::RawClient client(Port());
        client.Send("GET " + PathOf(url) + " HTTP/1.1\r\nRange: bytes=50-\r\n\r\n");
        // Bytes 50 to 99 are on disk, so exactly 50 arrive; the request then waits for byte 100
        // and is still active when the client resets.
        ASSERT_TRUE(client.ReadBody(50));
    }
    ASSERT_TRUE(test::waitUntil([&] { return stream.ReadRanges().size() == 2; }));
    // The open range is asked for with length -1, and must be released with the same offset and
    // length, once and after the ask.
    EXPECT_EQ(stream.ReadRanges(), (std::vector<Range>{{1, 50, -1}, {0, 50, -1}}));
    const CurlReply status = Curl(Base() + "/status");
    EXPECT_NE(std::string(status.body.begin(), status.body.end()).find("request count 0"), std::string::npos);
    // Bytes that become ready now concern no connection; a new one gets them.
    stream.Write(100, mvtest::Slice(bytes, 100, 900));
    const CurlReply again = Curl(url);
    EXPECT_EQ(again.body, bytes);
}

// The status page reads a source's requests while bytes still reach one of
// them: the lock orders of the two must agree (ThreadSanitizer checks).
TEST_F(MVProxyStreamTest, TheStatusPageCountsARequestStillBeingServed) {
    TestStream stream(dir_ / "v.mp4", 1000);
    const Bytes bytes = mvtest::Pattern(1000);
    stream.Write(0, mvtest::Slice(bytes, 0, 100));
    const std::string url = Register("ABC", "mp4", mvtest::CountingFactory{}.Over(stream));
    mvtest::RawClient client(Port());
    client.Send(Get(PathOf(url)));
    // After these 100 bytes the request still lacks 900, so it is surely active when the status
    // page is read.
    ASSERT_TRUE(client.ReadBody(100));
    const CurlReply status = Curl(Base() + "/status");
    // The whole text is compared, so a change in spacing, line ends or field order fails here too.
    // The two sizes are right-aligned to eight characters.
    EXPECT_EQ(
        std::string(status.body.begin(), status.body.end()),
        "mv source count: 1"
        "\r\n\r\nmv source key: ABC\r\nstatus:  1    size:       0/    1000 \r\nrequest count 1\r\nurl: \r\npath: ");
    // The rest must still arrive on the same connection, which shows that reading the status did
    // not disturb the request.
    stream.Write(100, mvtest::Slice(bytes, 100, 900));
    ASSERT_TRUE(client.ReadBody(1000));
    EXPECT_EQ(client.Body(), bytes);
}

TEST_F(MVProxyStreamTest, ANewFactoryReplacesTheStreamOfAPendingRequest) {
    const Bytes bytes = mvtest::Pattern(1000);
    TestStream first(dir_ / "first", 1000);
    first.Write(0, mvtest::Slice(bytes, 0, 100));
    TestStream second(dir_ / "second", 1000);
    // Both streams hold the same pattern, so a body made of 100 bytes from the first and 900 from
    // the second must equal it without a gap or a repeat at the seam.
    second.WriteAll(bytes);
    const std::string url = Register("ABC", "mp4", mvtest::CountingFactory{}.Over(first));
    mvtest::RawClient client(Port());
    client.Send(Get(PathOf(url)));
    ASSERT_TRUE(client.ReadBody(100));
    EXPECT_EQ(first.OtherRefs(), 2u) << "the source's and its factory's";

    const mvtest::CountingFactory replacement;
    // The lower-case key must reach the source registered as "ABC". If case mattered, this would
    // create a second source and the pending request would stay on the first stream.
    Register("abc", "mp4", replacement.Over(second));
    // Checked without waiting, so Register itself has to drop both the source's reference and the
    // old factory before it returns.
    EXPECT_EQ(first.OtherRefs(), 0u) << "the old stream is let go at once";
    // The count runs from the start of the connection, so this waits for the 900 bytes after the
    // first 100.
    ASSERT_TRUE(client.ReadBody(1000));
    EXPECT_EQ(client.Body(), bytes);
    EXPECT_EQ(*replacement.calls, 1);
    // Only waiting requests are queued again: the new stream never heard of
    // this one's range.
    for (const Range& range : second.ReadRanges()) EXPECT_NE(std::get<0>(range), 1);
}

TEST_F(MVProxyStreamTest, OverlappingReadersOfAGrowingVideoEachGetTheirOwnBytes) {
    const std::filesystem::path movie = dir_ / "made.mp4";
    ASSERT_EQ(test::runProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=3:size=320x240:rate=25",
                                "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:v", "libx264", "-c:a", "aac",
                                "-shortest", movie.string()})
                  .exitCode,
              0);
    const Bytes bytes = mvtest::ReadFile(movie);
    // Keeps the ranges below valid: above 20000 bytes, size / 3 lies past 1000 and size / 3 + 5000
    // stays inside the file.
    ASSERT_GT(bytes.size(), 20000u);
    const auto size = static_cast<std::int64_t>(bytes.size());
    // Written from the start, the size learned only after the first piece.
    TestStream stream(dir_ / "growing.mp4", 0);
    const std::string url = Register("H", "mp4", mvtest::CountingFactory{}.Over(stream));
    // With a size of 30000, middle is 10000: the tail is 10000-29999, the part is 1000-15000, and
    // bytes 10000-15000 are wanted by all three readers.
    const std::int64_t middle = size / 3;
    auto whole = std::async(std::launch::async, [&] { return Curl(url); });
    auto tail = std::async(std::launch::async, [&] { return Curl(url, {"-r", std::to_string(middle) + "-"}); });
    auto part = std::async(std::launch::async, [&] {
        return Curl(url, {"-r", "1000-" + std::to_string(middle + 5000)});
    });
    std::thread writer([&] {
        constexpr std::int64_t kPiece = 4096;
        for (std::int64_t at = 0; at < size; at += kPiece) {
            // The last piece is shortened to what remains: a file of 10000 bytes is written as
            // 4096, 4096 and 1808.
            stream.Write(at, mvtest::Slice(bytes, at, std::min(kPiece, size - at)));
            if (at == 0) stream.get().SetFileSize(size);
            // The pause lets readers catch up with the writer, so they have to wait for bytes
            // instead of finding a finished file.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    writer.join();
    const CurlReply all = whole.get();
    EXPECT_EQ(all.status, 200);
    EXPECT_EQ(all.body, bytes);
    const CurlReply end = tail.get();
    EXPECT_EQ(end.status, 206);
    EXPECT_EQ(end.body, mvtest::Slice(bytes, middle, size - middle));
    const CurlReply inner = part.get();
    EXPECT_EQ(inner.status, 206);
    // Both ends of an HTTP range are inclusive, hence the + 1: 1000-15000 is 14001 bytes.
    EXPECT_EQ(inner.body, mvtest::Slice(bytes, 1000, middle + 5000 - 1000 + 1));

    // The index sits at the end, so the readers must seek with ranges.
    const test::ProcessResult probe = test::runProcess(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", url});
    EXPECT_EQ(probe.exitCode, 0);
    // Empty output is read as "0", because std::stod throws on an empty string; the test then
    // fails on the duration.
    EXPECT_NEAR(std::stod(probe.output.empty() ? "0" : probe.output), 3.0, 0.2);
    // -ss before -i seeks in the input, so ffmpeg jumps into the file; the next line decodes it
    // from start to end.
    EXPECT_EQ(test::runProcess({"ffmpeg", "-v", "error", "-ss", "2", "-i", url, "-f", "null", "-"}).exitCode, 0);
    EXPECT_EQ(test::runProcess({"ffmpeg", "-v", "error", "-i", url, "-f", "null", "-"}).exitCode, 0);
}

// The clock is manual from before the network starts, so its timers and the
// source's idle timer read the same frozen time.
class MVProxyIdleTest : public mvtest::ProxyTest {
protected:
    void SetUp() override {
        clock_.emplace();
        ProxyTest::SetUp();
    }
    void TearDown() override {
        // The reverse of SetUp: the network goes while the clock is still manual, so its worker
        // does not see time jump back to the real clock.
        ProxyTest::TearDown();
        clock_.reset();
    }
    std::optional<test::ManualClockScope> clock_;
};

TEST_F(MVProxyIdleTest, AStreamUnreadForHalfAnHourIsLetGo) {
    TestStream stream(dir_ / "v.mp4", 1000);
    stream.WriteAll(mvtest::Pattern(1000));
    const mvtest::CountingFactory factory;
    const std::string url = Register("ABC", "mp4", factory.Over(stream));
    mvtest::PumpCounter passes(*network_);
    ASSERT_EQ(Curl(url).status, 200);
    EXPECT_EQ(*factory.calls, 1);
    // One pass collects the finished request, the next starts the idle timer.
    passes.WaitFullPass();
    passes.WaitFullPass();
    // Half an hour is 1800 seconds. The time curl really took does not count on the frozen clock,
    // so this stops 0.1 seconds short, and the 0.2 added later reaches 1800.1.
    clock_->advance(1799.9);
    passes.WaitFullPass();
    // The two are the source's reference and the one inside the factory.
    EXPECT_EQ(stream.OtherRefs(), 2u) << "let go early";
    clock_->advance(0.2);
    passes.WaitFullPass();
    EXPECT_EQ(stream.OtherRefs(), 1u) << "only the factory's is left";
    // The next request waits for the next tick to ask the factory again.
    EXPECT_EQ(Curl(url).body, mvtest::Pattern(1000));
    // A second call proves that the source had really dropped its stream and did not serve this
    // request from a kept one.
    EXPECT_EQ(*factory.calls, 2);
}

}  // namespace
