// HTTP through the network object against real peers on loopback: the
// Python upstream (echo, redirects, slow bodies), tinyproxy, curl against
// the local listener and a raw TCP peer on the 0x71 send path.
#include "engine/net/http/HttpClient.h"
#include "engine/net/http/HttpResponseOperator.h"
#include "engine/net/http/HttpResponseProcessor.h"
#include "engine/net/http/THttpStreamReply.h"
#include "engine/net/network/Network.h"
#include "engine/net/network/NetworkImpl.h"

#include "NetworkPeers.h"
#include "support/ChildProcess.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/UpstreamPayload.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using communicate::Network;
using communicate::THttpStreamReply;

/// What one reply saw: "head:<code>:<status>", "end:<length>" and "closed";
/// data calls fill `body`, redirect calls count.
struct NetReplySink {
    // Guards calls and body, which the network's threads fill while the test reads them.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::string body;
    std::atomic<int> redirects{0};
    // Has to be set before the request is made, because Response reads it without the lock.
    std::function<void(std::int64_t)> onHead;

    // The raw pointer goes to HttpRequest, which takes the reply over even when it refuses the
    // request. The reply keeps a pointer to this sink, so the sink has to live until "closed" is
    // recorded.
    THttpStreamReply* Make(bool appHeaders = false) {
        auto* reply = new THttpStreamReply;
        reply->SetCallbacks(&NetReplySink::Data, &NetReplySink::Response, &NetReplySink::Close, &NetReplySink::Redirect,
                            this);
        reply->SetAppHeaders(appHeaders);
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

    static std::int32_t Data(void* user, std::int64_t, const std::uint8_t* data, std::int32_t length, std::int64_t,
                             std::int64_t) {
        auto* self = static_cast<NetReplySink*>(user);
        const std::lock_guard lock(self->mutex);
        // Null data marks the end of the body, and length then holds the outcome: 0 for a complete
        // transfer, -1 for one that was cut.
        if (data) {
            self->body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        } else {
            self->calls.push_back("end:" + std::to_string(length));
        }
        return THttpStreamReply::kKeepLimit;
    }
    static std::int32_t Response(void* user, std::int64_t id, std::int32_t code, std::int32_t status, std::int64_t,
                                 std::int64_t, const communicate::HeaderList&, const communicate::TextList&) {
        auto* self = static_cast<NetReplySink*>(user);
        {
            const std::lock_guard lock(self->mutex);
            self->calls.push_back("head:" + std::to_string(code) + ":" + std::to_string(status));
        }
        // Called with the mutex released, so that the hook can call into the network or read this
        // sink without locking itself out.
        if (self->onHead) self->onHead(id);
        // Leaves alone a quota that onHead has just set; the paused-link test sets 0 there and
        // relies on it.
        return THttpStreamReply::kKeepLimit;
    }
    static void Close(void* user) {
        auto* self = static_cast<NetReplySink*>(user);
        const std::lock_guard lock(self->mutex);
        // The tests treat this as the reply's last call and let the sink go after it.
        self->calls.push_back("closed");
    }
    static void Redirect(void* user, std::int64_t, const std::string&, communicate::HeaderList& headers,
                         const communicate::TextList&) {
        auto* self = static_cast<NetReplySink*>(user);
        // The list belongs to the request about to follow the redirect, so the first hop carries
        // "X-Redirected: 1" and the second would carry 2.
        headers.emplace_back("X-Redirected", std::to_string(++self->redirects));
    }
};

/// Answers of `HttpGet`: (packet id, body) per call.
struct NetGetAnswers {
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::string>> answers;

    static void OnAnswer(void* context, communicate::TMessage* message) {
        auto* self = static_cast<NetGetAnswers*>(context);
        const std::lock_guard lock(self->mutex);
        // Copies what lies between the read position and the end while the message is still at
        // hand. A refusal has nothing there and is stored as an empty string.
        self->answers.emplace_back(message->packetId, std::string(reinterpret_cast<const char*>(message->Position()),
                                                                  static_cast<std::size_t>(message->Remaining())));
    }
    std::size_t Count() {
        const std::lock_guard lock(mutex);
        return answers.size();
    }
    // Needs at least one answer, as back() on an empty vector is undefined; callers check Count
    // first.
    std::pair<std::int64_t, std::string> Last() {
        const std::lock_guard lock(mutex);
        return answers.back();
    }
};

struct NetUpstream {
    test::ChildProcess process{{"python3", NET_TEST_DIR "/http_upstream.py"}};
    int port = 0;

