// The HTTP client against real peers on loopback: a Python upstream with
// ranges, chunked bodies, a redirect and a missing page; raw sockets that
// misbehave; curl against the client's own listener; tinyproxy.
#include "engine/net/dns/DNS.h"
#include "engine/net/http/HttpClient.h"
#include "engine/net/http/HttpResponseOperator.h"
#include "engine/net/http/HttpResponseProcessor.h"
#include "engine/net/http/THttpStreamReply.h"

#include "support/ChildProcess.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/UpstreamPayload.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using communicate::THttpStreamReply;
using communicate::detail::DNS;
using communicate::detail::HttpClient;
using communicate::detail::THttpMessage;
using communicate::detail::THttpSendRequest;

/// What one reply saw, guarded for the test thread: "head:<code>:<status>",
/// "end:<length>@<offset>" and "closed"; data calls fill `body`.
struct Sink {
    // Held by the callbacks and by Has, Calls and Body. The lengths and exchangeId are written
    // under it but read bare by the tests, which holds because those reads come after Has has seen
    // "closed".
    std::mutex mutex;
    std::vector<std::string> calls;
    std::string body;
    // Both lengths stay at -2 until a head arrives, so comparing them with real sizes also fails
    // when Response did not run.
    std::int64_t contentLength = -2;
    std::int64_t totalLength = -2;
    std::int64_t exchangeId = 0;
    // Runs inside Response after the mutex is released, so the hook may call Has or Body without
    // locking itself out. Set it before the request is sent, since Response reads it without the
    // lock.
    std::function<void(std::int64_t)> onHead;

