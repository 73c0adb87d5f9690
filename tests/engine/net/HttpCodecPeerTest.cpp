// The codec against real HTTP peers: curl's requests are parsed, and curl
// and Python's http.client read the replies the codec writes.
#include "engine/net/http/TChunkedDecoder.h"
#include "engine/net/http/THttpHead.h"
#include "engine/net/http/THttpResponseHead.h"
#include "engine/net/http/TStreamBuffer.h"

#include "support/Process.h"
#include "support/Sockets.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace {

using namespace communicate::detail;

class CodecPeer : public testing::Test {
protected:
    // Listening starts before a test launches its client, so a connect that comes ahead of accept
    // waits in the backlog instead of being refused.
    void SetUp() override {
        ASSERT_GE(listener_.get(), 0);
        ASSERT_EQ(::listen(listener_.get(), 4), 0);
        port_ = std::to_string(test::LocalPort(listener_.get()));
    }

    /// Accepts one connection and reads a request head from it.
    int AcceptRequest(THttpHead& head) {
        // With no client inside 30 seconds the result is -1 and head stays incomplete, which the
        // tests' check of IsComplete turns into a failure.
        if (!test::Readable(listener_.get(), std::chrono::seconds(30))) return -1;
        const int fd = ::accept(listener_.get(), nullptr, nullptr);
        TStreamBuffer received;
        std::int32_t result = 1;
        // Feed gets everything received so far on each pass, so a head split over several reads
        // still reaches it whole. A result of 1 asks for more; any other result, a close, an error
        // or a quiet socket ends the loop.
        while (result == 1 && test::Readable(fd)) {
            std::uint8_t buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.Append(buffer, static_cast<std::size_t>(n));
            result = head.Feed(received.Bytes());
        }
        // The caller owns the descriptor from here; both tests wrap it in test::Fd.
        return fd;
    }

    // MSG_NOSIGNAL makes a client that has gone show up as a failed send, where SIGPIPE would end
    // the whole test program.
    static void SendAll(int fd, const TStreamBuffer& out) {
        ASSERT_EQ(::send(fd, out.Data(), out.Size(), MSG_NOSIGNAL), static_cast<ssize_t>(out.Size()));
    }

    test::Fd listener_{test::BoundSocket(AF_INET, SOCK_STREAM, 0)};
    std::string port_;
};

TEST_F(CodecPeer, ParsesCurlsRequestAndCurlReadsAChunkedReply) {
    // curl runs on its own thread because this one has to accept and answer. If an assertion
    // returns early, the future's destructor waits for curl, and -m 10 bounds that wait.
    auto curl = std::async(std::launch::async, [this] {
        return test::runProcess(
                   {"curl", "-s", "-m", "10", "-H", "X-Test:  one ", "http://127.0.0.1:" + port_ + "/a/b?c=d"})
            .output;
    });
    THttpHead head;
    test::Fd connection(AcceptRequest(head));
    ASSERT_TRUE(head.IsComplete());
    EXPECT_EQ(head.GetKind(), THttpHead::kGet);
    EXPECT_EQ(head.GetPath(), "/a/b?c=d");
    EXPECT_EQ(head.GetHost(), "127.0.0.1:" + port_);
    EXPECT_EQ(head.GetKeepAlive(), 1);
    EXPECT_EQ(head.GetContentLength(), 0);
    // The value went out with spaces on both sides and the name in mixed case: the parser trims
    // the one and ignores the case of the other.
    EXPECT_EQ(head.Find("x-test"), "one");
    EXPECT_TRUE(head.Find("user-agent").starts_with("curl/"));

    THttpResponseHead reply;
    reply.status = 200;
    reply.reason = "OK";
    reply.Apply({{"Transfer-Encoding", "chunked"}, {"Connection", "close"}});
    TStreamBuffer out;
    ASSERT_TRUE(reply.Serialise(out));
    for (const std::string piece : {"hello ", "chunked world"}) {
        AppendChunk(out, reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    }
    AppendLastChunk(out);
    SendAll(connection.get(), out);
    // The connection is still open while get waits, so the last chunk is what tells curl that the
    // reply is over.
    EXPECT_EQ(curl.get(), "hello chunked world");
}

TEST_F(CodecPeer, PythonReadsAFixedLengthReplyWithExpires) {
    const std::string script =
        "import http.client, sys\n"
        "c = http.client.HTTPConnection(\"127.0.0.1\", " +
        port_ +
        ", timeout=10)\n"
        "c.request(\"GET\", \"/v\", headers={\"Range\": \"bytes=0-4\"})\n"
        "r = c.getresponse()\n"
        "print(r.status, r.reason)\n"
        "print(r.getheader(\"Expires\"), r.getheader(\"Content-Type\"), r.getheader(\"Content-Length\"))\n"
        "print(r.read().decode())\n";
    // The lambda refers to script, which is safe to read because the future is declared later, and
    // so is destroyed first and waits for the task.
    auto python = std::async(std::launch::async, [&] { return test::runProcess({"python3", "-c", script}).output; });
    THttpHead head;
    test::Fd connection(AcceptRequest(head));
    ASSERT_TRUE(head.IsComplete());
    EXPECT_EQ(head.Find("range"), "bytes=0-4");

    THttpResponseHead reply;
    reply.status = 206;
    reply.reason = "Partial Content";
    reply.contentLength = 5;
    // Expires is given in ticks of 100 ns since 1970: 7841117770000000 / 10000000 is second
    // 784111777, the date Python prints below.
    reply.Apply({{"Expires", "7841117770000000"}, {"Content-Type", "audio/mpeg"}});
    TStreamBuffer out;
    ASSERT_TRUE(reply.Serialise(out));
    // The body goes in behind the serialised head, and its 5 bytes must agree with contentLength,
    // since Python reads just that many.
    out.Append(reinterpret_cast<const std::uint8_t*>("hello"), 5);
    SendAll(connection.get(), out);
    EXPECT_EQ(python.get(), "206 Partial Content\nSun, 06 Nov 1994 08:49:37 GMT audio/mpeg 5\nhello\n");
}

}  // namespace
