// The reply helper: calls routed by token to (helper, key), late calls
// answered -1 without reaching anyone, driven directly and through the real
// HTTP client against the Python upstream on loopback.
#include "engine/download/protocol/HttpStreamReplyHelper.h"
#include "engine/net/dns/DNS.h"
#include "engine/net/http/HttpClient.h"

#include "support/ChildProcess.h"
#include "support/UpstreamPayload.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using communicate::THttpStreamReply;

/// Records every reply operation as "data:<key>:<position>:<length>",
/// "head:<key>:<error>:<status>:<total>", "close:<key>" and
/// "headers:<key>:<url>"; body bytes go to the key's body.
class RecordingReplyHelper : public engine::HttpStreamReplyHelper {
public:
    // The tokens must go while this class is still whole. In the base destructor the mutex and
    // containers below would already be destroyed, and a call from the client's thread could no
    // longer reach these overrides.
    ~RecordingReplyHelper() override { RemoveAllStreamReplies(); }

    std::vector<std::string> Calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    bool Has(const std::string& call) {
        const std::lock_guard lock(mutex_);
        return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
    }
    // Asking for a key that got no bytes creates an empty entry and returns an empty string, so a
    // test may ask at any time.
    std::string Body(std::int64_t key) {
        const std::lock_guard lock(mutex_);
        return bodies_[key];
    }
    std::size_t DataCalls() {
        const std::lock_guard lock(mutex_);
        return dataCalls_;
    }

    // These settings are read on whichever thread delivers the reply, `onHead` even without the
    // lock, so a test sets them before it sends a request.
    bool removeOnData = false;
    std::int32_t dataAnswer = THttpStreamReply::kKeepLimit;
    std::function<void(std::int64_t)> onHead;

protected:
    std::int32_t OnReplyData(std::int64_t position, const std::uint8_t* data, std::int32_t length, std::int64_t,
                             std::int64_t, std::int64_t key, bool& remove) override {
        const std::lock_guard lock(mutex_);
        ++dataCalls_;
        // Body bytes only extend the body and leave no line in the call list. How a body is split
        // into calls varies from run to run, and the list must stay exact enough to compare; a
        // call without data is listed.
        if (data) {
            bodies_[key].append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        } else {
            calls_.push_back("data:" + std::to_string(key) + ":" + std::to_string(position) + ":" +
                             std::to_string(length));
        }
        remove = removeOnData;
        return dataAnswer;
    }
    std::int32_t OnReplyHead(std::int64_t requestId, std::int32_t clientError, std::int32_t status, std::int64_t,
                             std::int64_t totalLength, const communicate::HeaderList&, const communicate::TextList&,
                             std::int64_t key, bool&) override {
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back("head:" + std::to_string(key) + ":" + std::to_string(clientError) + ":" +
                             std::to_string(status) + ":" + std::to_string(totalLength));
        }
        // Called after the lock is released. The mutex is not recursive, so a callback that asked
        // this helper for its calls would otherwise lock itself out.
        if (onHead) onHead(requestId);
        return THttpStreamReply::kKeepLimit;
    }
    void OnReplyClose(std::int64_t key) override {
        const std::lock_guard lock(mutex_);
        calls_.push_back("close:" + std::to_string(key));
    }
    void OnRequestHeaders(std::int64_t, const std::string& url, communicate::HeaderList& headers,
                          const communicate::TextList&, std::int64_t key) override {
        // The header goes into the caller's list, which lets a test see which key a redirect was
        // routed to.
        headers.emplace_back("X-Key", std::to_string(key));
        const std::lock_guard lock(mutex_);
        calls_.push_back("headers:" + std::to_string(key) + ":" + url);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::int64_t, std::string> bodies_;
    std::size_t dataCalls_ = 0;
};

/// Releases the caller's reference at the end of a scope.
struct ReplyRef {
    THttpStreamReply* reply;
    // If this was the last reference and the token still stands, the helper hears OnReplyClose
    // from here.
    ~ReplyRef() { reply->Release(); }
    THttpStreamReply* operator->() const { return reply; }
};

