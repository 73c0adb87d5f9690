// Clients of the proxy that do not behave as a player does, on raw sockets:
// one that stops reading, one that opens many connections, one that sends
// a request behind an answer that closes the connection, and HEAD requests.
#include "ProxyHarness.h"

#include "engine/net/http/HttpClient.h"

#include "support/ManualClockScope.h"
#include "support/Wait.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>

namespace {

using mvtest::Bytes;
using mvtest::Curl;
using mvtest::RawClient;
using mvtest::TestStream;

class MVProxyClientsTest : public mvtest::ProxyTest {
protected:
    /// A request for the video `path_` leads to.
    std::string Get(const std::string& extra = "", const std::string& method = "GET") const {
        return method + " " + path_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
    }
    std::string Status() {
        const mvtest::CurlReply status = Curl(Base() + "/status");
        return std::string(status.body.begin(), status.body.end());
    }
    bool RequestsHeld(int count) {
        return Status().find("request count " + std::to_string(count) + "\r\n") != std::string::npos;
    }

    /// Strangers on the player's address take every link the proxy grants
    /// it: each sends `requests` at once, through a receive buffer of
    /// `receiveBuffer` bytes (0: the system's), and reads the first answer
    /// only. The player asks after them and must be served.
    void ExpectThePlayerServedPastStrangers(const std::string& requests, int receiveBuffer = 0) {
        std::vector<std::unique_ptr<RawClient>> strangers;
        for (std::size_t i = 0; i < communicate::detail::HttpClient::kMaxLinksPerAddress; ++i) {
            strangers.push_back(std::make_unique<RawClient>(Port(), "127.0.0.1", receiveBuffer));
            strangers.back()->Send(requests);
            ASSERT_TRUE(strangers.back()->ReadBody(0)) << "stranger " << i << " was answered";
            EXPECT_TRUE(strangers.back()->Head().starts_with("HTTP/1.1 404 ")) << strangers.back()->Head();
        }
        RawClient player(Port());
        player.Send(Get());
        ASSERT_TRUE(player.ReadBody(10)) << "the player was turned away";
        EXPECT_TRUE(player.Head().starts_with("HTTP/1.1 200 ")) << player.Head();
    }

