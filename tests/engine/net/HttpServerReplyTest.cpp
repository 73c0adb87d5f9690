/*
 * Drives the server side of an exchange without a socket. Request bytes enter through Received,
 * Process turns them into a message, and BindResponder offers the request to a handler, which
 * answers through an HttpResponseOperator: SendHead first, then WriteBody or WriteBodyFile.
 * Outgoing data is fetched with NextToSend or NextFileToSend and acknowledged with Sent, and
 * FinishReplyIfDone then ends the reply, leaving the connection idle or closing. The operator is
 * reference counted and may outlive both the reply and the exchange, so several tests check that
 * it refuses calls afterwards.
 */
#include "engine/net/http/HttpResponseOperator.h"
#include "engine/net/http/HttpResponseProcessor.h"
#include "engine/net/http/THttpExchange.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using communicate::HttpResponseOperator;
using communicate::HttpResponseProcessor;
using communicate::detail::THttpExchange;
using communicate::detail::THttpMessage;

/// A local handler that keeps the operator it is given (with a reference)
/// and runs `answer` on it when it takes the request.
struct Handler {
    // Returned from the callback; false declines the request and makes BindResponder return false.
    bool takes = true;
    // Runs inside BindResponder. Left empty when the test writes the reply later through kept.
    std::function<void(HttpResponseOperator&)> answer;
    // Holds one reference, given back in the destructor. There is room for one operator, so a
    // Handler takes one request.
    HttpResponseOperator* kept = nullptr;
    std::string path;
    communicate::HeaderList headers;
    HttpResponseProcessor* processor = nullptr;

    Handler() {
        // The processor stores this object's address as its owner, so a Handler must stay where it
        // was built for as long as requests can arrive.
        processor = new HttpResponseProcessor(this, nullptr, &Handler::OnRequest, nullptr, nullptr);
        processor->AddRef();
    }
    ~Handler() {
        if (kept) kept->Release();
        processor->Release();
    }
    static bool OnRequest(void* owner, std::int64_t, const std::string&, const std::string& path,
                          const communicate::HeaderList& headers, std::int32_t, std::int32_t,
                          HttpResponseOperator* response) {
        auto* self = static_cast<Handler*>(owner);
        self->path = path;
        self->headers = headers;
        // The test goes on using the operator after this callback returns, so it needs a reference
        // of its own.
        response->AddRef();
        self->kept = response;
        if (self->answer) self->answer(*response);
        return self->takes;
    }
};

