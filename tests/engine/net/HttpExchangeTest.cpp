/*
 * Drives THttpExchange without a socket: a test passes bytes to Received and then calls Process,
 * whose first argument stands for the result of the read, with 0 for a close and -1 for an error.
 * Client sets up the outgoing side with a THttpStreamReply attached, and that reply's callbacks
 * write what they see into a Recorder as short texts. The delivery tests compare these texts with
 * the expected sequence. Other tests use a bare exchange, where a finished message is buffered and
 * handed back through THttpMessage. The recorder must outlive the exchange, since letting go of
 * the reply calls back into it.
 */
#include "engine/net/http/THttpExchange.h"
#include "engine/net/http/THttpStreamReply.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using communicate::THttpStreamReply;
using communicate::detail::THttpExchange;
using communicate::detail::THttpMessage;
using communicate::detail::THttpRequestHead;

/// What a stream reply saw, in order: "head:<code>:<status>", "<length>@<offset>"
/// for data, "end:<length>" for the closing data call, and "closed".
struct Recorder {
    std::vector<std::string> calls;
    std::string body;
    // Limits the data callback answers, one per call; then "keep".
    std::vector<std::int32_t> limits;
    // Index of the next answer in limits. It moves on only with data calls, so the closing call
    // uses none up.
    std::size_t next = 0;

    // The reply is handed to an exchange by the caller. It keeps a bare pointer to this recorder
    // as its user value, so the recorder may not move or go away before the closed call.
    THttpStreamReply* MakeReply(std::int32_t limit) {
        auto* reply = new THttpStreamReply;
        reply->SetRecvLimit(limit);
        reply->SetCallbacks(&Recorder::Data, &Recorder::Response, &Recorder::Close, nullptr, this);
        return reply;
    }

    static std::int32_t Data(void* user, std::int64_t offset, const std::uint8_t* data, std::int32_t length,
                             std::int64_t, std::int64_t) {
        auto* self = static_cast<Recorder*>(user);
        // A null pointer marks the closing call, which carries an outcome in length instead of a
        // size: 0 for a whole body, -1 for a broken transfer.
        if (!data) {
            self->calls.push_back("end:" + std::to_string(length));
            return THttpStreamReply::kKeepLimit;
        }
        self->calls.push_back(std::to_string(length) + "@" + std::to_string(offset));
        self->body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        // The answer takes effect for the next piece: a positive number is the new limit, 0 lifts
        // the limit, and -1 stops the delivery.
        return self->next < self->limits.size() ? self->limits[self->next++] : THttpStreamReply::kKeepLimit;
    }
    static std::int32_t Response(void* user, std::int64_t, std::int32_t code, std::int32_t status, std::int64_t,
                                 std::int64_t, const communicate::HeaderList&, const communicate::TextList&) {
        // A code of 0 goes with a head that arrived. The failures tested below give 9 or 10, with
        // status 0 if no status line was read.
        static_cast<Recorder*>(user)->calls.push_back("head:" + std::to_string(code) + ":" + std::to_string(status));
        return THttpStreamReply::kKeepLimit;
    }
    static void Close(void* user) { static_cast<Recorder*>(user)->calls.push_back("closed"); }
};