    bool Begin() {
        // The helper prints its port as its first line. stoi stops at the line break, so the
        // output can be passed on as it is.
        if (!process.readUntil("\n")) return false;
        port = std::stoi(process.output());
        return true;
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

class NetworkHttpTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs with a
        // missing upstream or network.
        ASSERT_TRUE(upstream_.Begin()) << "the upstream helper printed no port";
        network_ = std::make_unique<Network>(&app_);
        ASSERT_TRUE(test::StartForHttp(*network_)) << "worker did not start";
    }

    std::size_t Pending() const { return network_->Impl().GetPendingCount(); }

    // Members are destroyed in reverse order: the network goes first, while the application object
    // it points to and the upstream it talks to still exist.
    NetUpstream upstream_;
    test::FixedApp app_;
    std::unique_ptr<Network> network_;
};

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Goes on one character after each match, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(NetworkHttpTest, RequestHeadsCarryTheApplicationsHeadersOnlyWhenAsked) {
    std::atomic<int> hookCalls{0};
    const std::string routedUrl = upstream_.Url("/echo?routed=1");
    // The hook changes both the address and the headers. The echo then shows routed=1 and X-Route
    // only if the changed route was really used.
    network_->SetCarrierHook([&](const std::string&, communicate::TCarrierRoute* route) {
        ++hookCalls;
        route->url = routedUrl;
        route->headers = {{"X-Route", "r1"}};
    });
    // present and absent are pieces looked for in the echoed request head. The line break at the
    // end of a value pins its end, so "A-wifi\n" does not match "A-wifi-UNI\n".
    struct Case {
        const char* name;
        bool useGet;
        bool appHeaders;
        std::uint8_t agentFlag;
        std::int32_t carrier;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        int hookCalls;
    };
    const Case cases[] = {
        {"get", true, false, 1, 0, {"GET /echo HTTP/1.1", "User-Agent: A-wifi\n"}, {"ZQ-USER-AGENT"}, 0},
        {"reply without app headers", false, false, 1, 0, {"User-Agent: A-wifi\n"}, {"ZQ-USER-AGENT"}, 0},
        {"app headers", false, true, 1, 0, {"ZQ-USER-AGENT: A-plimomusic-107\n"}, {}, 0},
        {"app headers without the flag", false, true, 0, 0, {"GET /echo HTTP/1.1"}, {"ZQ-USER-AGENT"}, 0},
        {"carrier",
         false,
         true,
         0,
         1,
         {"GET /echo?routed=1 HTTP/1.1", "X-Route: r1", "User-Agent: A-wifi-UNI\n"},
         {},
         1},
        {"carrier without app headers", false, false, 0, 1, {"GET /echo HTTP/1.1"}, {"X-Route"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hookCalls = 0;
        // Both settings stay on the network from one case to the next, so each case sets them
        // again.
        network_->SetUserAgentHeader(c.agentFlag);
        network_->SetCarrierFlag(c.carrier);
        std::string echo;
        if (c.useGet) {
            NetGetAnswers answers;
            ASSERT_TRUE(network_->HttpGet(upstream_.Url("/echo"), &NetGetAnswers::OnAnswer, &answers));
            ASSERT_TRUE(test::waitUntil([&] { return answers.Count() == 1; }));
            echo = answers.Last().second;
        } else {
            NetReplySink sink;
            ASSERT_TRUE(
                network_->HttpRequest(upstream_.Url("/echo"), sink.Make(c.appHeaders), {{"X-Caller", "1"}}, nullptr));
            ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }));
            echo = sink.Body();
            // The caller's own header has to arrive in every case that uses a reply, the rerouted
            // one included.
            EXPECT_NE(echo.find("X-Caller: 1"), std::string::npos) << echo;
        }
        for (const std::string& part : c.present) EXPECT_NE(echo.find(part), std::string::npos) << part << "\n" << echo;
        for (const std::string& part : c.absent) EXPECT_EQ(echo.find(part), std::string::npos) << part << "\n" << echo;
        // The search is case-sensitive, so "ZQ-USER-AGENT:" is not counted and exactly one
        // ordinary header has to remain.
        EXPECT_EQ(CountOf(echo, "User-Agent:"), 1u) << echo;
        // The hook runs in just one case: it takes both the carrier flag and a reply with
        // application headers.
        EXPECT_EQ(hookCalls, c.hookCalls);
    }
    // Polled, because the last record may go a moment after the reply was closed.
    EXPECT_TRUE(test::waitUntil([&] { return Pending() == 0; }));
}

