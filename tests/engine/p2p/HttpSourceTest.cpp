// One HTTP range slot against the python upstream: the reply it builds, the
// block numbers of the pieces, and how every way a request ends is coded.
#include "engine/net/network/Network.h"
#include "engine/net/network/NetworkTypes.h"
#include "engine/p2p/file/HttpSource.h"
#include "engine/p2p/file/IDownloadDataReceiver.h"

#include "../net/NetworkPeers.h"
#include "support/ChildProcess.h"
#include "support/RecordedCalls.h"
#include "support/UpstreamPayload.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using plimo_p2p::detail::HttpSource;

// One receiver call in a common form. For "data" the block is that of the piece, for "end" and
// "close" it is the start the callback passed; only "end" carries a code and only "data" carries
// bytes.
struct Event {
    std::string kind;  // "data", "end" or "close"
    std::int32_t sourceId = 0;
    std::int32_t block = 0;
    std::int32_t code = 0;
    std::string bytes;
};

// Puts the three callbacks into one ordered list, so that a test can check what came before the
// end as well as the end itself. One receiver serves several slots, which are told apart by their
// id.
class RecordingReceiver final : public plimo_p2p::detail::IDownloadDataReceiver {
public:
    void OnHttpData(std::int32_t block, const std::uint8_t* data, std::int32_t length, std::int32_t id) override {
        Add({"data", id, block, 0, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))});
    }
    void OnHttpResponse(std::int32_t id, std::uint64_t, std::int32_t start, std::int32_t code, std::int64_t) override {
        Add({"end", id, start, code, {}});
    }
    void OnHttpClose(std::int32_t id, std::uint64_t, std::int32_t start) override { Add({"close", id, start, 0, {}}); }

    // Both "end" and "close" finish a request, so a wait on this returns for failed and complete
    // ranges alike.
    bool Ended(std::int32_t id) {
        for (const Event& event : events_.snapshot())
            if (event.sourceId == id && event.kind != "data") return true;
        return false;
    }
    std::vector<Event> Of(std::int32_t id) {
        std::vector<Event> found;
        for (const Event& event : events_.snapshot())
            if (event.sourceId == id) found.push_back(event);
        return found;
    }

private:
    void Add(Event event) { events_.add(std::move(event)); }
    test::RecordedCalls<Event> events_;
};

class HttpSourceTest : public testing::Test {
protected:
    void SetUp() override {
        // The upstream prints its port as its first line, so the line must be complete before the
        // number is parsed.
        ASSERT_TRUE(upstream_.readUntil("\n"));
        port_ = std::stoi(upstream_.output());
        network_ = std::make_unique<communicate::Network>(&app_);
        network_->SetConfig({0, "", ""});
        network_->SetAddressFamilyMode(2);
        ASSERT_TRUE(network_->Start());
        // A true result from Start() does not yet mean that the network is up, so requests wait
        // for IsStarted().
        ASSERT_TRUE(test::waitUntil([&] { return network_->IsStarted(); }));
    }

    std::string Url(const std::string& query) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/file?" + query;
    }

    // Starts the slot's range on `url` and waits for its end.
    std::vector<Event> Fetch(HttpSource& slot, const std::string& url) {
        const auto reply = slot.CreateReply();
        EXPECT_TRUE(reply);
        if (!reply) return {};
        const communicate::TConnectTarget target{0, ""};
        EXPECT_TRUE(network_->HttpRequest(url, reply.get(), {}, &target));
        // The wait looks at all events recorded under the slot's id. A second fetch with an id
        // already used in the same test would see the old end and return at once, so each slot
        // needs its own id.
        EXPECT_TRUE(test::waitUntil([&] { return receiver_.Ended(slot.GetId()); }, std::chrono::seconds(20)));
        return receiver_.Of(slot.GetId());
    }

    test::FixedApp app_;
    test::ChildProcess upstream_{{"python3", NET_UPSTREAM_SCRIPT}};
    int port_ = 0;
    std::unique_ptr<communicate::Network> network_;
    RecordingReceiver receiver_;
};

TEST(HttpSourceReply, IsBuiltForTheRangeOnly) {
    HttpSource slot(2, 100000);
    EXPECT_FALSE(slot.CreateReply()) << "idle";
    slot.SetRange(3, 0, false);
    EXPECT_FALSE(slot.CreateReply()) << "no blocks";

    slot.SetRange(3, 5, false);
    auto reply = slot.CreateReply();
    ASSERT_TRUE(reply);
    // 16 blocks of 1024 bytes make a limit of 16384, so a full piece always ends on a block
    // boundary.
    EXPECT_EQ(reply->GetRecvLimit(), HttpSource::kPieceBlocks * 1024) << "pieces of whole blocks";
    EXPECT_TRUE(reply->GetAppHeaders());
    EXPECT_EQ(reply->GetRangeOffset(), 3 * 1024);
    EXPECT_EQ(reply->GetRangeLength(), 5 * 1024);
    EXPECT_EQ(slot.GetTimeout(), 6000);
    EXPECT_NE(slot.GetLastActivity(), 0U);

    // The block count of 8 is still given, but the flag for a range to the end wins: the length is
    // -1 and not 8192.
    slot.SetRange(90, 8, true);
    reply = slot.CreateReply();
    EXPECT_EQ(reply->GetRangeLength(), -1) << "a range to the end asks for the rest";
}