/// An outgoing exchange with a reply attached and a request sent.
struct Client {
    // The reply is attached before the request is queued, as the exchange takes the Range line of
    // the request from it.
    explicit Client(Recorder& recorder, std::int32_t limit) : exchange(7) {
        exchange.SetTexts("host", "127.0.0.1");
        THttpStreamReply* reply = recorder.MakeReply(limit);
        exchange.AttachReply(reply);
        THttpRequestHead head;
        head.path = "/";
        EXPECT_EQ(exchange.QueueRequest(head), 0);
    }
    /// Bytes arrive in one read; true when a message completed.
    bool Read(const std::string& bytes) {
        exchange.Received(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        return exchange.Process(static_cast<std::int64_t>(bytes.size()), message);
    }
    // Follows the convention of a socket read that returns 0: nothing is added, and Process learns
    // of the close from its count.
    bool PeerClosed() {
        exchange.Received(nullptr, 0);
        return exchange.Process(0, message);
    }
    THttpExchange exchange;
    THttpMessage message;
};

// Each field passed in must bring its own CRLF; the one added here is the empty line that ends the
// head.
std::string Head(const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + "\r\n"; }
// Letters run through the alphabet by position, so Body(n) is the start of every longer Body.
// Reads can therefore be cut from a longer one with substr, and a lost or swapped piece shows up
// when the delivered bytes are compared.
std::string Body(std::size_t n) {
    std::string body;
    for (std::size_t i = 0; i < n; ++i) body.push_back(static_cast<char>('a' + i % 26));
    return body;
}
std::string Len(std::size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; }

// limit is the piece size set before the transfer starts, with 0 for none. limits holds what the
// data callback answers, call by call, and stays empty where the first limit is kept.
struct DeliveryCase {
    const char* name;
    std::int32_t limit;
    std::vector<std::string> reads;
    /// After the reads: 1 nothing more, 0 the peer closes, -1 a read error.
    int ending;
    std::vector<std::string> calls;
    std::vector<std::int32_t> limits = {};
};

class Delivery : public testing::TestWithParam<DeliveryCase> {};

TEST_P(Delivery, CallsTheReplyInPiecesOfItsLimit) {
    const DeliveryCase& c = GetParam();
    Recorder recorder;
    recorder.limits = c.limits;
    {
        // The inner scope destroys the client before the comparison. This releases the reply, so
        // that closed is on record in the cases where the transfer itself did not end.
        Client client(recorder, c.limit);
        std::string sent;
        for (const std::string& read : c.reads) {
            sent += read;
            client.Read(read);
        }
        if (c.ending == 0) client.PeerClosed();
        // A failed read brings no bytes, so Process is called without Received.
        if (c.ending < 0) client.exchange.Process(-1, client.message);
    }
    EXPECT_EQ(recorder.calls, c.calls);
    // Whatever was delivered is the body, in order.
    EXPECT_EQ(recorder.body, Body(recorder.body.size()));
}

// With a limit, a piece is delivered once it is full or the body is complete. Of 3000 bytes at
// limit 1024, two pieces go out and 952 remain: they wait if 5000 were declared and are delivered
// if 3000 were. In limitZeroBatches the fifth read takes the total to 25000, past 20580, so the
// next reads of 5000 wait at 5000 and 10000 and go out together at 15000. In chunkedInPieces the 2
// bytes of the first read are too few for a piece of 4, and the last 3 wait for the final chunk.
INSTANTIATE_TEST_SUITE_P(
    Bodies, Delivery,
    testing::Values(
        DeliveryCase{"limit1024RestWaits",
                     1024,
                     {Head(Len(5000)) + Body(3000)},
                     1,
                     {"head:0:200", "1024@0", "1024@1024", "closed"}},
        DeliveryCase{"limit1024Complete",
                     1024,
                     {Head(Len(3000)) + Body(3000)},
                     1,
                     {"head:0:200", "1024@0", "1024@1024", "952@2048", "end:0", "closed"}},
        DeliveryCase{"limitChangedByCallback",
                     1000,
                     {Head(Len(2500)) + Body(2500)},
                     1,
                     {"head:0:200", "1000@0", "500@1000", "500@1500", "500@2000", "end:0", "closed"},
                     {500}},
        DeliveryCase{"limitZeroMidLoopDeliversRest",
                     1000,
                     {Head(Len(2500)) + Body(2500)},
                     1,
                     {"head:0:200", "1000@0", "1500@1000", "end:0", "closed"},
                     {0}},
        DeliveryCase{
            "stopFromDataCallback", 1000, {Head(Len(5000)) + Body(2500)}, 1, {"head:0:200", "1000@0", "closed"}, {-1}},
        // Every read is handed over until 20580 bytes have passed; then reads
        // up to 10239 bytes wait for more.
        DeliveryCase{
            "limitZeroBatches",
            0,
            {Head(Len(100000)) + Body(5000), Body(30000).substr(5000, 5000), Body(30000).substr(10000, 5000),
             Body(30000).substr(15000, 5000), Body(30000).substr(20000, 5000), Body(30000).substr(25000, 5000),
             Body(35000).substr(30000, 5000), Body(40000).substr(35000, 5000)},
            1,
            {"head:0:200", "5000@0", "5000@5000", "5000@10000", "5000@15000", "5000@20000", "15000@25000", "closed"}},
        DeliveryCase{
            "brokenAfterHead", 0, {Head(Len(5000)) + Body(100)}, -1, {"head:0:200", "100@0", "end:-1", "closed"}},
        DeliveryCase{"readUntilClose", 0, {Head("") + Body(300)}, 0, {"head:0:200", "300@0", "end:0", "closed"}},
        DeliveryCase{"chunked",
                     0,
                     {Head("Transfer-Encoding: chunked\r\n") + "5\r\nabcde\r\n6\r\nfghijk\r\n0\r\n\r\n"},
                     1,
                     {"head:0:200", "11@0", "end:0", "closed"}},
        DeliveryCase{"chunkedInPieces",
                     4,
                     {Head("Transfer-Encoding: chunked\r\n") + "5\r\nab", "cde\r\n6\r\nfghijk\r\n0\r", "\n\r\n"},
                     1,
                     {"head:0:200", "4@0", "4@4", "3@8", "end:0", "closed"}},
        // The peer closing inside a chunked body is a broken transfer.
        DeliveryCase{"chunkedCutShort",
                     0,
                     {Head("Transfer-Encoding: chunked\r\n") + "5\r\nabcde\r\n"},
                     0,
                     {"head:0:200", "5@0", "end:-1", "closed"}},
        DeliveryCase{"notFoundBodyDropped",
                     0,
                     {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
                     1,
                     {"head:0:404", "closed"}},
        // A peer that closes normally before the declared length broke the
        // transfer as much as one that resets.
        DeliveryCase{
            "fixedLengthCutShort", 0, {Head(Len(5000)) + Body(100)}, 0, {"head:0:200", "100@0", "end:-1", "closed"}},
        DeliveryCase{"fixedLengthWholeThenClosed",
                     0,
                     {Head(Len(100)) + Body(100)},
                     0,
                     {"head:0:200", "100@0", "end:0", "closed"}},
        // The transfer coding wins over a length sent beside it.
        DeliveryCase{"chunkedOverridesLength",
                     0,
                     {Head("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n") + "5\r\nabcde\r\n0\r\n\r\n"},
                     1,
                     {"head:0:200", "5@0", "end:0", "closed"}},
        DeliveryCase{"chunkedInAnyCase",
                     0,
                     {Head("Transfer-Encoding: gzip, CHUNKED\r\n") + "5\r\nabcde\r\n0\r\n\r\n"},
                     1,
                     {"head:0:200", "5@0", "end:0", "closed"}},
        // No body, whatever the head says, and no waiting for the peer to close.
        DeliveryCase{"noContent",
                     0,
                     {"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n"},
                     1,
                     {"head:0:204", "end:0", "closed"}},
        DeliveryCase{"notModified",
                     0,
                     {"HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n"},
                     1,
                     {"head:0:304", "closed"}}),
    [](const testing::TestParamInfo<DeliveryCase>& info) { return std::string(info.param.name); });

TEST(HttpExchange, EndNoticesForFailedTransfers) {
    struct Case {
        const char* name;
        std::string address;
        std::string received;
        std::vector<std::string> calls;
    };
    // The code depends on how far the transfer got. Without a head it is 9 if an address was known
    // and 10 if the address is empty. A cut head still gives 9, but with the 200 already read from
    // its first line. Once the head has been reported, the failure arrives as a closing data call
    // with -1 instead of a second head.
    for (const Case& c :
         {Case{"refused", "127.0.0.1", "", {"head:9:0", "closed"}}, Case{"unresolved", "", "", {"head:10:0", "closed"}},
          Case{"partialHead", "127.0.0.1", "HTTP/1.1 200 OK\r\nContent-Le", {"head:9:200", "closed"}},
          Case{"brokenAfterHead", "127.0.0.1", Head(Len(10)) + "abc", {"head:0:200", "3@0", "end:-1", "closed"}}}) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        {
            Client client(recorder, 0);
            // Replaces the address that the constructor set, so that the empty one can stand for a
            // name that was not resolved.
            client.exchange.SetTexts("host", c.address);
            if (!c.received.empty()) client.Read(c.received);
            THttpMessage final;
            // End reports to the reply and also fills in a message, which names the host so that
            // its receiver can tell which transfer failed.
            client.exchange.End(final);
            EXPECT_EQ(final.hostText, "host");
        }
        EXPECT_EQ(recorder.calls, c.calls);
    }
}

TEST(HttpExchange, RedirectIsAMessageNotAResponse) {
    Recorder recorder;
    Client client(recorder, 0);
    EXPECT_TRUE(
        client.Read("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/next\r\nContent-Length: 2\r\n"
                    "Connection: keep-alive\r\n\r\nok"));
    // The reply has seen neither the head nor the body of the redirect, so it can still serve the
    // request that follows it.
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(client.message.status, 302);
    EXPECT_EQ(client.message.location, "http://127.0.0.1/next");
    EXPECT_EQ(client.exchange.GetState(), THttpExchange::kFinished);
    // The 2-byte body has been read to its end and the peer keeps the connection, so the link is
    // free for another request.
    EXPECT_TRUE(client.exchange.IsIdleAfterResponse());
    // Detaching passes the reply to the caller, who must release it. The closed call comes only
    // then, which shows that the exchange had not let go of it before.
    THttpStreamReply* reply = client.exchange.DetachReply();
    ASSERT_NE(reply, nullptr);
    reply->Release();
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"closed"});
}