    // The reply keeps a raw pointer to this sink, so the sink must outlive the last callback.
    // Waiting for "closed" ensures that, as it is the last call in the expected lists. Tests pass
    // the new reply straight to a request and do not delete it.
    THttpStreamReply* Make(std::int32_t limit, std::int64_t offset = -1, std::int64_t length = -1) {
        auto* reply = new THttpStreamReply;
        reply->SetRecvLimit(limit);
        reply->SetRange(offset, length);
        reply->SetCallbacks(&Sink::Data, &Sink::Response, &Sink::Close, nullptr, this);
        return reply;
    }
    bool Has(const std::string& call) {
        const std::lock_guard lock(mutex);
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    std::vector<std::string> Calls() {
        const std::lock_guard lock(mutex);
        return calls;
    }
    std::string Body() {
        const std::lock_guard lock(mutex);
        return body;
    }

    // A null data pointer marks the end call, not a piece of the body. The length is then a
    // result, 0 for a complete body and -1 for a broken one, and the offset tells how many body
    // bytes came before it.
    static std::int32_t Data(void* user, std::int64_t offset, const std::uint8_t* data, std::int32_t length,
                             std::int64_t, std::int64_t) {
        auto* self = static_cast<Sink*>(user);
        const std::lock_guard lock(self->mutex);
        if (data) {
            self->body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        } else {
            self->calls.push_back("end:" + std::to_string(length) + "@" + std::to_string(offset));
        }
        return THttpStreamReply::kKeepLimit;
    }
    static std::int32_t Response(void* user, std::int64_t exchangeId, std::int32_t code, std::int32_t status,
                                 std::int64_t contentLength, std::int64_t totalLength, const communicate::HeaderList&,
                                 const communicate::TextList&) {
        auto* self = static_cast<Sink*>(user);
        {
            const std::lock_guard lock(self->mutex);
            // The code is 0 when a server's head arrived, whatever its status. The failure tests
            // expect 9 for a connection that yields no head and 10 for a name that does not
            // resolve, both with status 0.
            self->calls.push_back("head:" + std::to_string(code) + ":" + std::to_string(status));
            self->contentLength = contentLength;
            self->totalLength = totalLength;
            self->exchangeId = exchangeId;
        }
        if (self->onHead) self->onHead(exchangeId);
        return THttpStreamReply::kKeepLimit;
    }
    static void Close(void* user) {
        auto* self = static_cast<Sink*>(user);
        const std::lock_guard lock(self->mutex);
        self->calls.push_back("closed");
    }
};

// One OnReceive call, kept for the test thread. The id is the context given with the request, by
// which Message finds the answer; linkId names the connection it came over.
struct Received {
    std::int64_t id;
    std::int64_t linkId;
    THttpMessage message;
};

/// What the peer on `link` sent up to the end of its head; less when it
/// stops first.
std::string ReadHead(int link) {
    std::string head;
    char buffer[4096];
    // A recv may bring part of the head or run past its end, so the search covers the text
    // gathered so far, and bytes after the blank line stay in the result.
    while (head.find("\r\n\r\n") == std::string::npos && test::Readable(link)) {
        const ssize_t got = ::recv(link, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return head;
}

// Lets names under .invalid fail at once without asking the machine's resolver, whose delay and
// answer could vary. Other names go to getaddrinfo unchanged. The host must not be null, as it is
// made into a string first.
int FailingLookup(const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
    if (std::string(host).ends_with(".invalid")) return EAI_NONAME;
    return ::getaddrinfo(host, service, hints, result);
}

// Gives each test its own upstream process and a started client. The client's worker reports
// through OnReceive into received_, and the test thread polls that list with Message; mutex_
// guards both the list and the request hook.
class HttpClientTest : public testing::Test {
protected:
    void SetUp() override {
        DNS::SetFamilyMode(2);
        // Waits for the whole line, because stoi on a half-read one would give a wrong port
        // without an error.
        ASSERT_TRUE(upstream_.readUntil("\n")) << "the upstream helper printed no port";
        upstreamPort_ = std::stoi(upstream_.output());
        // The resolver, the callback and the agent text are set before Start, as the worker may
        // use them from then on. The two agent parts are joined on the wire to plimo/2.4.5.
        client_.SetDns(&dns_);
        client_.SetRecvCallback(this, &HttpClientTest::OnReceive);
        client_.SetUserAgent("plimo");
        client_.SetUserAgentSuffix("/2.4.5");
        ASSERT_TRUE(client_.Start());
        ASSERT_GT(client_.GetListenPort(), 0);
    }
    // The worker must end before the members go: mutex_, received_ and onRequest_ are declared
    // after client_, so they are destroyed before it, while OnReceive uses all three. Some tests
    // have already stopped the client themselves, which makes this a second stop.
    void TearDown() override { client_.Stop(); }

    std::string Upstream(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(upstreamPort_) + path;
    }
    // Sends a request without body, extra headers or proxy. Despite the name the method on the
    // wire is POST, as the proxy log checked further down shows. The context comes back as the id
    // in OnReceive.
    bool Get(const std::string& url, THttpStreamReply* reply, std::int64_t context, bool keepAlive = false) {
        return client_.HttpRequest(url, false, context, std::nullopt, {}, {}, reply, {}, keepAlive, 0, "");
    }
    // Polls until OnReceive has stored a message with this id and gives nullopt if the wait runs
    // out. The scan does not stop at a match, so the latest of several messages with one id is
    // returned.
    std::optional<Received> Message(std::int64_t id) {
        std::optional<Received> found;
        test::waitUntil([&] {
            const std::lock_guard lock(mutex_);
            for (const Received& r : received_) {
                if (r.id == id) found = r;
            }
            return found.has_value();
        });
        return found;
    }

    static void OnReceive(void* owner, std::int64_t id, std::int64_t linkId, const communicate::TSockAddr&,
                          const THttpMessage& message) {
        auto* self = static_cast<HttpClientTest*>(owner);
        std::function<void(std::int64_t, const THttpMessage&)> onRequest;
        {
            const std::lock_guard lock(self->mutex_);
            // Copied under the lock but called after it, so that a handler may take mutex_ itself
            // or run long without blocking Message.
            onRequest = self->onRequest_;
        }
        // Kind 1 is a request that a peer sent to the client's own listener. The handler runs
        // before the message is stored, so by the time Message finds such a request its handler
        // has returned.
        if (message.kind == 1 && onRequest) onRequest(linkId, message);
        const std::lock_guard lock(self->mutex_);
        self->received_.push_back({id, linkId, message});
    }
    /// Set while the worker may already call `OnReceive`.
    void SetOnRequest(std::function<void(std::int64_t, const THttpMessage&)> handler) {
        const std::lock_guard lock(mutex_);
        onRequest_ = std::move(handler);
    }

    test::ChildProcess upstream_{{"python3", NET_TEST_DIR "/http_upstream.py"}};
    int upstreamPort_ = 0;
    // Stays above client_, which is given its address: members are destroyed in reverse order, so
    // the client goes before the resolver it uses.
    DNS dns_{&FailingLookup, "localhost"};
    HttpClient client_;
    std::mutex mutex_;
    std::vector<Received> received_;
    std::function<void(std::int64_t, const THttpMessage&)> onRequest_;
};

TEST_F(HttpClientTest, RangeDownloadStreamsIntoTheReplyInPieces) {
    Sink sink;
    // Asks for bytes 100 to 149 with a receive limit of 16, less than the body, so a transfer that
    // stalled at the limit would not reach "closed" with all 50 bytes.
    ASSERT_TRUE(Get(Upstream("/data?size=1000"), sink.Make(16, 100, 50), 77));
    ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }));
    // The end offset counts bytes received, so it is 50 and not the position 150 in the resource.
    // The resource's full size of 1000 comes with the head as totalLength.
    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"head:0:206", "end:0@50", "closed"}));
    EXPECT_EQ(sink.Body(), test::upstreamPayload(100, 50));
    EXPECT_EQ(sink.contentLength, 50);
    EXPECT_EQ(sink.totalLength, 1000);
    const auto message = Message(77);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message.status, 206);
    EXPECT_EQ(message->linkId, sink.exchangeId);
}