TEST(HttpSourceProgress, MovesOnlyInOrderAndResetsOnlyItsOwnStart) {
    HttpSource slot(3, 100000);
    slot.SetRange(10, 3, false);
    std::int32_t next = 0;
    std::int32_t left = 0;
    slot.OnBlockDone(11);
    ASSERT_TRUE(slot.GetRemaining(next, left));
    EXPECT_EQ(std::make_pair(next, left), std::make_pair(10, 3)) << "out of order changes nothing";
    // Blocks 10 to 12 move the next block from 10 to 13 and the remaining count from 3 to 0; block
    // 13 lies outside the range and is ignored.
    for (std::int32_t block : {10, 11, 12, 13}) slot.OnBlockDone(block);
    slot.GetRemaining(next, left);
    EXPECT_EQ(std::make_pair(next, left), std::make_pair(13, 0)) << "never past the range";

    // The comparison is with the block the range began at, not with the progress, which stands at
    // 13 by now. A late reset meant for another range therefore leaves this one alone.
    slot.ResetIfStart(11);
    EXPECT_FALSE(slot.IsIdle());
    slot.ResetIfStart(10);
    EXPECT_TRUE(slot.IsIdle());
    EXPECT_FALSE(slot.GetRemaining(next, left));
}

TEST_F(HttpSourceTest, PiecesArriveAsNumberedBlocksAndTheWholeRangeCloses) {
    // 40000 bytes: a range of blocks 2 to the end is 37 whole blocks and 64
    // bytes, so two whole pieces and a short one.
    static_assert(HttpSource::kPieceBlocks == 16);
    HttpSource slot(2, 40000);
    slot.SetOwner(&receiver_);
    // 40000 bytes take 40 blocks, the last one short, so 38 remain from block 2 on.
    slot.SetRange(2, 38, true);
    const auto events = Fetch(slot, Url("size=40000"));
    ASSERT_EQ(events.size(), 4U);
    // The pieces start at offsets 0, 16384 and 32768 of the range, which gives blocks 2, 2 + 16 =
    // 18 and 2 + 32 = 34.
    const std::vector<std::pair<std::int32_t, std::size_t>> pieces{{2, 16384}, {18, 16384}, {34, 5 * 1024 + 64}};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(events[i].kind, "data");
        EXPECT_EQ(events[i].block, pieces[i].first) << "block = start + offset / 1024";
        EXPECT_EQ(events[i].bytes,
                  test::upstreamPayload(static_cast<std::size_t>(pieces[i].first) * 1024, pieces[i].second));
    }
    EXPECT_EQ(events[3].kind, "close");
    // The close names the start of the range, not the block of the last piece.
    EXPECT_EQ(events[3].block, 2);
}

TEST_F(HttpSourceTest, EveryEarlyEndIsCodedOnce) {
    struct Case {
        const char* what;
        std::uint64_t fileSize;
        std::string query;
        std::int32_t code;
    };
    const std::vector<Case> cases{
        {"total differs from the known size", 6000, "size=5000", 8},
        {"206 with a wrong total", 5000, "size=5000&mode=badtotal", 8},
        {"2xx without a total", 5000, "size=5000&mode=norange", 3},
        {"missing page", 5000, "size=5000&mode=404", 404},
        {"server error", 5000, "size=5000&mode=503", 503},
        {"redirect without a place", 5000, "size=5000&mode=302", 302},
        {"body cut mid-range", 5000, "size=5000&mode=short", 12},
    };
    std::int32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new id for each case keeps the events of earlier cases out of this one's result, since
        // the receiver is shared.
        HttpSource slot(++id, c.fileSize);
        slot.SetOwner(&receiver_);
        slot.SetRange(0, 4, false);
        const auto events = Fetch(slot, Url(c.query + "&key=" + std::to_string(id)));
        ASSERT_FALSE(events.empty());
        std::size_t ends = 0;
        // Pieces may come before the failure, so only the other events are counted; each adds 1.
        for (const Event& event : events) ends += event.kind != "data";
        EXPECT_EQ(ends, 1U);
        EXPECT_EQ(events.back().kind, "end");
        EXPECT_EQ(events.back().code, c.code);
    }
}

TEST_F(HttpSourceTest, UnknownSizeTakesAnyTotal) {
    // A file size of 0 stands for unknown, so the total of 7777 has nothing to disagree with. With
    // a known size of 6000 a different total ends the request with code 8, as the cases above
    // show.
    HttpSource slot(2, 0);
    slot.SetOwner(&receiver_);
    slot.SetRange(0, 2, false);
    const auto events = Fetch(slot, Url("size=7777"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, "close");
}

TEST_F(HttpSourceTest, ARefusedConnectionIsCodedAsAFailedTransfer) {
    HttpSource slot(2, 5000);
    slot.SetOwner(&receiver_);
    slot.SetRange(0, 2, false);
    const auto events = Fetch(slot, "http://127.0.0.1:1/file");
    ASSERT_EQ(events.size(), 1U);
    // A close is recorded with code 0, so code 3 also shows that the single event is an "end".
    EXPECT_EQ(events[0].code, 3);
}

TEST_F(HttpSourceTest, AnAbortedSlotHearsNothingMore) {
    HttpSource aborted(2, 0);
    aborted.SetOwner(&receiver_);
    aborted.SetRange(0, 400, false);
    {
        const auto reply = aborted.CreateReply();
        const communicate::TConnectTarget target{0, ""};
        ASSERT_TRUE(network_->HttpRequest(Url("size=409600&key=abort"), reply.get(), {}, &target));
    }
    // The test's own handle to the reply is gone by now, while the request has already been given
    // to the network; the abort must silence whatever it still delivers.
    aborted.Abort();
    // The aborted request's head and first pieces come while this one runs.
    HttpSource later(3, 0);
    later.SetOwner(&receiver_);
    later.SetRange(0, 1, false);
    // Silence cannot be waited for, so a complete second request marks the time after which slot 2
    // is checked.
    Fetch(later, Url("size=1024"));
    EXPECT_TRUE(receiver_.Of(2).empty());
    EXPECT_TRUE(aborted.IsIdle());
}

}  // namespace