/// An accepted connection's exchange that has received one request.
class ServerReply : public testing::Test {
protected:
    // Leaves the exchange waiting for a reply. Only the first request in the text is processed; a
    // second one stays buffered. A failed ASSERT here leaves this helper, not the calling test.
    void Receive(const std::string& request) {
        exchange_.Received(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
        ASSERT_TRUE(exchange_.Process(static_cast<std::int64_t>(request.size()), message_));
        ASSERT_EQ(exchange_.GetState(), THttpExchange::kRequestReceived);
    }
    /// Everything the exchange would send now, file spans read as the
    /// socket would send them.
    std::string Drain() {
        std::string sent;
        for (;;) {
            const std::uint8_t* data = nullptr;
            std::size_t length = 0;
            int file = -1;
            std::int64_t offset = 0;
            // Memory and file spans share one queue, and the exchange offers whichever is at its
            // front. Asking for both kinds in turn therefore keeps the order in which they were
            // written.
            if (exchange_.NextToSend(data, length)) {
                sent.append(reinterpret_cast<const char*>(data), length);
            } else if (exchange_.NextFileToSend(file, offset, length)) {
                std::string bytes(length, '\0');
                // pread takes the offset as an argument and leaves the descriptor's own position
                // alone, so spans can be read in any order.
                EXPECT_EQ(::pread(file, bytes.data(), length, offset), static_cast<ssize_t>(length));
                sent += bytes;
            } else {
                return sent;
            }
            // Tells the exchange how far sending got, for both kinds of span, so that the next
            // round moves on. Here each span counts as sent whole.
            exchange_.Sent(length);
        }
    }

    THttpExchange exchange_{42};
    THttpMessage message_;
};

TEST_F(ServerReply, WithoutHandlerTheAnswerIsNotFound) {
    struct Case {
        std::string request;
        std::string reply;
        bool closing;
    };
    // A 1.1 request keeps the connection open and is told so. A 1.0 request that did not ask for
    // keep-alive gets no Connection header, and the exchange is closing after the reply.
    for (const Case& c :
         {Case{"GET /x HTTP/1.1\r\n\r\n",
               "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n", false},
          Case{"GET /x HTTP/1.0\r\n\r\n", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", true}}) {
        THttpExchange exchange(1);
        THttpMessage message;
        exchange.Received(reinterpret_cast<const std::uint8_t*>(c.request.data()), c.request.size());
        ASSERT_TRUE(exchange.Process(1, message));
        EXPECT_TRUE(message.valid);
        // A null processor makes the exchange write the 404 itself. The second call is refused
        // because this request already has its answer.
        EXPECT_TRUE(exchange.BindResponder(nullptr));
        EXPECT_FALSE(exchange.BindResponder(nullptr));
        EXPECT_TRUE(exchange.HasOutgoing());
        const std::uint8_t* data = nullptr;
        std::size_t length = 0;
        ASSERT_TRUE(exchange.NextToSend(data, length));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), c.reply);
        exchange.Sent(length);
        EXPECT_TRUE(exchange.FinishReplyIfDone());
        EXPECT_EQ(exchange.IsDoneAndClosing(), c.closing);
    }
}

TEST_F(ServerReply, FixedLengthReplyFinishesAfterItsLastByteAndKeepsTheConnection) {
    Receive("GET /video?id=1 HTTP/1.1\r\nHost: 127.0.0.1:7800\r\nRange: bytes=0-\r\n\r\n");
    Handler handler;
    ASSERT_TRUE(exchange_.BindResponder(handler.processor));
    EXPECT_EQ(handler.path, "/video?id=1");
    EXPECT_EQ(handler.headers, (communicate::HeaderList{{"Host", "127.0.0.1:7800"}, {"Range", "bytes=0-"}}));
    HttpResponseOperator& reply = *handler.kept;
    ASSERT_TRUE(reply.SendHead(206, 1000, {{"Content-Type", "video/mp4"}}));
    // The head can be sent once; the refused call leaves the first head as it was, as the drained
    // text shows.
    EXPECT_FALSE(reply.SendHead(200, 5, {}));
    EXPECT_EQ(Drain(),
              "HTTP/1.1 206 Partial Content\r\nContent-Length: 1000\r\nConnection: keep-alive\r\n"
              "Content-Type: video/mp4\r\n\r\n");
    const std::string body(1000, 'v');
    ASSERT_TRUE(reply.WriteBody(reinterpret_cast<const std::uint8_t*>(body.data()), 600));
    // The head was drained above and no longer takes up the window, so just the 600 queued body
    // bytes are missing from it.
    EXPECT_EQ(reply.GetWritable(), THttpExchange::kReplyWindow - 600);
    EXPECT_EQ(Drain().size(), 600u);
    // The queue is empty, but 600 of the 1000 promised bytes do not make a finished reply, and
    // HasOutgoing stays true while it is open.
    EXPECT_FALSE(exchange_.FinishReplyIfDone());
    EXPECT_TRUE(exchange_.HasOutgoing());
    ASSERT_TRUE(reply.WriteBody(reinterpret_cast<const std::uint8_t*>(body.data()), 400));
    // Not finished while the last bytes still wait to be sent.
    EXPECT_FALSE(exchange_.FinishReplyIfDone());
    EXPECT_EQ(Drain().size(), 400u);
    EXPECT_TRUE(exchange_.FinishReplyIfDone());
    EXPECT_TRUE(exchange_.IsIdleAfterResponse());
    EXPECT_FALSE(exchange_.HasOutgoing());
    // The operator is inert once the reply is done.
    EXPECT_FALSE(reply.SendHead(200, 0, {}));
    EXPECT_FALSE(reply.WriteBody(reinterpret_cast<const std::uint8_t*>("x"), 1));
    EXPECT_EQ(reply.GetWritable(), 0);
    EXPECT_EQ(Drain(), "");

    // The same connection carries the next request.
    Receive("GET /next HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(message_.valid);
    EXPECT_EQ(message_.path, "/next");
}

TEST_F(ServerReply, FileSpansGoOutInTheOrderTheyWereWritten) {
    test::TempDir dir;
    const std::filesystem::path path = dir.path() / "body";
    std::ofstream(path, std::ios::binary) << "0123456789abcdef";
    // Each call opens the file anew and gives the descriptor to a shared FileDescriptor, so no
    // span relies on another's descriptor.
    const auto span = [&](std::int64_t offset, std::int64_t length) {
        return plat::FileSpan{std::make_shared<const plat::FileDescriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
                              offset, length};
    };
    Receive("GET /f HTTP/1.1\r\n\r\n");
    Handler handler;
    ASSERT_TRUE(exchange_.BindResponder(handler.processor));
    HttpResponseOperator& reply = *handler.kept;
    EXPECT_FALSE(reply.WriteBodyFile(span(0, 4))) << "no head yet";
    // The promised length is the sum of the four writes below: 4 + 2 + 3 + 3 = 12.
    ASSERT_TRUE(reply.SendHead(200, 12, {{"Connection", "close"}}));
    // The head is still queued at this point, so the body's use of the window is measured from
    // here and not from kReplyWindow.
    const std::int32_t afterHead = reply.GetWritable();
    ASSERT_TRUE(reply.WriteBodyFile(span(10, 4)));
    ASSERT_TRUE(reply.WriteBody(reinterpret_cast<const std::uint8_t*>("--"), 2));
    ASSERT_TRUE(reply.WriteBodyFile(span(0, 3)));
    ASSERT_TRUE(reply.WriteBodyFile(span(5, 3)));
    EXPECT_FALSE(reply.WriteBodyFile(plat::FileSpan{})) << "a span without a file";
    // Spans count against the window as bytes do, though none are copied.
    EXPECT_EQ(reply.GetWritable(), afterHead - 12);
    const std::string sent = Drain();
    // Skips the head and its empty line. Offset 10 of the file gives "abcd", then come the two
    // bytes from memory, offset 0 gives "012" and offset 5 gives "567".
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), "abcd--012567");
    EXPECT_TRUE(exchange_.FinishReplyIfDone());
    // The reply said it closes the connection, so it does.
    EXPECT_TRUE(exchange_.IsDoneAndClosing());
}