TEST_F(HttpClientTest, ResponsesOfEachKindReachTheReplyAsTheyShould) {
    struct Case {
        std::string path;
        std::vector<std::string> calls;
        std::string body;
    };
    // The 200 answers get an end call before the close, while the 404 goes straight from head to
    // close and its body is not handed over.
    const Case cases[] = {
        {"/chunked", {"head:0:200", "end:0@19", "closed"}, "hello chunked world"},
        {"/missing", {"head:0:404", "closed"}, ""},
        // A redirect is left to the network object: no head reaches the reply.
        {"/redirect", {"closed"}, ""},
        // The peer closes half way: a broken transfer, whose end call's
        // offset shows the short body.
        {"/cut?size=1000", {"head:0:200", "end:-1@500", "closed"}, test::upstreamPayload(0, 500)},
        {"/data?size=100000", {"head:0:200", "end:0@100000", "closed"}, test::upstreamPayload(0, 100000)},
    };
    // Raised before use, so the five cases get the ids 2 to 6. The redirect is third in the table
    // and has 4, the id looked up after the loop; a case added or moved above it shifts that
    // number.
    std::int64_t context = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Sink sink;
        ASSERT_TRUE(Get(Upstream(c.path), sink.Make(0), ++context));
        ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }));
        EXPECT_EQ(sink.Calls(), c.calls);
        EXPECT_EQ(sink.Body(), c.body);
    }
    // The reply was merely closed, but the redirect's head still arrives through OnReceive, with
    // the location left relative as the server sent it.
    const auto redirect = Message(4);
    ASSERT_TRUE(redirect);
    EXPECT_EQ(redirect->message.status, 302);
    EXPECT_EQ(redirect->message.location, "/data?size=10");
}

TEST_F(HttpClientTest, FailuresBeforeAHeadReachTheReply) {
    // A peer that accepts and closes at once, and a name that does not resolve.
    test::Fd listener(test::BoundSocket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    const int rudePort = test::LocalPort(listener.get());
    // Serves a single connection and closes it unanswered. If none comes, Readable gives up and
    // the thread still ends, so the join cannot hang. The listener is declared earlier and
    // therefore outlives the thread.
    std::jthread rude([&] {
        if (test::Readable(listener.get())) ::close(::accept(listener.get(), nullptr, nullptr));
    });
    // Bound but not listening: the socket holds the port while connects to it are refused.
    test::Fd closedPort(test::BoundSocket(AF_INET, SOCK_STREAM, 0));
    struct Case {
        std::string url;
        std::string head;
    };
    for (const Case& c :
         {Case{"http://127.0.0.1:" + std::to_string(rudePort) + "/", "head:9:0"},
          Case{"http://127.0.0.1:" + std::to_string(test::LocalPort(closedPort.get())) + "/", "head:9:0"},
          Case{"http://nohost.invalid/", "head:10:0"}}) {
        SCOPED_TRACE(c.url);
        Sink sink;
        ASSERT_TRUE(Get(c.url, sink.Make(0), 5));
        // The short limit is part of the check: a failure has to be reported promptly, not after a
        // long time-out.
        ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }, std::chrono::seconds(3)));
        // A failed request still yields one head call with status 0 and then the close, so a
        // caller learns the cause before its reply ends. There is no end call, since no body was
        // begun.
        EXPECT_EQ(sink.Calls(), (std::vector<std::string>{c.head, "closed"}));
    }
}

TEST_F(HttpClientTest, RequestHeadCarriesAgentHostAndBody) {
    Sink sink;
    ASSERT_TRUE(client_.HttpRequest(Upstream("/echo"), false, 9, std::vector<std::uint8_t>{'a', 'b', 'c'}, {}, {},
                                    sink.Make(0), {{"X-Extra", "1"}}, false, 0, ""));
    ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }));
    const std::string echo = sink.Body();
    EXPECT_TRUE(echo.starts_with("POST /echo HTTP/1.1\r\n")) << echo;
    for (const std::string line :
         {"Connection: close", "Content-Type: */*", "Content-Length: 3", "User-Agent: plimo/2.4.5", "X-Extra: 1"}) {
        // The newline is part of the match so that the whole value is compared; without it
        // "Content-Length: 3" would also be found in "Content-Length: 30".
        EXPECT_NE(echo.find(line + "\n"), std::string::npos) << line << " in " << echo;
    }
    EXPECT_NE(echo.find("Host: 127.0.0.1:" + std::to_string(upstreamPort_) + "\n"), std::string::npos) << echo;
}

TEST_F(HttpClientTest, KeptAliveLinkCarriesTheNextRequest) {
    Sink first;
    ASSERT_TRUE(Get(Upstream("/data?size=10"), first.Make(0), 21, true));
    // Waits for the message rather than for "closed", because its linkId is what the second
    // request needs.
    const auto one = Message(21);
    ASSERT_TRUE(one);
    THttpSendRequest request;
    request.flags = HttpClient::kHttpRequestFlags | HttpClient::kFlagKeepAlive;
    request.host = "127.0.0.1";
    request.port = upstreamPort_;
    request.path = "/data?size=20";
    request.context = 22;
    // Asks for the very connection that served the first request. The equal link ids below show
    // that it was used again instead of a new one being opened.
    request.reuseKey = one->linkId;
    Sink second;
    request.reply = second.Make(0);
    ASSERT_TRUE(client_.Send(request));
    const auto two = Message(22);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->linkId, one->linkId);
    ASSERT_TRUE(test::waitUntil([&] { return second.Has("closed"); }));
    EXPECT_EQ(second.Body(), test::upstreamPayload(0, 20));
}