TEST_F(NetworkHttpTest, AGetAnswersOnceWithTheBodyAndARefusalHearsTheIdOnly) {
    NetGetAnswers answers;
    ASSERT_TRUE(network_->HttpGet(upstream_.Url("/data?size=10"), &NetGetAnswers::OnAnswer, &answers));
    ASSERT_TRUE(test::waitUntil([&] { return answers.Count() == 1; }));
    EXPECT_EQ(answers.Last().second, test::upstreamPayload(0, 10));
    EXPECT_NE(answers.Last().first, 0);

    // The answer function runs before HttpGet returns, with a real id and an empty body, so the
    // count needs no wait.
    EXPECT_FALSE(network_->HttpGet("not a url", &NetGetAnswers::OnAnswer, &answers));
    ASSERT_EQ(answers.Count(), 2u) << "a refusal is answered at once";
    EXPECT_NE(answers.Last().first, 0);
    EXPECT_EQ(answers.Last().second, "");

    NetReplySink sink;
    // Without a reply there is nobody to tell, so the false result is the only sign of the
    // refusal.
    EXPECT_FALSE(network_->HttpRequest(upstream_.Url("/data"), nullptr, {}, nullptr));
    EXPECT_FALSE(network_->HttpRequest("not a url", sink.Make(), {}, nullptr));
    EXPECT_TRUE(sink.Has("closed")) << "the refused reply's reference was let go";
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(NetworkHttpTest, TheStatusHookHearsStatusesBeyond599) {
    std::mutex mutex;
    std::vector<std::int32_t> heard;
    // The hook is called from the network's side while this thread waits, so the list needs a
    // lock.
    network_->SetHttpStatusHook([&](std::int32_t status) {
        const std::lock_guard lock(mutex);
        heard.push_back(status);
    });
    // The first path gives an ordinary status that must not be heard, the second gives 650. Any
    // call for the first would leave two entries.
    for (const char* path : {"/data?size=1", "/odd"}) {
        NetGetAnswers answers;
        ASSERT_TRUE(network_->HttpGet(upstream_.Url(path), &NetGetAnswers::OnAnswer, &answers));
        ASSERT_TRUE(test::waitUntil([&] { return answers.Count() == 1; }));
    }
    const std::lock_guard lock(mutex);
    EXPECT_EQ(heard, std::vector<std::int32_t>{650});
}

TEST_F(NetworkHttpTest, RedirectsAreFollowedUnderOneIdAndEndAfterTen) {
    // A second server on its own port, so that the Host header in the echo tells which of the two
    // answered.
    NetUpstream second;
    ASSERT_TRUE(second.Begin());
    struct Case {
        std::string path;
        std::vector<std::string> calls;
        // Found in the body.
        std::string part;
        int redirects;
    };
    // The first two end normally, with one head for the whole chain. The endless one reports code
    // 11 with the last status, 302, and closes without an end call.
    const Case cases[] = {
        // A relative Location, resolved against the request's URL.
        {"/redirect", {"head:0:200", "end:0", "closed"}, test::upstreamPayload(0, 10), 1},
        // An absolute one to another server; the reply's header goes along.
        {"/hop?to=" + second.Url("/echo"),
         {"head:0:200", "end:0", "closed"},
         "Host: 127.0.0.1:" + std::to_string(second.port) + "\nUser-Agent: A-wifi\nX-Redirected: 1",
         1},
        {"/loop", {"head:11:302", "closed"}, "", communicate::detail::Network::kMaxRedirects},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        NetReplySink sink;
        ASSERT_TRUE(network_->HttpRequest(upstream_.Url(c.path), sink.Make(), {}, nullptr));
        ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }));
        EXPECT_EQ(sink.Calls(), c.calls);
        // The loop case has an empty part, which find locates at position 0 of any body, so this
        // check says nothing there.
        EXPECT_NE(sink.Body().find(c.part), std::string::npos) << sink.Body();
        EXPECT_EQ(sink.redirects, c.redirects);
        EXPECT_TRUE(test::waitUntil([&] { return Pending() == 0; }));
    }

    NetGetAnswers answers;
    ASSERT_TRUE(network_->HttpGet(upstream_.Url("/redirect"), &NetGetAnswers::OnAnswer, &answers));
    ASSERT_TRUE(test::waitUntil([&] { return answers.Count() == 1; }));
    EXPECT_EQ(answers.Last().second, test::upstreamPayload(0, 10));
}