TEST_F(ServerReply, AChunkedReplyTakesNoFileSpan) {
    test::TempDir dir;
    const std::filesystem::path path = dir.path() / "body";
    std::ofstream(path, std::ios::binary) << "0123";
    Receive("GET /live HTTP/1.1\r\n\r\n");
    Handler handler;
    ASSERT_TRUE(exchange_.BindResponder(handler.processor));
    HttpResponseOperator& reply = *handler.kept;
    // A length of -1 means it is not known ahead, which selects chunked coding.
    ASSERT_TRUE(reply.SendHead(200, -1, {}));
    EXPECT_FALSE(reply.WriteBodyFile(
        {std::make_shared<const plat::FileDescriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), 0, 4}));
    // Ends the reply. The output below holds just the head and the terminator, so the refused span
    // left nothing behind.
    ASSERT_TRUE(reply.WriteBody(nullptr, 0));
    EXPECT_EQ(Drain(), "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
}

TEST_F(ServerReply, ChunkedReplyEndsWithItsTerminator) {
    Receive("GET /live HTTP/1.1\r\n\r\n");
    Handler handler;
    // Sends the head from within the request callback, before BindResponder has returned, which
    // has to work as well as sending it later.
    handler.answer = [](HttpResponseOperator& reply) { reply.SendHead(200, -1, {}); };
    ASSERT_TRUE(exchange_.BindResponder(handler.processor));
    HttpResponseOperator& reply = *handler.kept;
    EXPECT_EQ(Drain(), "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n");
    // An open chunked reply is not finished, however little is queued.
    EXPECT_FALSE(exchange_.FinishReplyIfDone());
    EXPECT_TRUE(exchange_.HasOutgoing());
    ASSERT_TRUE(reply.WriteBody(reinterpret_cast<const std::uint8_t*>("hello"), 5));
    // Each write becomes one chunk: its size, the bytes, and a line end after each.
    EXPECT_EQ(Drain(), "5\r\nhello\r\n");
    // A length of 0 ends the reply in the regular way and queues the closing zero-size chunk.
    ASSERT_TRUE(reply.WriteBody(nullptr, 0));
    EXPECT_EQ(Drain(), "0\r\n\r\n");
    EXPECT_TRUE(exchange_.FinishReplyIfDone());
    EXPECT_FALSE(reply.WriteBody(reinterpret_cast<const std::uint8_t*>("x"), 1));
}