TEST_F(HttpClientTest, QuotaZeroStopsReadingUntilLifted) {
    Sink sink;
    std::atomic<std::int64_t> link{0};
    // Pauses from within the head callback, before the bulk of the body is read. The link is
    // stored last, so the test thread sees a nonzero id only after the pause was requested.
    sink.onHead = [&](std::int64_t id) {
        client_.SetRecvPaused(id, true);
        link = id;
    };
    // 4 MiB is far above the 300000 bytes allowed through while paused, so a pause without effect
    // would show in the half second of waiting.
    const std::size_t size = 4 * 1024 * 1024;
    ASSERT_TRUE(Get(Upstream("/data?size=" + std::to_string(size)), sink.Make(0), 31));
    ASSERT_TRUE(test::waitUntil([&] { return link != 0; }));
    // Paused: no more than the first reads get through, however long it waits.
    EXPECT_FALSE(test::waitUntil([&] { return sink.Body().size() > 300000; }, std::chrono::milliseconds(500)));
    // The full size at the end shows that the pause delayed the remaining bytes and dropped none.
    client_.SetRecvPaused(link, false);
    ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }, std::chrono::seconds(20)));
    EXPECT_EQ(sink.Body().size(), size);
}

TEST_F(HttpClientTest, ControlBytesInTargetOrHeaderAreRefusedBeforeSending) {
    test::Fd listener(test::BoundSocket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(test::LocalPort(listener.get()));
    struct Case {
        const char* name;
        std::string path;
        communicate::HeaderList headers;
    };
    // The cases put a line break into the target, a header value and a header name, a NUL into the
    // target and a DEL into a value. The NUL path is given its length of 4, since a plain literal
    // would end at "/a".
    for (const Case& c :
         {Case{"target", "/a\r\nX-Injected: yes", {}}, Case{"targetNul", std::string("/a\0b", 4), {}},
          Case{"value", "/a", {{"X-Token", "1\r\nX-Injected: yes"}}},
          Case{"name", "/a", {{"X-Injected: yes\r\nX", "1"}}}, Case{"delete", "/a", {{"X-Token", "1\x7F"}}}}) {
        SCOPED_TRACE(c.name);
        Sink sink;
        THttpStreamReply* reply = sink.Make(0);
        // The test's own reference keeps the pointer valid for the Release below, whatever the
        // refused call does with the reply.
        reply->AddRef();
        EXPECT_FALSE(
            client_.HttpRequest(base + c.path, false, 51, std::nullopt, {}, {}, reply, c.headers, false, 0, ""));
        reply->Release();
    }

    // A tab inside a value is no control byte a head must refuse. Sent after
    // the refused ones, it is the first request to reach the server.
    Sink sink;
    ASSERT_TRUE(client_.HttpRequest(base + "/tab", false, 52, std::nullopt, {}, {}, sink.Make(0), {{"X-Token", "a\tb"}},
                                    false, 0, ""));
    std::string head;
    if (test::Readable(listener.get())) {
        // The link closes at the end of this block without an answer. That close is what ends the
        // reply, so the wait for "closed" below depends on it.
        const test::Fd link(::accept(listener.get(), nullptr, nullptr));
        head = ReadHead(link.get());
    }
    ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }));
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    EXPECT_TRUE(requestLine.ends_with(" /tab HTTP/1.1")) << "a refused request reached the server: " << requestLine;
    EXPECT_NE(head.find("\r\nX-Token: a\tb\r\n"), std::string::npos) << head;
}

TEST_F(HttpClientTest, ReplyWithoutBodyOnAKeptAliveLinkEndsAtItsHead) {
    test::Fd listener(test::BoundSocket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    // Both flags are declared before the peer thread, which uses them by reference, so they
    // outlive its join at the end of the test.
    std::atomic<bool> done{false};
    std::atomic<int> peerLink{-1};
    std::jthread peer([&] {
        if (!test::Readable(listener.get())) return;
        test::Fd link(::accept(listener.get(), nullptr, nullptr));
        char request[4096];
        if (::recv(link.get(), request, sizeof request, 0) <= 0) return;
        // Published once the request has been read. The descriptor stays open until done is set,
        // so the test thread can poll it without owning it.
        peerLink = link.get();
        // A 204 has no body by definition, and this one sends no Content-Length either, so the
        // status alone tells the client that the answer ends with the head.
        const std::string reply = "HTTP/1.1 204 No Content\r\nConnection: keep-alive\r\n\r\n";
        ::send(link.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        // The link stays open, as a kept-alive one does.
        while (!done) test::Readable(link.get(), std::chrono::milliseconds(50));
    });
    Sink sink;
    ASSERT_TRUE(
        Get("http://127.0.0.1:" + std::to_string(test::LocalPort(listener.get())) + "/", sink.Make(0), 61, true));
    ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }));
    // Ended at its head, the reply leaves the link open for the next; one
    // that waited for a body would end only as its idle time-out closes it.
    EXPECT_FALSE(test::Readable(peerLink, std::chrono::milliseconds(0))) << "ended by the idle time-out";
    EXPECT_EQ(sink.Calls(), (std::vector<std::string>{"head:0:204", "end:0@0", "closed"}));
    // Lets the peer leave its loop; the join at the end of the test waits for that.
    done = true;
}