TEST(HttpExchange, RangeHeaderFromTheReply) {
    struct Case {
        std::int64_t offset;
        std::int64_t length;
        std::string line;
    };
    // The last byte of a range is inclusive: offset 100 with length 50 ends at 100 + 50 - 1 = 149.
    // A length of -1 leaves the end open, and an offset of -1 asks for no range at all.
    for (const Case& c :
         {Case{100, -1, "Range: bytes=100-\r\n"}, Case{100, 50, "Range: bytes=100-149\r\n"}, Case{-1, -1, ""}}) {
        THttpExchange exchange(1);
        auto* reply = new THttpStreamReply;
        reply->SetRange(c.offset, c.length);
        exchange.AttachReply(reply);
        THttpRequestHead head;
        head.path = "/f";
        head.connection = "close";
        ASSERT_EQ(exchange.QueueRequest(head), 0);
        EXPECT_EQ(exchange.GetState(), THttpExchange::kRequestQueued);
        const std::string body = "xyz";
        // Raw bytes queue up behind the head, and after Commit both come out of NextToSend as one
        // block. The request itself sets no range, so the Range line seen there can only come from
        // the reply.
        exchange.QueueRaw(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
        exchange.Commit();
        const std::uint8_t* data = nullptr;
        std::size_t length = 0;
        ASSERT_TRUE(exchange.NextToSend(data, length));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length),
                  "GET /f HTTP/1.1\r\nConnection: close\r\n" + c.line + "\r\nxyz");
        // NextToSend only shows the bytes; Sent is what removes them. After the full length
        // nothing may be left, or the request would go out twice.
        exchange.Sent(length);
        EXPECT_FALSE(exchange.NextToSend(data, length));
        EXPECT_FALSE(exchange.HasOutgoing());
    }
    THttpExchange exchange(1);
    THttpRequestHead head;
    // Method 3 cannot be serialised, and QueueRequest passes that on as -1.
    head.method = 3;
    EXPECT_EQ(exchange.QueueRequest(head), -1);
}