    std::string path_;
};

// The most that a TCP socket's send buffer grows to by itself.
std::int64_t SendBufferCeiling() {
    std::ifstream limits("/proc/sys/net/ipv4/tcp_wmem");
    std::int64_t least = 0;
    std::int64_t initial = 0;
    std::int64_t most = 0;
    limits >> least >> initial >> most;
    return most;
}

// The clock is manual from before the network starts, so a send stalls for
// as long as the test moves the clock, not for as long as a busy machine
// keeps the readers or the network's threads waiting.
class MVProxyStallTest : public MVProxyClientsTest {
protected:
    void SetUp() override {
        clock_.emplace();
        MVProxyClientsTest::SetUp();
    }
    void TearDown() override {
        MVProxyClientsTest::TearDown();
        clock_.reset();
    }
    std::optional<test::ManualClockScope> clock_;
};

TEST_F(MVProxyStallTest, AReaderThatStopsIsClosedOnceItsSendsStallAndAPausingOneIsNot) {
    constexpr auto kStall = std::chrono::milliseconds(500);
    constexpr auto kPause = kStall * 3 / 5;
    constexpr auto kPastTheStall = kStall * 6 / 5;
    // Only the stall rule can end the stopped reader's connection.
    static_assert(4 * kPause + kPastTheStall <
                  std::chrono::milliseconds(communicate::detail::HttpClient::kAcceptedIdleMs));
    network_->SetSendStallTimeout(static_cast<std::int32_t>(kStall.count()));
    // Each quarter is more than the socket buffers of both ends hold, so
    // the proxy sends to the pausing reader again while it reads a quarter:
    // no stall spans two pauses.
    const std::int64_t sendBuffer = SendBufferCeiling();
    ASSERT_GT(sendBuffer, 0);
    const std::int64_t size = 4 * (sendBuffer + 2 * 1024 * 1024);
    const Bytes bytes = mvtest::Pattern(size);
    TestStream stream(dir_ / "v.mp4", size);
    stream.WriteAll(bytes);
    path_ = PathOf(Register("ABC", "mp4", mvtest::CountingFactory{}.Over(stream)));

    RawClient stopped(Port(), "127.0.0.1", 4096);
    stopped.Send(Get());
    ASSERT_TRUE(stopped.ReadBody(1));
    RawClient pausing(Port(), "127.0.0.1", 65536);
    pausing.Send(Get());
    // It stops for less than the stall each time, and for longer than the
    // stall all told; every byte it reads is progress.
    for (std::int64_t step = 1; step <= 4; ++step) {
        clock_->clock().advance(kPause);
        ASSERT_TRUE(pausing.ReadBody(static_cast<std::size_t>(size * step / 4))) << step;
    }
    EXPECT_TRUE(pausing.Body() == bytes) << "other bytes";

    // The stopped reader filled its socket long before the pausing one read
    // it all; once more past the stall, its sends have stalled for longer
    // wherever they began.
    clock_->clock().advance(kPastTheStall);
    ASSERT_TRUE(test::waitUntil([&] { return RequestsHeld(0); }, test::scaled(std::chrono::seconds(10))))
        << "the stalled reader is still served\n"
        << Status();
    // What it finds when it reads again is a cut body and the end.
    ASSERT_TRUE(stopped.ReadToEnd());
    EXPECT_LT(stopped.Body().size(), static_cast<std::size_t>(size));
    EXPECT_TRUE(stopped.Body() == mvtest::Slice(bytes, 0, static_cast<std::int64_t>(stopped.Body().size())));
}

TEST_F(MVProxyClientsTest, OneClientAddressHoldsAtMostItsShareOfConnections) {
    // A video still downloading: every request waits for bytes to come, so
    // each connection stays busy.
    TestStream stream(dir_ / "v.mp4", 1000);
    stream.Write(0, mvtest::Pattern(10));
    path_ = PathOf(Register("ABC", "mp4", mvtest::CountingFactory{}.Over(stream)));
    const std::size_t share = communicate::detail::HttpClient::kMaxLinksPerAddress;

    std::vector<std::unique_ptr<RawClient>> held;
    for (std::size_t i = 0; i < share; ++i) {
        held.push_back(std::make_unique<RawClient>(Port()));
        held.back()->Send(Get());
        ASSERT_TRUE(held.back()->ReadBody(10)) << "connection " << i;
    }
    RawClient refused(Port());
    refused.Send(Get());
    ASSERT_TRUE(refused.ReadToEnd());
    EXPECT_EQ(refused.Head(), "") << "one address past its share was served";

    // Another address is not held up by the first one's connections.
    RawClient other(Port(), "127.0.0.2");
    other.Send(Get());
    EXPECT_TRUE(other.ReadBody(10));

    // A connection that goes makes room for the next one.
    held.front()->Close();
    std::unique_ptr<RawClient> next;
    EXPECT_TRUE(test::waitUntil([&] {
        next = std::make_unique<RawClient>(Port());
        next->Send(Get());
        return next->ReadBody(10);
    }));
}

TEST_F(MVProxyClientsTest, StrangersOnThePlayersAddressCannotLockThePlayerOut) {
    // A video still downloading: a request that is served waits for bytes.
    TestStream stream(dir_ / "v.mp4", 1000);
    stream.Write(0, mvtest::Pattern(10));
    path_ = PathOf(Register("ABC", "mp4", mvtest::CountingFactory{}.Over(stream)));
    ASSERT_NE(Status().find("mv source key: ABC\r\n"), std::string::npos) << "what any process here can read";

    // Strangers ask for the key in the address's form and read no further.
    ExpectThePlayerServedPastStrangers("GET /k/ABC.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST_F(MVProxyClientsTest, StrangersThatKeepAskingForWhatIsNotServedCannotLockThePlayerOut) {
    TestStream stream(dir_ / "v.mp4", 1000);
    stream.Write(0, mvtest::Pattern(10));
    path_ = PathOf(Register("ABC", "mp4", mvtest::CountingFactory{}.Over(stream)));

    // Each stranger sends its requests in one go and reads slowly through a
    // small window: its connection is always busy with the next refusal.
    constexpr int kRequestsEach = 2000;
    std::string requests;
    for (int i = 0; i < kRequestsEach; ++i) requests += "GET /k/ABC.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ExpectThePlayerServedPastStrangers(requests, 4096);
}

TEST_F(MVProxyClientsTest, NothingIsServedBehindAnAnswerThatClosesTheConnection) {
    TestStream stream(dir_ / "v.mp4", 1000);
    const Bytes bytes = mvtest::Pattern(1000);
    stream.WriteAll(bytes);
    path_ = PathOf(Register("ABC", "mp4", mvtest::CountingFactory{}.Over(stream)));

    RawClient client(Port());
    // Two requests in one write: the first answer says it closes.
    client.Send(Get("Range: bytes=0-9\r\n") + Get("Range: bytes=10-19\r\n"));
    ASSERT_TRUE(client.ReadToEnd()) << "the connection stayed open";
    EXPECT_EQ(client.Head().rfind("HTTP/1.1 206 ", 0), 0u) << client.Head();
    EXPECT_NE(client.Head().find("Connection: close\r\n"), std::string::npos) << client.Head();
    EXPECT_TRUE(client.Body() == mvtest::Slice(bytes, 0, 10))
        << std::string(client.Body().begin(), client.Body().end());
    ASSERT_TRUE(test::waitUntil([&] { return RequestsHeld(0); })) << Status();
}

TEST_F(MVProxyClientsTest, HeadGetsTheHeadOfTheGetAnswerAndNoBody) {
    TestStream stream(dir_ / "v.mp4", 1000);
    stream.WriteAll(mvtest::Pattern(1000));
    path_ = PathOf(Register("ABC", "mp4", mvtest::CountingFactory{}.Over(stream)));
    for (const std::string range : {"", "Range: bytes=100-199\r\n", "Range: bytes=1000-\r\n"}) {
        SCOPED_TRACE(range);
        RawClient get(Port());
        get.Send(Get(range));
        ASSERT_TRUE(get.ReadToEnd());
        RawClient head(Port());
        head.Send(Get(range, "HEAD"));
        ASSERT_TRUE(head.ReadToEnd()) << "the connection stayed open";
        EXPECT_NE(get.Head(), "");
        EXPECT_EQ(head.Head(), get.Head());
        EXPECT_TRUE(head.Body().empty()) << head.Body().size() << " body bytes";
    }
    ASSERT_TRUE(test::waitUntil([&] { return RequestsHeld(0); })) << Status();
}

}  // namespace