TEST_F(NetworkHttpTest, TheHttpProxyCarriesRequestsWithItsCredentials) {
    test::TempDir temp;
    const std::string dir = temp.path().string();
    const int proxyPort = test::closedPort();
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the proxy reads it.
    std::ofstream(dir + "/tinyproxy.conf") << "Port " << proxyPort
                                           << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nMaxClients 10\n"
                                              "BasicAuth u p\nAllow 127.0.0.1\n";
    {
        // exec replaces the shell, so the child being held is tinyproxy itself and ends with this
        // block.
        test::ChildProcess proxy(
            {"sh", "-c", "exec tinyproxy -d -c " + dir + "/tinyproxy.conf > " + dir + "/tinyproxy.log 2>&1"});
        ASSERT_TRUE(test::waitUntil([&] { return test::acceptsOnLoopback(proxyPort); }));
        struct Case {
            std::int32_t type;
            std::string password;
            std::string head;
        };
        // Type 0 connects directly, whatever the stored host says.
        for (const Case& c :
             {Case{2, "p", "head:0:200"}, Case{2, "wrong", "head:0:401"}, Case{0, "wrong", "head:0:200"}}) {
            SCOPED_TRACE(std::to_string(c.type) + c.password);
            // With type 2 a wrong password gives the proxy's 401. With type 0 the same wrong
            // password still gives 200, because the request does not go through the proxy.
            network_->SetHttpProxy({c.type, "127.0.0.1", proxyPort, "u", c.password, ""});
            NetReplySink sink;
            ASSERT_TRUE(network_->HttpRequest(upstream_.Url("/data?size=100"), sink.Make(), {}, nullptr));
            ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }));
            EXPECT_EQ(sink.Calls().front(), c.head);
        }
    }
    // Read after the block has ended the proxy, when nothing writes to the log any more.
    std::ifstream log(dir + "/tinyproxy.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The full URL in the request line is the form used towards an HTTP proxy; a direct request
    // would name only the path.
    EXPECT_NE(text.find("GET http://127.0.0.1:" + std::to_string(upstream_.port) + "/data?size=100 HTTP/1.1"),
              std::string::npos)
        << text;
}

TEST_F(NetworkHttpTest, ANewGeneralProxyCutsRunningTransfersALabelDoesNot) {
    NetReplySink sink;
    constexpr std::size_t kSize = 4000;
    ASSERT_TRUE(network_->HttpRequest(upstream_.Url("/slow?size=" + std::to_string(kSize)), sink.Make(), {}, nullptr));
    // Makes sure that the transfer is running before the settings change, or there would be
    // nothing to cut.
    ASSERT_TRUE(test::waitUntil([&] { return sink.Body().size() >= 200; }));
    communicate::TProxyConfig proxy;
    proxy.label = "relabelled";
    network_->SetProxy(proxy);
    // Measured after the label change, so the 300 further bytes must have come in under the new
    // settings.
    const std::size_t atLabel = sink.Body().size();
    ASSERT_TRUE(test::waitUntil([&] { return sink.Body().size() >= atLabel + 300; }))
        << "the transfer goes on after a label change";
    proxy.type = 5;
    network_->SetProxy(proxy);
    ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }));
    EXPECT_TRUE(sink.Has("end:-1")) << testing::PrintToString(sink.Calls());
    // The cut can come from about 500 bytes on, far below 4000. A full body would mean that the
    // transfer had simply finished.
    EXPECT_LT(sink.Body().size(), kSize);
}

TEST_F(NetworkHttpTest, PausedLinksReadNothingUntilResumed) {
    NetReplySink sink;
    // Large enough that a paused link cannot have the whole body in buffers already.
    constexpr std::size_t kSize = 4'000'000;
    std::atomic<std::int64_t> linkId{0};
    sink.onHead = [&](std::int64_t id) {
        // Set inside the head callback, before the body is read on. The id is stored afterwards,
        // so once the test sees it the pause is in place.
        network_->SetRecvQuota(id, 0);
        linkId = id;
    };
    ASSERT_TRUE(network_->HttpRequest(upstream_.Url("/data?size=" + std::to_string(kSize)), sink.Make(), {}, nullptr));
    ASSERT_TRUE(test::waitUntil([&] { return linkId != 0; }));
    // Paused: no more than the first reads get through, however long it waits.
    EXPECT_FALSE(test::waitUntil([&] { return sink.Body().size() > 300000; }, std::chrono::milliseconds(500)))
        << "a paused link read on";
    // Zero lifts the pause here, as the complete body below shows.
    network_->PauseRecv(linkId, 0);
    ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }));
    EXPECT_EQ(sink.Body().size(), kSize);
}