TEST(HttpExchange, MalformedOrOversizedInputAborts) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // hugeHead never ends its line, so a size limit must stop it. hugeBufferedBody is refused on
    // its declared length alone, since no reply is attached to stream it and all of it would have
    // to be held. A request whose coding does not end in chunked gives no way to tell where its
    // body stops.
    for (const Case& c : {Case{"garbage", "\x16\x03\x01 not http\r\n\r\n"},
                          Case{"hugeHead", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'x')},
                          Case{"hugeBufferedBody", "HTTP/1.1 200 OK\r\nContent-Length: 9000000\r\n\r\n"},
                          Case{"statusBelow100", "HTTP/1.1 99 Low\r\nContent-Length: 0\r\n\r\n"},
                          Case{"statusAbove599", "HTTP/1.1 600 High\r\nContent-Length: 0\r\n\r\n"},
                          Case{"requestOfOtherCoding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n"}}) {
        SCOPED_TRACE(c.name);
        THttpExchange exchange(1);
        THttpMessage message;
        exchange.Received(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        // False alone would also mean that more bytes are needed, so the abort is checked
        // separately.
        EXPECT_FALSE(exchange.Process(static_cast<std::int64_t>(c.bytes.size()), message));
        EXPECT_TRUE(exchange.IsAborted());
    }
}

