/*
 * Exercises THttpStreamReply, which passes response events on to callbacks and keeps a receive
 * limit, and HttpResponseProcessor, which forwards local requests to its owner's callbacks. The
 * callbacks get a user pointer to a local struct, where they record what arrived and find the
 * answer to return. Both objects are created with new and reference counted: each test takes the
 * first reference with AddRef and ends with Release, never with delete.
 */
#include "engine/net/http/HttpResponseProcessor.h"
#include "engine/net/http/THttpStreamReply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using communicate::HeaderList;
using communicate::TextList;
using communicate::THttpStreamReply;

// Passed as the user pointer. The last Release still calls OnClose with it, so it has to outlive
// the reply.
struct Seen {
    // Set by the test before a call and returned by the data and response callbacks; the other
    // fields are written by the callbacks.
    std::int32_t answer = 0;
    int closes = 0;
    int dataCalls = 0;
    std::int64_t offset = 0;
    // Starts at a value no test passes, so a 0 proves that the callback ran.
    std::int32_t code = -99;
    std::string location;
};

std::int32_t OnData(void* user, std::int64_t offset, const std::uint8_t*, std::int32_t, std::int64_t, std::int64_t) {
    auto* seen = static_cast<Seen*>(user);
    ++seen->dataCalls;
    seen->offset = offset;
    return seen->answer;
}

// Keeps the third argument, which is 0 in these tests, and not the HTTP status that follows it.
std::int32_t OnResponse(void* user, std::int64_t, std::int32_t code, std::int32_t, std::int64_t, std::int64_t,
                        const HeaderList&, const TextList&) {
    auto* seen = static_cast<Seen*>(user);
    seen->code = code;
    return seen->answer;
}

void OnClose(void* user) { ++static_cast<Seen*>(user)->closes; }

// The list is passed by reference, so the header added here reaches the caller of the reply's
// OnRedirect.
void OnRedirect(void* user, std::int64_t, const std::string& location, HeaderList& extra, const TextList&) {
    static_cast<Seen*>(user)->location = location;
    extra.emplace_back("Referer", "http://a/");
}

TEST(HttpReplyTest, StartsEmptyAndCountsFromZero) {
    Seen seen;
    auto* reply = new THttpStreamReply;
    EXPECT_EQ(reply->GetRecvLimit(), 0);
    EXPECT_EQ(reply->GetRangeOffset(), -1);
    EXPECT_EQ(reply->GetRangeLength(), -1);
    EXPECT_TRUE(reply->IsNewResponse());
    EXPECT_FALSE(reply->GetAppHeaders());
    EXPECT_EQ(reply->OnData(0, nullptr, 0, -1, 1), 0) << "no callback keeps the limit";
    EXPECT_EQ(reply->AddRef(), 1) << "the creator's reference is the first";
    EXPECT_EQ(reply->Release(), 0) << "destroyed silently without callbacks";
}

TEST(HttpReplyTest, CloseRunsOnceAtTheLastReleaseAcrossThreads) {
    Seen seen;
    auto* reply = new THttpStreamReply;
    reply->SetCallbacks(nullptr, nullptr, OnClose, nullptr, &seen);
    reply->AddRef();
    constexpr int kHolders = 8;
    // All references are taken before the first thread starts, so the count cannot touch zero
    // while threads are still being created.
    for (int i = 0; i < kHolders; ++i) reply->AddRef();
    std::vector<std::thread> holders;
    for (int i = 0; i < kHolders; ++i) holders.emplace_back([reply] { reply->Release(); });
    for (auto& t : holders) t.join();
    // Nine references were taken and eight given back. The joins above order the threads' work
    // before this read of a plain int.
    EXPECT_EQ(seen.closes, 0) << "the creator still holds one";
    EXPECT_EQ(reply->Release(), 0);
    EXPECT_EQ(seen.closes, 1);
}