TEST_F(NetworkHttpTest, PendingHttpRequestsNeverExpire) {
    test::ManualClockScope clock;
    NetReplySink sink;
    NetGetAnswers answers;
    ASSERT_TRUE(network_->HttpRequest(upstream_.Url("/slow?size=1000"), sink.Make(), {}, nullptr));
    ASSERT_TRUE(network_->HttpGet(upstream_.Url("/slow?size=1000"), &NetGetAnswers::OnAnswer, &answers));
    // Checked at once, while both slow bodies are still on their way.
    ASSERT_EQ(Pending(), 2u);
    // The worker sleeps until a time-out in real time: a manual clock's step
    // must wake it.
    clock.advance(6);
    network_->Wake();
    // Six seconds put both requests past the time-out, but only the GET's record goes; the one
    // with a reply stays until its transfer ends.
    ASSERT_TRUE(test::waitUntil([&] { return Pending() == 1; })) << "the GET's record outlived its time-out";
    ASSERT_TRUE(test::waitUntil([&] { return sink.Has("closed"); }));
    EXPECT_EQ(sink.Body(), test::upstreamPayload(0, 1000));
    EXPECT_EQ(answers.Count(), 0u) << "an expired GET is dropped without a call";
}

/// A local handler: answers "hi" for paths under its prefix when accepting,
/// counts its accept tests and pump turns.
struct NetLocalServer {
    std::string prefix;
    bool accepting = true;
    std::atomic<int> asked{0};
    std::atomic<int> pumps{0};
    communicate::HttpResponseProcessor* processor = nullptr;

    NetLocalServer(std::string p, bool accepts) : prefix(std::move(p)), accepting(accepts) {
        // The processor gets this object as its owner and hands it back to the static functions,
        // which cast it again.
        processor = new communicate::HttpResponseProcessor(this, &Accepts, &OnRequest, &OnPump, nullptr);
        processor->AddRef();
    }
    // Gives back only the reference taken in the constructor. A processor still listed in the
    // network would keep pointing at this object, so the test removes both before they go out of
    // scope.
    ~NetLocalServer() { processor->Release(); }
    // A copy would share the processor, whose owner is the first object, and release a reference
    // it never took.
    NetLocalServer(const NetLocalServer&) = delete;
    NetLocalServer& operator=(const NetLocalServer&) = delete;

    static bool Accepts(void* owner, const std::string&, const std::string& path) {
        auto* self = static_cast<NetLocalServer*>(owner);
        // Counted before the decision, so a server that declines still shows that it was asked.
        ++self->asked;
        return self->accepting && path.starts_with(self->prefix);
    }
    static bool OnRequest(void*, std::int64_t, const std::string&, const std::string&, const communicate::HeaderList&,
                          std::int32_t, std::int32_t, communicate::HttpResponseOperator* reply) {
        // The head is given -1 and not the body's two bytes, so the null write below is what marks
        // the end.
        reply->SendHead(200, -1, {{"Content-Type", "text/plain"}});
        reply->WriteBody(reinterpret_cast<const std::uint8_t*>("hi"), 2);
        reply->WriteBody(nullptr, 0);
        return true;
    }
    static void OnPump(void* owner) { ++static_cast<NetLocalServer*>(owner)->pumps; }
};

std::string NetCurlStatus(const std::string& url) {
    // The body is thrown away and -w prints the status, so the output is the bare number, such as
    // "404".
    return test::runProcess({"curl", "-s", "-m", "10", url, "-o", "/dev/null", "-w", "%{http_code}"}).output;
}