TEST(HttpExchange, StatusHookSeesOddStatusesFirst) {
    std::vector<std::int32_t> seen;
    for (const std::string line : {"HTTP/1.1 200 OK", "HTTP/1.1 601 Odd"}) {
        THttpExchange exchange(1);
        exchange.SetStatusHook([&](std::int32_t status) { seen.push_back(status); });
        const std::string bytes = line + "\r\nContent-Length: 0\r\n\r\n";
        exchange.Received(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        THttpMessage message;
        const bool odd = line.ends_with("Odd");
        // Only the status differs between the two replies. The hook must see 601 although the
        // exchange then aborts, and it must not be called for 200.
        EXPECT_EQ(exchange.Process(static_cast<std::int64_t>(bytes.size()), message), !odd);
        EXPECT_EQ(exchange.IsAborted(), odd) << "a status past 599 is a malformed reply";
    }
    EXPECT_EQ(seen, std::vector<std::int32_t>{601});
}

TEST(HttpExchange, BodyCutShortIsNoValidMessage) {
    for (const bool withReply : {false, true}) {
        SCOPED_TRACE(withReply ? "streamed" : "buffered");
        Recorder recorder;
        Client client(recorder, 0);
        // Client has attached a reply, so the buffered case takes it off again. DetachReply hands
        // over ownership, and Release ends it.
        if (!withReply) client.exchange.DetachReply()->Release();
        EXPECT_FALSE(client.Read(Head(Len(100)) + Body(40)));
        // A cut response is still reported as a message, so that the waiting side learns that the
        // transfer is over; valid tells it that the body is not whole.
        ASSERT_TRUE(client.PeerClosed()) << "the transfer ends at once";
        EXPECT_FALSE(client.message.valid);
        if (!withReply) {
            // The 40 bytes that did arrive stay in the message.
            EXPECT_EQ(client.message.body.size(), 40u);
        }
    }
}

TEST(HttpExchange, RequestCutShortIsDropped) {
    THttpExchange exchange(1);
    THttpMessage message;
    const std::string request = "POST /a HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc";
    exchange.Received(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
    // The count is 1 although more bytes came in: Process finds the bytes where Received put them,
    // and needs the count to tell data from a close or an error.
    EXPECT_FALSE(exchange.Process(1, message));
    exchange.Received(nullptr, 0);
    // Only 3 of 10 body bytes came. Unlike a cut response, a cut request is not passed on at all:
    // there is no message, and the exchange aborts.
    EXPECT_FALSE(exchange.Process(0, message));
    EXPECT_TRUE(exchange.IsAborted());
}

TEST(HttpExchange, AcceptedLinkHoldsNoMoreThanOneRequestWhileReplying) {
    THttpExchange exchange(1);
    THttpMessage message;
    const std::string request = "GET /a HTTP/1.1\r\n\r\n";
    exchange.Received(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
    ASSERT_TRUE(exchange.Process(1, message));
    // The reply is still open; the peer keeps sending.
    const std::string flood(1 << 20, 'x');
    // held counts the bytes sent before this pass. The exchange has to stand up to kMaxHeldRequest
    // of them, and the last pass, which adds one more MiB, takes it past that limit. Until the
    // reply is finished no second message may come out.
    for (std::size_t held = 0; held <= THttpExchange::kMaxHeldRequest; held += flood.size()) {
        EXPECT_FALSE(exchange.IsAborted()) << held;
        exchange.Received(reinterpret_cast<const std::uint8_t*>(flood.data()), flood.size());
        EXPECT_FALSE(exchange.Process(1, message));
    }
    EXPECT_TRUE(exchange.IsAborted());
}

TEST(HttpExchange, MessagesWithoutReplyCarryTheirBody) {
    THttpExchange exchange(1);
    THttpMessage message;
    const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhelloHTTP";
    // The first read stops 6 bytes early, after hel, so the message is not complete. The second
    // brings lo and the 4 bytes HTTP, which lie beyond the declared length of 5 and must not end
    // up in the body.
    exchange.Received(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() - 6);
    EXPECT_FALSE(exchange.Process(1, message));
    exchange.Received(reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size() - 6, 6);
    ASSERT_TRUE(exchange.Process(1, message));
    EXPECT_EQ(std::string(message.body.begin(), message.body.end()), "hello");
    // The body is no binary frame, so the kind is 255 and the bytes are passed on unchanged.
    EXPECT_EQ(message.frameKind, 255);
    EXPECT_TRUE(message.valid);
    // The peer announced Connection: close, so after this message the link is to be closed and not
    // used again.
    EXPECT_TRUE(exchange.IsDoneAndClosing());
}

}  // namespace