TEST(HttpClientStop, ResolverAnswersDuringStopFindNothingToHandOver) {
    test::Fd listener(test::BoundSocket(AF_INET, SOCK_STREAM, 0));
    // Nobody accepts here. A connect that gets this far completes in the kernel's queue and the
    // request stays unanswered, so Stop may also meet a link that is waiting.
    ASSERT_EQ(::listen(listener.get(), 64), 0);
    const int port = test::LocalPort(listener.get());
    std::atomic<int> delayUs{0};
    // Answers late, by a delay that sweeps across the stop.
    DNS dns([&](const char*, const char* service, const addrinfo* hints, addrinfo** result) {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs.load()));
        return ::getaddrinfo("127.0.0.1", service, hints, result);
    });
    for (int round = 0; round < 200; ++round) {
        // Steps of 37 microseconds that wrap at 3000: rounds 0, 1 and 2 wait 0, 37 and 74, round
        // 81 waits 2997, and round 82 starts over at 34. The second pass thus falls between the
        // delays of the first.
        delayUs = (round * 37) % 3000;
        HttpClient client;
        client.SetDns(&dns);
        ASSERT_TRUE(client.Start());
        // Declared after the client and so destroyed before it, which means that no callback may
        // come once Stop has returned.
        Sink sink;
        THttpSendRequest request;
        request.flags = HttpClient::kHttpRequestFlags;
        request.host = "late.test";
        request.port = port;
        request.path = "/";
        request.reply = sink.Make(0);
        ASSERT_TRUE(client.Send(request));
        client.Stop();
        client.Stop();  // a second stop lets go of nothing freed
    }
}

/// A local handler answering every request it is given with "hi".
struct HelloHandler {
    static bool OnRequest(void*, std::int64_t, const std::string&, const std::string&, const communicate::HeaderList&,
                          std::int32_t, std::int32_t, communicate::HttpResponseOperator* reply) {
        // No length is announced, so the null write below has to mark the end of the body. It also
        // lets the next request follow on the same connection, as the test with two requests
        // needs.
        reply->SendHead(200, -1, {{"Content-Type", "text/plain"}});
        reply->WriteBody(reinterpret_cast<const std::uint8_t*>("hi"), 2);
        reply->WriteBody(nullptr, 0);
        return true;
    }
};