TEST(HttpReplyTest, EveryResultButKeepReplacesTheLimit) {
    Seen seen;
    auto* reply = new THttpStreamReply;
    reply->SetCallbacks(OnData, OnResponse, OnClose, OnRedirect, &seen);
    reply->AddRef();
    reply->SetRecvLimit(4096);
    struct Case {
        std::int32_t answer;
        std::int32_t limit;
    };
    // -2 keeps the current limit and any other answer replaces it. The second -2 follows a 0 and
    // must give 0, which shows that it keeps the latest limit and not the first one of 4096.
    for (const Case& c : {Case{-2, 4096}, Case{0, 0}, Case{-2, 0}, Case{8192, 8192}, Case{-1, -1}}) {
        seen.answer = c.answer;
        EXPECT_EQ(reply->OnData(100, nullptr, 0, 1000, 7), c.limit) << "data answer " << c.answer;
        EXPECT_EQ(reply->GetRecvLimit(), c.limit);
        EXPECT_EQ(seen.offset, 100);
    }
    // The loop left the limit at -1, so a distinct value is set to make "keep" visible for
    // OnResponse as well.
    reply->SetRecvLimit(512);
    seen.answer = -2;
    EXPECT_EQ(reply->OnResponse(7, 0, 200, 1000, -1, {}, {"host", "127.0.0.1"}), 512);
    seen.answer = -1;
    EXPECT_EQ(reply->OnResponse(7, 0, 200, 1000, -1, {}, {"host", "127.0.0.1"}), -1);
    reply->Release();
    EXPECT_EQ(seen.closes, 1);
}

TEST(HttpReplyTest, RedirectReArmsTheNewResponseFlag) {
    Seen seen;
    auto* reply = new THttpStreamReply;
    reply->AddRef();
    reply->SetRange(1024, 4096);
    EXPECT_EQ(reply->GetRangeOffset(), 1024);
    EXPECT_EQ(reply->GetRangeLength(), 4096);

    HeaderList extra;
    reply->OnRedirect(3, "http://b/", extra, {});
    EXPECT_TRUE(extra.empty()) << "no redirect callback set";

    reply->SetCallbacks(nullptr, OnResponse, nullptr, OnRedirect, &seen);
    reply->OnResponse(3, 0, 302, -1, -1, {}, {});
    // The first response clears the flag; the redirect below sets it again, so the response that
    // follows counts as new.
    EXPECT_FALSE(reply->IsNewResponse());
    EXPECT_EQ(seen.code, 0);
    reply->OnRedirect(3, "http://b/", extra, {});
    EXPECT_TRUE(reply->IsNewResponse());
    EXPECT_EQ(seen.location, "http://b/");
    EXPECT_EQ(extra, (HeaderList{{"Referer", "http://a/"}}));
    reply->Release();
}

// closed becomes the id when a request arrives and minus the id when it closes, so one field tells
// the two events apart.
struct Owner {
    int pumps = 0;
    std::int64_t closed = 0;
    std::string path;
};

TEST(HttpReplyTest, ProcessorForwardsAndAnswersFalseWithoutCallbacks) {
    Owner owner;
    // With null callbacks the two questions are answered with false, and OnPump and OnClosed do
    // nothing.
    auto* bare = new communicate::HttpResponseProcessor(&owner, nullptr, nullptr, nullptr, nullptr);
    bare->AddRef();
    EXPECT_FALSE(bare->Accepts("127.0.0.1:7800", "/v"));
    EXPECT_FALSE(bare->OnRequest(1, "h", "/v", {}, nullptr));
    bare->OnPump();
    bare->OnClosed(1);
    bare->Release();

    auto* full = new communicate::HttpResponseProcessor(
        &owner,
        [](void* o, const std::string&, const std::string& path) { return path == static_cast<Owner*>(o)->path; },
        [](void* o, std::int64_t id, const std::string&, const std::string&, const HeaderList&, std::int32_t a,
           std::int32_t b, communicate::HttpResponseOperator*) {
            static_cast<Owner*>(o)->closed = id;
            // The caller of OnRequest supplies no such numbers, so a true result also shows that
            // the processor passes zero for both.
            return a == 0 && b == 0;
        },
        [](void* o) { ++static_cast<Owner*>(o)->pumps; },
        [](void* o, std::int64_t id) { static_cast<Owner*>(o)->closed = -id; });
    full->AddRef();
    owner.path = "/mv";
    EXPECT_TRUE(full->Accepts("h", "/mv"));
    EXPECT_FALSE(full->Accepts("h", "/other"));
    EXPECT_TRUE(full->OnRequest(42, "h", "/mv", {}, nullptr));
    EXPECT_EQ(owner.closed, 42);
    full->OnPump();
    EXPECT_EQ(owner.pumps, 1);
    full->OnClosed(42);
    EXPECT_EQ(owner.closed, -42);
    full->Release();
}

}  // namespace