TEST_F(NetworkHttpTest, LocalRequestsReachTheFirstAcceptingServer) {
    const std::string address = network_->GetLocalServerAddr();
    ASSERT_TRUE(address.starts_with("127.0.0.1:")) << address;
    const std::string base = "http://" + address;
    // Its prefix "/" would match every path; it declines only because accepting is false.
    NetLocalServer declining("/", false);
    NetLocalServer serving("/a", true);
    ASSERT_TRUE(network_->AddLocalServer(declining.processor));
    ASSERT_TRUE(network_->AddLocalServer(serving.processor));
    ASSERT_TRUE(network_->AddLocalServer(serving.processor));

    EXPECT_EQ(test::runProcess({"curl", "-s", "-m", "10", base + "/a?x=1"}).output, "hi");
    EXPECT_GE(declining.asked, 1) << "asked first, in list order";
    // Nobody takes "/b": the first server declines everything, and the second only accepts paths
    // that begin with "/a".
    EXPECT_EQ(NetCurlStatus(base + "/b"), "404");
    EXPECT_TRUE(test::waitUntil([&] { return declining.pumps > 0 && serving.pumps > 0; })) << "the worker pumps them";

    // Listed twice, so one removal leaves it serving.
    EXPECT_TRUE(network_->RemoveLocalServer(serving.processor));
    EXPECT_EQ(test::runProcess({"curl", "-s", "-m", "10", base + "/a"}).output, "hi");
    EXPECT_TRUE(network_->RemoveLocalServer(serving.processor));
    EXPECT_EQ(NetCurlStatus(base + "/a"), "404");
    EXPECT_FALSE(network_->RemoveLocalServer(serving.processor));
    EXPECT_TRUE(network_->RemoveLocalServer(declining.processor));
}

TEST(NetworkHttpAddressTest, NoListenerGivesNoLocalAddress) {
    test::FixedApp app;
    Network network(&app);
    // The network was never started, so nothing listens yet and the address is empty rather than
    // one with port 0.
    EXPECT_EQ(network.GetLocalServerAddr(), "");
}

/// Reads one request head and its Content-Length body from an accepted peer.
std::string NetReadRequest(int listener) {
    // The text comes back in place of a request, so the failing check prints the reason.
    if (!test::Readable(listener)) return "no connection";
    test::Fd peer(::accept(listener, nullptr, nullptr));
    std::string text;
    char buffer[4096];
    // npos stands for a total size not yet known, which keeps the loop reading until the head is
    // complete.
    std::size_t wanted = std::string::npos;
    while (wanted == std::string::npos || text.size() < wanted) {
        // A peer that goes quiet ends the loop, and the caller gets what has arrived so far.
        if (!test::Readable(peer.get())) break;
        const ssize_t n = ::recv(peer.get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        const std::size_t headEnd = text.find("\r\n\r\n");
        const std::size_t length = text.find("Content-Length: ");
        if (headEnd != std::string::npos && length != std::string::npos) {
            // The blank line takes 4 characters and "Content-Length: " takes 16. With the head
            // ending at 80 and a length of 13, the total is 80 + 4 + 13 = 97.
            wanted = headEnd + 4 + std::stoul(text.substr(length + 16));
        }
    }
    return text;
}

TEST_F(NetworkHttpTest, TheTcpSendPathPostsThePacketToThePeer) {
    test::Fd listener(test::BoundSocket(AF_INET, SOCK_STREAM, 0));
    // The system completes the connection once the socket listens, so SendTo can run before
    // NetReadRequest accepts.
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    const communicate::TSockAddr peer{communicate::TInAddr::FromIPv4String("127.0.0.1"),
                                      test::LocalPort(listener.get())};
    const std::uint8_t packet[] = {'a', 'b', 'c'};
    struct Case {
        std::uint32_t flags;
        std::string connection;
    };
    // The two flag words differ only in the bit 0x4000, which turns "close" into "keep-alive".
    for (const Case& c : {Case{0x71000001, "Connection: close"}, Case{0x71004001, "Connection: keep-alive"}}) {
        SCOPED_TRACE(c.flags);
        ASSERT_TRUE(network_->SendTo(packet, 3, nullptr, c.flags, peer));
        const std::string request = NetReadRequest(listener.get());
        EXPECT_TRUE(request.starts_with("POST / HTTP/1.1\r\n")) << request;
        EXPECT_NE(request.find(c.connection), std::string::npos) << request;
        // A framed packet of kind 1: kind, zero, the length, a check, the body.
        const std::string body = request.substr(request.find("\r\n\r\n") + 4);
        // One byte of kind, one zero, four of length, four of check and the three of the packet
        // make 13.
        ASSERT_EQ(body.size(), 13u);
        // The length 6 is passed because the literal contains zeros; without it the string would
        // end after the first byte. The packet's length 3 is stored in little-endian order.
        EXPECT_EQ(body.substr(0, 6), std::string("\x01\x00\x03\x00\x00\x00", 6));
    }
    EXPECT_FALSE(network_->SendTo(packet, 3, nullptr, 0x72000001, peer)) << "no such path";
    network_->Stop(1);
    // The same flags worked above, so the refusal comes from the stop alone.
    EXPECT_FALSE(network_->SendTo(packet, 3, nullptr, 0x71000001, peer)) << "a stopped network sends nothing";
}

}  // namespace