TEST_F(ServerReply, ShortReplyEndedEarlyCountsAsFinished) {
    Receive("GET /cut HTTP/1.1\r\n\r\n");
    Handler handler;
    ASSERT_TRUE(exchange_.BindResponder(handler.processor));
    HttpResponseOperator& reply = *handler.kept;
    ASSERT_TRUE(reply.SendHead(200, 10, {{"Connection", "close"}}));
    ASSERT_TRUE(reply.WriteBody(reinterpret_cast<const std::uint8_t*>("abc"), 3));
    // A length of -1 ends the reply early, unlike 0. Three of the ten promised bytes were written,
    // and the reply still counts as finished once those are sent.
    ASSERT_TRUE(reply.WriteBody(nullptr, -1));
    EXPECT_NE(Drain().find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(exchange_.FinishReplyIfDone());
    // The reader of the cut body learns of it only when the connection ends.
    EXPECT_TRUE(exchange_.IsDoneAndClosing());
}

TEST_F(ServerReply, DeclinedRequestLeavesNothingBoundAndTheOperatorInert) {
    Receive("GET /other HTTP/1.1\r\n\r\n");
    Handler handler;
    handler.takes = false;
    EXPECT_FALSE(exchange_.BindResponder(handler.processor));
    // The reference in kept keeps the operator alive, but declining cut it off from the exchange,
    // so the call is refused.
    EXPECT_FALSE(handler.kept->SendHead(200, 0, {}));
    EXPECT_EQ(exchange_.TakeResponder(), nullptr);
    EXPECT_EQ(Drain(), "");
    // Another handler may still answer.
    EXPECT_TRUE(exchange_.BindResponder(nullptr));
}

TEST_F(ServerReply, ASecondRequestWaitsForTheFirstReply) {
    Receive("GET /one HTTP/1.1\r\n\r\nGET /two HTTP/1.1\r\n\r\n");
    EXPECT_EQ(message_.path, "/one");
    THttpMessage second;
    // The second request is already buffered, but it is not handed out while the first has no
    // finished reply. That keeps replies in the order of their requests.
    EXPECT_FALSE(exchange_.Process(1, second));
    ASSERT_TRUE(exchange_.BindResponder(nullptr));
    // The 404 has to leave the queue first, since unsent bytes would keep the reply open.
    Drain();
    ASSERT_TRUE(exchange_.FinishReplyIfDone());
    // No new bytes are received in between; the request comes from what the first Received left
    // over.
    ASSERT_TRUE(exchange_.Process(1, second));
    EXPECT_EQ(second.path, "/two");
}

TEST_F(ServerReply, WritesFromAnotherThreadNeverReachADestroyedExchange) {
    // Declared outside the inner block so that the operator it keeps outlives the exchange.
    Handler handler;
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::thread writer;
    {
        auto exchange = std::make_unique<THttpExchange>(5);
        const std::string request = "GET /s HTTP/1.1\r\n\r\n";
        exchange->Received(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
        THttpMessage message;
        ASSERT_TRUE(exchange->Process(1, message));
        ASSERT_TRUE(exchange->BindResponder(handler.processor));
        // Chunked, so no promised length limits how much the writer may add.
        ASSERT_TRUE(handler.kept->SendHead(200, -1, {}));
        writer = std::thread([&] {
            while (!stop) {
                if (!handler.kept->WriteBody(reinterpret_cast<const std::uint8_t*>("data"), 4)) ++refused;
                handler.kept->GetWritable();
            }
        });
        while (handler.kept->GetWritable() > THttpExchange::kReplyWindow - 4000) std::this_thread::yield();
        // The loop above waited until 4000 bytes of the window were in use, far more than the head
        // takes, so the writer is known to be active when the exchange goes away. From then on its
        // calls have to be refused and must not touch the freed object.
        exchange.reset();
    }
    while (refused == 0) std::this_thread::yield();
    stop = true;
    // The writer uses handler, stop and refused by reference, so it must end before they go out of
    // scope.
    writer.join();
    EXPECT_GT(refused.load(), 0);
}

}  // namespace