const std::uint8_t kReplyBytes[] = {'a', 'b', 'c'};

TEST(HttpStreamReplyHelperTest, ReplyAsksForTheRangeBetweenItsBounds) {
    struct Case {
        std::int64_t from, to, offset, length;
    };
    RecordingReplyHelper helper;
    // Both bounds are inclusive, so the length is to - from + 1: 100..199 gives 100 and 0..0 gives
    // 1. Without an end the length is -1, and without a start the end is ignored, so -1..50 asks
    // for no range at all.
    for (const Case& c : {Case{-1, -1, -1, -1}, Case{100, 199, 100, 100}, Case{100, -1, 100, -1}, Case{-1, 50, -1, -1},
                          Case{0, 0, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        const ReplyRef reply{helper.CreateStreamReply(c.from, c.to, 1, 4096)};
        EXPECT_EQ(reply->GetRangeOffset(), c.offset);
        EXPECT_EQ(reply->GetRangeLength(), c.length);
        EXPECT_EQ(reply->GetRecvLimit(), 4096);
    }
}

TEST(HttpStreamReplyHelperTest, CallsReachTheHelperByKeyUntilTheTokenGoes) {
    RecordingReplyHelper helper;
    RecordingReplyHelper other;
    const ReplyRef first{helper.CreateStreamReply(-1, -1, 7, 0)};
    const ReplyRef second{helper.CreateStreamReply(-1, -1, 8, 0)};
    // Key 7 is used in two helpers on purpose: a key means something only together with its
    // helper.
    const ReplyRef sameKeyElsewhere{other.CreateStreamReply(-1, -1, 7, 0)};

    EXPECT_EQ(first->OnResponse(1, 0, 206, 3, 1000, {}, {"host", "1.2.3.4"}), 0);
    communicate::HeaderList extra;
    // A redirect arrives at the helper as OnRequestHeaders with the new address, and what it adds
    // comes back in `extra`.
    first->OnRedirect(1, "http://elsewhere/x", extra, {});
    EXPECT_EQ(extra, (communicate::HeaderList{{"X-Key", "7"}}));
    EXPECT_EQ(first->OnData(0, kReplyBytes, 3, 3, 1), 0) << "the request headers kept the token";
    EXPECT_EQ(helper.Body(7), "abc");

    helper.RemoveStreamReply(7);
    EXPECT_EQ(first->OnData(3, kReplyBytes, 3, 3, 1), -1);
    EXPECT_EQ(first->OnResponse(1, 0, 206, 3, 1000, {}, {}), -1);
    first->OnRedirect(1, "http://late/", extra, {});
    // The list holds only what came before the removal. The late response and the late redirect
    // left no line, though the reply object itself is still alive.
    EXPECT_EQ(helper.Calls(), (std::vector<std::string>{"head:7:0:206:1000", "headers:7:http://elsewhere/x"}));
    EXPECT_EQ(helper.Body(7), "abc") << "nothing reached the helper after the removal";

    EXPECT_EQ(second->OnData(0, kReplyBytes, 2, 2, 2), 0) << "the helper's other key goes on";
    EXPECT_EQ(sameKeyElsewhere->OnData(0, kReplyBytes, 1, 1, 3), 0) << "the other helper's key 7 goes on";
    EXPECT_EQ(helper.Body(8), "ab");
    EXPECT_EQ(other.Body(7), "a");
}

TEST(HttpStreamReplyHelperTest, RemoveFlagAndCloseEndTheToken) {
    RecordingReplyHelper helper;
    {
        const ReplyRef reply{helper.CreateStreamReply(-1, -1, 3, 0)};
        helper.removeOnData = true;
        helper.dataAnswer = THttpStreamReply::kKeepLimit;
        // The call that sets the remove flag is itself delivered and answered normally; the flag
        // takes effect from the next call on.
        EXPECT_EQ(reply->OnData(0, kReplyBytes, 1, 3, 1), 0);
        helper.removeOnData = false;
        EXPECT_EQ(reply->OnData(1, kReplyBytes, 1, 3, 1), -1) << "the remove flag ended the token";
    }
    EXPECT_EQ(helper.Body(3), "a");
    EXPECT_FALSE(helper.Has("close:3")) << "a removed token hears no close";
    { const ReplyRef reply{helper.CreateStreamReply(-1, -1, 4, 0)}; }
    // The whole list is one entry: the reply for key 3 was released without a word, while the one
    // for key 4 still had its token when its last reference went.
    EXPECT_EQ(helper.Calls(), std::vector<std::string>{"close:4"});
}

TEST(HttpStreamReplyHelperTest, CallsAfterTheHelperIsGoneAnswerStop) {
    auto helper = std::make_unique<RecordingReplyHelper>();
    const ReplyRef reply{helper->CreateStreamReply(-1, -1, 1, 0)};
    // The reply outlives its helper here. The helper's destructor removed the token, so the calls
    // below find nobody to go to.
    helper.reset();
    EXPECT_EQ(reply->OnResponse(1, 0, 200, 3, 3, {}, {}), -1);
    EXPECT_EQ(reply->OnData(0, kReplyBytes, 3, 3, 1), -1);
    communicate::HeaderList extra;
    reply->OnRedirect(1, "http://x/", extra, {});
    EXPECT_TRUE(extra.empty());
    // A token made after the helper went is never mistaken for the old one.
    RecordingReplyHelper next;
    // Same key as the old reply, but a new token, so the old reply must not reach this helper.
    const ReplyRef fresh{next.CreateStreamReply(-1, -1, 1, 0)};
    EXPECT_EQ(reply->OnData(0, kReplyBytes, 3, 3, 1), -1);
    EXPECT_TRUE(next.Calls().empty());
}

// Passes each lookup on to the system resolver unchanged. The tests themselves use only the
// numeric loopback address.
int ReplyTestLookup(const char* host, const char* service, const addrinfo* hints, addrinfo** result) {
    return ::getaddrinfo(host, service, hints, result);
}

class HttpStreamReplyHelperNetTest : public testing::Test {
protected:
    void SetUp() override {
        communicate::detail::DNS::SetFamilyMode(2);
        // The upstream prints its port as its first line. Waiting for the line break ensures the
        // number is complete before std::stoi reads it.
        ASSERT_TRUE(upstream_.readUntil("\n")) << "the upstream helper printed no port";
        port_ = std::stoi(upstream_.output());
        client_.SetDns(&dns_);
        client_.SetRecvCallback(this, &HttpStreamReplyHelperNetTest::OnFinal);
        ASSERT_TRUE(client_.Start());
    }
    // `mutex_` and `ended_` are declared after the client and so are destroyed before it. Stopping
    // here keeps OnFinal from running into them.
    void TearDown() override { client_.Stop(); }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    /// Hands the reply to the client and drops the caller's reference.
    bool Get(const std::string& path, THttpStreamReply* reply, std::int64_t context) {
        const bool sent = client_.HttpRequest(Url(path), false, context, std::nullopt, {}, {}, reply, {}, false, 0, "");
        // The reference is given up whether or not the request was sent, so a caller must not
        // touch the reply after Get. An exchange under way keeps the reply alive by itself.
        reply->Release();
        return sent;
    }
    bool Ended(std::int64_t context) {
        const std::lock_guard lock(mutex_);
        return std::find(ended_.begin(), ended_.end(), context) != ended_.end();
    }
    // Static because the client takes a plain function and an owner pointer. It runs on the
    // client's thread, hence the lock, and `id` is the context given to Get.
    static void OnFinal(void* owner, std::int64_t id, std::int64_t, const communicate::TSockAddr&,
                        const communicate::detail::THttpMessage&) {
        auto* self = static_cast<HttpStreamReplyHelperNetTest*>(owner);
        const std::lock_guard lock(self->mutex_);
        self->ended_.push_back(id);
    }

    // Declared before the client so that it is destroyed after it: the server is there for as long
    // as the client. `dns_` comes before `client_` for the same reason, as the client is given its
    // address.
    test::ChildProcess upstream_{{"python3", HTTP_UPSTREAM_SCRIPT}};
    int port_ = 0;
    communicate::detail::DNS dns_{&ReplyTestLookup, "localhost"};
    communicate::detail::HttpClient client_;
    std::mutex mutex_;
    std::vector<std::int64_t> ended_;
};

TEST_F(HttpStreamReplyHelperNetTest, RangeArrivesThroughTheHelper) {
    RecordingReplyHelper helper;
    ASSERT_TRUE(Get("/data?size=1000", helper.CreateStreamReply(100, 199, 42, 0), 1));
    // The close is the last call a reply makes, so once it is seen the list below is complete.
    ASSERT_TRUE(test::waitUntil([&] { return helper.Has("close:42"); }));
    // Bytes 100 to 199 of 1000 come back as status 206 with a total of 1000, not 100.
    EXPECT_EQ(helper.Calls(), (std::vector<std::string>{"head:42:0:206:1000", "data:42:100:0", "close:42"}));
    EXPECT_EQ(helper.Body(42), test::upstreamPayload(100, 100));
}

TEST_F(HttpStreamReplyHelperNetTest, RemovingTheReplyMidBodyEndsTheTransfer) {
    RecordingReplyHelper helper;
    // Set on the client's thread and polled by the test; 0 means the head has not arrived yet.
    std::atomic<std::int64_t> link{0};
    // Held after its head, so the removal lands while most of the body is
    // still to come.
    helper.onHead = [&](std::int64_t id) {
        client_.SetRecvPaused(id, true);
        link = id;
    };
    const std::size_t size = 32 * 1024 * 1024;
    ASSERT_TRUE(Get("/data?size=" + std::to_string(size), helper.CreateStreamReply(-1, -1, 5, 0), 2));
    ASSERT_TRUE(test::waitUntil([&] { return link != 0; }));
    helper.RemoveStreamReply(5);
    // Counted after the removal, so this number has to stand still while the rest of the body is
    // let through.
    const std::size_t before = helper.DataCalls();
    client_.SetRecvPaused(link, false);
    // After the pause ends, the next data finds no token and is answered -1, which makes the
    // client give up the exchange. The test waits for that end before it compares the counts.
    ASSERT_TRUE(test::waitUntil([&] { return Ended(2); })) << "the client ended the exchange";
    EXPECT_EQ(helper.DataCalls(), before);
    EXPECT_LT(helper.Body(5).size(), size);
    EXPECT_FALSE(helper.Has("close:5"));
}

TEST_F(HttpStreamReplyHelperNetTest, HelpersComeAndGoWhileTheClientCallsBack) {
    // Helpers live on several threads for a random while each; the client's
    // worker keeps calling into whichever still hold tokens.
    std::atomic<int> completed{0};
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t));
            for (int round = 0; round < 15; ++round) {
                auto helper = std::make_unique<RecordingReplyHelper>();
                // Contexts must be unique, since Ended looks them up in one shared list. Threads
                // are 100 apart and run 15 rounds, so they go from 1000 to 1314 without overlap.
                // The keys do repeat across threads.
                const std::int64_t context = 1000 + t * 100 + round;
                if (!Get("/data?size=200000", helper->CreateStreamReply(-1, -1, round, 16384), context)) return;
                // Waits for at least three data calls in about half the rounds, so some helpers go
                // early and others in the middle of a body. The result is ignored, as only the
                // timing matters.
                if (random() % 2 == 0) test::waitUntil([&] { return helper->DataCalls() > 2; });
                if (random() % 3 == 0) helper->RemoveStreamReply(round);
                // The exchange may still be running. It must end even though its helper is gone,
                // which the next line waits for.
                helper.reset();
                if (!test::waitUntil([&] { return Ended(context); })) return;
                ++completed;
            }
        });
    }
    // Destroying a jthread joins it, so all four threads are done before the count is read. 4
    // threads of 15 rounds make 60; a round that fails leaves its thread early and the sum falls
    // short.
    threads.clear();
    EXPECT_EQ(completed, 60) << "every exchange ended";
}

}  // namespace