TEST_F(HttpClientTest, AcceptedRequestsAreAnsweredByHandlersOrNotFound) {
    auto* processor =
        new communicate::HttpResponseProcessor(nullptr, nullptr, &HelloHandler::OnRequest, nullptr, nullptr);
    // The test's own reference keeps the processor alive while requests are attached to it and
    // dropped. It is given back after Stop, when the worker can no longer run the hook, which
    // captures this local by reference.
    processor->AddRef();
    // Runs on the worker inside OnReceive. A request gets a responder either way: a null processor
    // makes the client answer 404 itself.
    SetOnRequest([&](std::int64_t linkId, const THttpMessage& message) {
        EXPECT_TRUE(client_.AttachResponder(linkId, message.path == "/hello" ? processor : nullptr));
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(client_.GetListenPort());
    EXPECT_EQ(test::runProcess({"curl", "-s", "-m", "10", base + "/hello"}).output, "hi");
    EXPECT_EQ(
        test::runProcess({"curl", "-s", "-m", "10", base + "/other", "-o", "/dev/null", "-w", "%{http_code}"}).output,
        "404");
    // Two requests on one kept-alive connection.
    EXPECT_EQ(test::runProcess({"curl", "-s", "-m", "10", base + "/hello", base + "/hello"}).output, "hihi");
    client_.Stop();
    processor->Release();
}

TEST_F(HttpClientTest, IdleAcceptedLinksBeyondTheLimitMakeRoomOldestFirst) {
    auto* processor =
        new communicate::HttpResponseProcessor(nullptr, nullptr, &HelloHandler::OnRequest, nullptr, nullptr);
    processor->AddRef();
    SetOnRequest([&](std::int64_t linkId, const THttpMessage&) { client_.AttachResponder(linkId, processor); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(client_.GetListenPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // More idle peers than the worker holds links.
    std::vector<std::unique_ptr<test::Fd>> idle;
    // These peers connect and send nothing, so they count as idle. Their order in the vector is
    // the order of connecting, which lets the checks below pick the oldest and the newest.
    for (int i = 0; i < 520; ++i) {
        idle.push_back(std::make_unique<test::Fd>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
        ASSERT_EQ(::connect(idle.back()->get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
        // Pacing only: a full accept queue costs a connect a second's retry.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more connection, this time with a request, must be served although idle peers already
    // fill the limit.
    EXPECT_EQ(test::runProcess(
                  {"curl", "-s", "-m", "10", "http://127.0.0.1:" + std::to_string(client_.GetListenPort()) + "/hello"})
                  .output,
              "hi");
    // The oldest idle peer was let go; the newest still holds its link.
    ASSERT_TRUE(test::Readable(idle.front()->get()));
    char byte = 0;
    // Readable is also true for a socket the other side has closed. A result of 0 or an error
    // tells that closing apart from data.
    EXPECT_LE(::recv(idle.front()->get(), &byte, 1, 0), 0);
    // The server sends nothing unasked, so a readable socket here would mean that the newest peer
    // was dropped as well.
    EXPECT_FALSE(test::Readable(idle.back()->get(), std::chrono::milliseconds(100)));
    client_.Stop();
    processor->Release();
}

/// Binds every accepted request to a handler that answers "hi" and notes the
/// thread it ran on, the link ids of requests and the links that ended with
/// a reply still open: with `holdReplies` the reply stops after its head.
struct LaneProbe {
    HttpClient client{2};
    // Takes the probe as its owner, which is how OnRequest and OnClosed find their way back to
    // these fields.
    communicate::HttpResponseProcessor* processor =
        new communicate::HttpResponseProcessor(this, nullptr, &LaneProbe::OnRequest, nullptr, &LaneProbe::OnClosed);
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<std::int64_t> linkIds;
    // Atomic because OnClosed counts without the mutex, on whichever thread ends the link.
    std::atomic<int> closed{0};
    // Read by the handler threads without the mutex, so set it before the client starts.
    bool holdReplies = false;

    LaneProbe() { processor->AddRef(); }
    ~LaneProbe() {
        // Stops the lanes first: the fields their callbacks touch are declared after client and
        // would otherwise be destroyed while it still runs.
        client.Stop();
        processor->Release();
    }
    static void OnReceive(void* owner, std::int64_t, std::int64_t linkId, const communicate::TSockAddr&,
                          const THttpMessage& message) {
        auto* self = static_cast<LaneProbe*>(owner);
        if (message.kind != 1) return;
        {
            const std::lock_guard lock(self->mutex);
            // Noted before the responder is attached, so the id is in the list by the time the
            // peer has its answer.
            self->linkIds.push_back(linkId);
        }
        self->client.AttachResponder(linkId, self->processor);
    }
    static void OnClosed(void* owner, std::int64_t) { ++static_cast<LaneProbe*>(owner)->closed; }
    static bool OnRequest(void* owner, std::int64_t requestId, const std::string& host, const std::string& path,
                          const communicate::HeaderList& headers, std::int32_t method, std::int32_t version,
                          communicate::HttpResponseOperator* reply) {
        auto* self = static_cast<LaneProbe*>(owner);
        {
            const std::lock_guard lock(self->mutex);
            self->threads.push_back(std::this_thread::get_id());
        }
        // Announces ten bytes and writes none. The reply stays open until its link ends, and that
        // makes OnClosed run.
        if (self->holdReplies) return reply->SendHead(200, 10, {});
        return HelloHandler::OnRequest(owner, requestId, host, path, headers, method, version, reply);
    }
    /// A kept-alive connection with one request answered.
    std::unique_ptr<test::Fd> Served() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(client.GetListenPort()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto link = std::make_unique<test::Fd>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(::connect(link->get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // An HTTP/1.1 request without a Connection header leaves the connection open after the
        // answer, so the returned socket still occupies its lane.
        const std::string request = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        EXPECT_EQ(::send(link->get(), request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        // ReadHead returns as soon as the head is complete, so this also works when holdReplies
        // keeps the body back. rfind from position 0 tests for a prefix.
        EXPECT_EQ(ReadHead(link->get()).rfind("HTTP/1.1 200 ", 0), 0u);
        return link;
    }
};

TEST(HttpClientLanes, ConnectionsHeldAtOnceAreServedOnDifferentThreads) {
    LaneProbe probe;
    probe.client.SetRecvCallback(&probe, &LaneProbe::OnReceive);
    ASSERT_TRUE(probe.client.Start());
    ASSERT_EQ(probe.client.GetLaneCount(), 2u);
    // The first stays open while the second comes: the second goes to the
    // lane that holds nothing.
    const std::unique_ptr<test::Fd> first = probe.Served();
    const std::unique_ptr<test::Fd> second = probe.Served();
    const std::lock_guard lock(probe.mutex);
    // Both peers have had their answers, so both handler calls have been noted; the size is
    // asserted first because the next line indexes two entries.
    ASSERT_EQ(probe.threads.size(), 2u);
    EXPECT_NE(probe.threads[0], probe.threads[1]);
}

TEST(HttpClientLanes, ConnectionsOnAReusedDescriptorGetIdsOfTheirOwn) {
    // The clock stands still: only the connection can set the ids apart.
    test::ManualClockScope clock;
    LaneProbe probe;
    // A reply still open tells its handler when its link ends.
    probe.holdReplies = true;
    probe.client.SetRecvCallback(&probe, &LaneProbe::OnReceive);
    ASSERT_TRUE(probe.client.Start());
    constexpr int kConnections = 4;
    for (int i = 0; i < kConnections; ++i) {
        {
            // The inner block closes the socket before the wait. Held to the end of the loop body,
            // the link would stay up and the count would not rise.
            const std::unique_ptr<test::Fd> link = probe.Served();
            // A reset: the server ends the link at once rather than finish the reply.
            const linger abortive{1, 0};
            ::setsockopt(link->get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        // Once the link ended its descriptor is free for the next accept.
        ASSERT_TRUE(test::waitUntil([&] { return probe.closed >= i + 1; })) << i;
    }
    const std::lock_guard lock(probe.mutex);
    ASSERT_EQ(probe.linkIds.size(), static_cast<std::size_t>(kConnections));
    // A set drops duplicates, so its size reaches four only if no two connections shared an id.
    EXPECT_EQ(std::set<std::int64_t>(probe.linkIds.begin(), probe.linkIds.end()).size(),
              static_cast<std::size_t>(kConnections));
}

TEST_F(HttpClientTest, ProxyWithBasicAuthGetsTheAbsoluteTarget) {
    const test::TempDir folder;
    const std::string dir = folder.path().string();
    const int proxyPort = test::closedPort();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before tinyproxy reads it.
    std::ofstream(dir + "/tinyproxy.conf") << "Port " << proxyPort
                                           << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nMaxClients 10\n"
                                              "BasicAuth u p\nAllow 127.0.0.1\n";
    {
        // With exec the shell turns into tinyproxy, so the child process held here is the proxy
        // itself and not a shell in front of it. The block around it ends the proxy before its log
        // is read.
        test::ChildProcess proxy(
            {"sh", "-c", "exec tinyproxy -d -c " + dir + "/tinyproxy.conf > " + dir + "/tinyproxy.log 2>&1"});
        // The proxy needs a moment to open its port; a request sent earlier would be refused and
        // fail for the wrong reason.
        ASSERT_TRUE(test::waitUntil([&] { return test::acceptsOnLoopback(proxyPort); }));
        struct Case {
            std::string password;
            std::vector<std::string> calls;
            std::string body;
        };
        for (const Case& c : {Case{"p", {"head:0:200", "end:0@100", "closed"}, test::upstreamPayload(0, 100)},
                              // tinyproxy refuses bad credentials with 401.
                              Case{"wrong", {"head:0:401", "closed"}, ""}}) {
            SCOPED_TRACE(c.password);
            Sink sink;
            ASSERT_TRUE(client_.HttpRequest(Upstream("/data?size=100"), false, 41, std::nullopt,
                                            communicate::THttpProxy{2, "127.0.0.1", proxyPort, "u", c.password, ""}, {},
                                            sink.Make(0), {}, false, 0, ""));
            ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }));
            EXPECT_EQ(sink.Calls(), c.calls);
            EXPECT_EQ(sink.Body(), c.body);
        }
    }
    std::ifstream log(dir + "/tinyproxy.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The absolute target in the proxy's own log shows that the request went through it, since a
    // direct one would carry just the path.
    EXPECT_NE(text.find("POST http://127.0.0.1:" + std::to_string(upstreamPort_) + "/data?size=100 HTTP/1.1"),
              std::string::npos)
        << text;
}

TEST(HttpClientHead, BuildsTheRequestHeadForEachMode) {
    struct Case {
        const char* name;
        THttpSendRequest request;
        std::string head;
        std::size_t bodySize;
    };
    const auto make = [](std::uint32_t flags, std::int32_t port, std::string path) {
        THttpSendRequest r;
        r.flags = flags;
        r.host = "example.test";
        r.port = port;
        r.path = std::move(path);
        return r;
    };
    // The path lacks its leading slash on purpose: the expected target has /a/b, so the builder
    // must add it.
    THttpSendRequest proxied = make(HttpClient::kHttpRequestFlags, 8080, "a/b");
    // A user without a password still sends credentials: "a:" becomes YTo=. The next proxy has an
    // empty user, and its expected head has no Proxy-Authorization line.
    proxied.proxy = communicate::THttpProxy{2, "127.0.0.1", 8888, "a", "", ""};
    THttpSendRequest proxiedHost = make(HttpClient::kHttpRequestFlags | HttpClient::kFlagKeepAlive, 80, "/p");
    // Replaces host and port together: the target and the Host line both show example.test:81
    // although the port field says 80.
    proxiedHost.hostText = "example.test:81";
    proxiedHost.proxy = communicate::THttpProxy{2, "127.0.0.1", 8888, "", "", ""};
    // Through a proxy the builder writes Proxy-Connection and no Connection line, so this caller's
    // header is the single one of that name.
    proxiedHost.extraHeaders = {{"Connection", "Upgrade"}};
    THttpSendRequest query = make(HttpClient::kHttpRequestFlags | HttpClient::kFlagQuery, 80, "/q");
    // With the query flag the request becomes a GET with Content-Length 0, and form and body move
    // into the target. The space turns into +, the & into %26, and the bytes 1, 0xAB, 0xFF into
    // 01ABFF.
    query.body = std::vector<std::uint8_t>{1, 0xAB, 0xFF};
    query.form = {{"name", "a b&c"}, {"x", "1"}};
    THttpSendRequest framed = make(HttpClient::kFlagFramed, 80, "");
    // Framing adds ten bytes: the three given here become a body of 13 that starts with 1. Without
    // a body, as in the next request, no frame is made and the length is 0.
    framed.body = std::vector<std::uint8_t>{'x', 'y', 'z'};
    THttpSendRequest framedNone = make(HttpClient::kFlagFramed, 80, "/n");

    // Whole heads are compared, so the order of the headers is fixed too. An empty path becomes /,
    // and the Host line leaves out port 80 but shows 8080.
    const Case cases[] = {
        {"port80", make(HttpClient::kHttpRequestFlags, 80, ""),
         "POST / HTTP/1.1\r\nConnection: close\r\nContent-Type: */*\r\nContent-Length: 0\r\nHost: example.test\r\n"
         "User-Agent: UA\r\n\r\n",
         0},
        {"port8080", make(HttpClient::kHttpRequestFlags | HttpClient::kFlagKeepAlive, 8080, "/x"),
         "POST /x HTTP/1.1\r\nConnection: keep-alive\r\nContent-Type: */*\r\nContent-Length: 0\r\n"
         "Host: example.test:8080\r\nUser-Agent: UA\r\n\r\n",
         0},
        {"proxy", proxied,
         "POST http://example.test:8080/a/b HTTP/1.1\r\nProxy-Connection: keep-alive\r\nContent-Type: */*\r\n"
         "Content-Length: 0\r\nHost: example.test:8080\r\nProxy-Authorization: Basic YTo=\r\nUser-Agent: UA\r\n\r\n",
         0},
        {"proxyHostText", proxiedHost,
         "POST http://example.test:81/p HTTP/1.1\r\nConnection: Upgrade\r\nProxy-Connection: keep-alive\r\n"
         "Content-Type: */*\r\nContent-Length: 0\r\nHost: example.test:81\r\nUser-Agent: UA\r\n\r\n",
         0},
        {"query", query,
         "GET /q?name=a+b%26c&x=1?content=01ABFF HTTP/1.1\r\nConnection: close\r\nContent-Type: */*\r\n"
         "Content-Length: 0\r\nHost: example.test\r\nUser-Agent: UA\r\n\r\n",
         0},
        {"framed", framed,
         "POST / HTTP/1.1\r\nConnection: close\r\nContent-Type: */*\r\nContent-Length: 13\r\nHost: example.test\r\n"
         "User-Agent: UA\r\n\r\n",
         13},
        {"framedWithoutBody", framedNone,
         "POST /n HTTP/1.1\r\nConnection: close\r\nContent-Type: */*\r\nContent-Length: 0\r\nHost: example.test\r\n"
         "User-Agent: UA\r\n\r\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        communicate::detail::THttpRequestHead head;
        std::vector<std::uint8_t> body;
        // Called on the class, so neither a started client nor a network is needed. Head and body
        // come back apart, and the head's Content-Length must agree with the body's size.
        HttpClient::BuildHead(c.request, "UA", head, body);
        communicate::detail::TStreamBuffer out;
        ASSERT_TRUE(head.Serialise(out));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Size()), c.head);
        EXPECT_EQ(body.size(), c.bodySize);
        // Guards the index, as the unframed cases leave the body empty.
        if (c.bodySize > 0) {
            EXPECT_EQ(body[0], 1);
        }
    }
}

TEST(HttpClientHead, Encodings) {
    // Letters and digits pass, a space becomes +, and the rest turns into % with two capital
    // digits, including - _ . and ~. The two UTF-8 bytes of the last letter are encoded one by
    // one.
    EXPECT_EQ(HttpClient::UrlEncode("aZ9 -_.~\xC3\xA9"), "aZ9+%2D%5F%2E%7E%C3%A9");
    // The inputs leave different remainders in groups of three: "a:" ends with two bytes and gets
    // one =, while "abcd" and "user:pw" end with one byte and get two.
    EXPECT_EQ(HttpClient::Base64Encode("a:"), "YTo=");
    EXPECT_EQ(HttpClient::Base64Encode("abcd"), "YWJjZA==");
    EXPECT_EQ(HttpClient::Base64Encode("user:pw"), "dXNlcjpwdw==");
}

}  // namespace
