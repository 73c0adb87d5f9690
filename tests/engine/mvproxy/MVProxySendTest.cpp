// The proxy sending large bodies straight from the cache file: many pieces
// in a row, readers that stall or leave in the middle, and a cache file that
// turns out shorter than the stream believes.
#include "ProxyHarness.h"

#include "support/ManualClockScope.h"
#include "support/Wait.h"

#include <future>
#include <optional>

namespace {

using mvtest::Bytes;
using mvtest::Curl;
using mvtest::CurlReply;
using mvtest::TestStream;

// Many times the writer's window, so a body takes many pieces.
constexpr std::int64_t kSize = 6 * 1024 * 1024 + 123;

class MVProxySendTest : public mvtest::PatternStreamTest {
protected:
    MVProxySendTest() : PatternStreamTest(kSize) {}
    void SetUp() override {
        PatternStreamTest::SetUp();
        url_ = RegisterStream();
    }
    std::string Get(const std::string& extra = "") {
        return "GET " + PathOf(url_) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
    }
    std::string Status() {
        const CurlReply status = Curl(Base() + "/status");
        return std::string(status.body.begin(), status.body.end());
    }

    std::string url_;
};

TEST_F(MVProxySendTest, LargeBodiesAndRangesArriveWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::int64_t from;
        std::int64_t length;
    };
    const Case cases[] = {
        {"whole", {}, 200, 0, kSize},
        {"a range over many pieces", {"-r", "100000-4200000"}, 206, 100000, 4100001},
        {"64 KiB inside one piece", {"-r", "65536-131071"}, 206, 65536, 65536},
        {"the tail", {"-r", std::to_string(kSize - 10) + "-"}, 206, kSize - 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CurlReply reply = Curl(url_, c.args);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.Field("content-length"), std::to_string(c.length));
        EXPECT_TRUE(reply.body == mvtest::Slice(bytes_, c.from, c.length)) << "other bytes";
    }
}

// The stalled reader takes nothing for as long as the other reader takes the
// whole file, which on a loaded machine outlasts the send stall after which
// the proxy rightly gives up a reader that takes nothing. The clock stands
// still, so only the readers decide when the sends go on.
class MVProxyStalledReaderTest : public MVProxySendTest {
protected:
    void SetUp() override {
        clock_.emplace();
        MVProxySendTest::SetUp();
    }
    void TearDown() override {
        MVProxySendTest::TearDown();
        clock_.reset();
    }

    std::optional<test::ManualClockScope> clock_;
};

TEST_F(MVProxyStalledReaderTest, HoldsUpNobodyAndLaterGetsEveryByte) {
    mvtest::RawClient stalled(Port());
    stalled.Send(Get());
    ASSERT_TRUE(stalled.ReadBody(1));
    // It reads nothing more while another reader takes the whole file.
    const CurlReply other = Curl(url_);
    EXPECT_EQ(other.status, 200);
    EXPECT_TRUE(other.body == bytes_) << "other bytes";
    ASSERT_TRUE(stalled.ReadBody(kSize));
    EXPECT_TRUE(stalled.Body() == bytes_) << "other bytes";
}

TEST_F(MVProxySendTest, AReaderThatLeavesMidBodyEndsItsRequestAndTheProxyServesOn) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        mvtest::RawClient leaving(Port());
        leaving.Send(Get());
        ASSERT_TRUE(leaving.ReadBody(65536));
        // A reset while the file is being sent: the send fails on a socket
        // whose reader is gone, which must not end the process.
        leaving.Close();
    }
    ASSERT_TRUE(test::waitUntil([&] { return Status().find("request count 0") != std::string::npos; })) << Status();
    const CurlReply after = Curl(url_, {"-r", "0-99"});
    EXPECT_EQ(after.status, 206);
    EXPECT_TRUE(after.body == mvtest::Slice(bytes_, 0, 100));
}

TEST_F(MVProxySendTest, ACacheFileCutShortEndsTheConnectionInsteadOfHangingIt) {
    // The stream still counts every byte present; the file behind it lost
    // its second half.
    std::filesystem::resize_file(dir_ / "v.mp4", kSize / 2);
    mvtest::RawClient client(Port());
    client.Send(Get());
    ASSERT_TRUE(client.ReadToEnd()) << "the connection stayed open";
    EXPECT_NE(client.Head().find("Content-Length: " + std::to_string(kSize) + "\r\n"), std::string::npos)
        << client.Head();
    ASSERT_LT(client.Body().size(), static_cast<std::size_t>(kSize));
    EXPECT_TRUE(client.Body() == mvtest::Slice(bytes_, 0, static_cast<std::int64_t>(client.Body().size())))
        << "the bytes sent are not the file's";
}

}  // namespace
