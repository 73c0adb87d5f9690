// A file's resource search on the harness servers under the manual clock:
// its timers, NAT types and server rotation, the family shares, what the
// answers change, and the intake of the peers they list.
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "AdapterFixture.h"
#include "HttpFileFixture.h"
#include "TraceLines.h"
#include "file/TickControl.h"
#include "harness/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;
using plimo_p2p::detail::DownloadSource;
using plimo_p2p::detail::SeaFile;
using plimo_p2p::detail::TPeerInfo;
using plimo_p2p::detail::TResponseSetSumID;
using plimo_p2p::detail::TResponseSourceInfo;
using test::p2p::kFileHash;
using test::p2p::TestResourceServer;

constexpr char kUrl[] = "http://cdn.example/song.mp3";

// The form decides which query a file sends in the tests below: 257 for the short one, 299 for the
// long one. A size of 0 leaves it unknown.
plimo_p2p::P2PFileParams FileParams(bool shortForm, std::int32_t primary, std::vector<std::string> urls = {},
                                    std::int64_t size = 0) {
    plimo_p2p::P2PFileParams params;
    params.hash = kFileHash;
    params.shortSearchForm = shortForm;
    params.primaryFamily = primary;
    params.downloadKind = 1;
    params.urls = std::move(urls);
    params.fileSize = size;
    return params;
}

// A peer list of the family as the adapter hands it on.
TResponseSourceInfo PeerList(std::uint8_t family, const std::vector<TPeerInfo>& peers) {
    TResponseSourceInfo info;
    info.hash = kFileHash;
    // 144 marks a plain peer list. Tests overwrite it with 145 for a busy server or with 146 to
    // 148 for a refusal.
    info.status = 144;
    info.family = family;
    info.sources = peers;
    // The count is a field of its own beside the list, so a test can claim a rich answer without
    // listing peers, as the busy answer with a count of 60 does.
    info.sourceCount = static_cast<std::uint32_t>(peers.size());
    return info;
}

// The peers share one address and differ in their port, 4000 + id. A connect reply built by hand
// must use the same pair to look as if it came from the listed peer.
TPeerInfo ListedPeer(std::uint64_t id, std::uint8_t nat, std::uint8_t family) {
    TPeerInfo peer;
    peer.peerId = id;
    peer.addr = communicate::TInAddr::FromIPv4String("10.0.0.9");
    peer.port = static_cast<std::uint16_t>(4000 + id);
    peer.natType = nat;
    peer.family = family;
    return peer;
}

// Keeps the order of the connecting list, which is itself under test where direct peers must come
// first. Callers that do not care about the order sort the result.
std::vector<std::uint64_t> ConnectingIds(const DownloadFile& file) {
    std::vector<std::uint64_t> ids;
    for (std::int32_t i = 0; i < file.GetSources().CountConnecting(); ++i)
        ids.push_back(file.GetSources().GetConnecting(i)->GetPeer().peerId);
    return ids;
}

// A file whose manager has no network: records are handed to it directly.
class DetachedFileTest : public testing::Test {
protected:
    // The callback has to be in the parameters before Init takes them. A failed ASSERT leaves this
    // helper but not the calling test.
    void StartFile(DownloadFile& file, const plimo_p2p::P2PFileParams& params) {
        auto withCallback = params;
        withCallback.callback = callback_;
        ASSERT_TRUE(file.Init(1, withCallback));
        file.Start();
    }

    test::ManualClockScope clock_;
    CFtpManagerImpl manager_;
    std::shared_ptr<test::RecordingFileCallback> callback_ = std::make_shared<test::RecordingFileCallback>();
};

// A share is a pair: whether the family may search now, and how many of the 10 wanted peers it
// gets. In mode 2 the percentage belongs to the secondary family: 30 % of 10 gives 3 and 7, and
// each side gets one more, so 4 and 8. At 100 % or 0 % one side takes the plain 10 and the other
// waits.
TEST_F(DetachedFileTest, FamilySharesFollowTheQuota) {
    struct Case {
        const char* what;
        std::int32_t primary;
        std::int32_t mode;
        std::int32_t percent;
        bool otherSettled;
        std::pair<bool, std::int32_t> first;
        std::pair<bool, std::int32_t> second;
    };
    for (const Case& c : {
             Case{"mode 2, 30 %, unsettled", 1, 2, 30, false, {true, 8}, {true, 4}},
             Case{"mode 2, 100 %: the primary waits", 1, 2, 100, false, {false, 0}, {true, 10}},
             Case{"mode 2, 0 %: the secondary waits", 1, 2, 0, false, {true, 10}, {false, 0}},
             Case{"mode 2, second family primary", 2, 2, 30, false, {true, 4}, {true, 8}},
             Case{"mode 2, other settled", 1, 2, 30, true, {true, 10}, {true, 10}},
             Case{"mode 1, unsettled", 1, 1, 30, false, {true, 10}, {false, 0}},
             Case{"mode 1, settled", 1, 1, 30, true, {true, 10}, {true, 10}},
             Case{"mode 0", 1, 0, 30, false, {true, 10}, {false, 0}},
             Case{"mode 0, second family primary", 2, 0, 30, false, {false, 0}, {true, 10}},
             Case{"unknown mode", 1, 5, 30, false, {false, 0}, {false, 0}},
         }) {
        SCOPED_TRACE(c.what);
        DownloadFile file(manager_, nullptr);
        StartFile(file, FileParams(true, c.primary));
        file.SetQuota(c.mode, c.percent);
        if (c.otherSettled) {
            // One answer that is not full settles a family's search.
            file.OnReceiveSeaFile(PeerList(1, {}));
            file.OnReceiveSeaFile(PeerList(2, {}));
        }
        EXPECT_EQ(file.GetFirstFamilyShare(10), c.first);
        EXPECT_EQ(file.GetSecondFamilyShare(10), c.second);
    }
}

// The statuses map to the codes 11, 12 and 16. The code is kept in either case; the URLs decide
// just whether the callback hears of a failure. Without them the refusal ends the download, and
// the callback gets the code once.
TEST_F(DetachedFileTest, RefusalsFailUnlessHttpMayCarryOn) {
    struct Case {
        std::uint16_t status;
        bool urls;
        std::int32_t code;
    };
    for (const Case& c :
         {Case{146, false, 11}, Case{147, false, 12}, Case{148, false, 16}, Case{146, true, 11}, Case{148, true, 16}}) {
        SCOPED_TRACE(std::to_string(c.status) + (c.urls ? " with URLs" : " without URLs"));
        // The rows share one callback, so failures of the row before would otherwise be counted
        // again.
        callback_->fails.clear();
        DownloadFile file(manager_, nullptr);
        StartFile(file, FileParams(false, 1, c.urls ? std::vector<std::string>{kUrl} : std::vector<std::string>{}));
        TResponseSourceInfo refusal = PeerList(1, {});
        refusal.status = c.status;
        refusal.extended = 1;
        file.OnReceiveSeaFile(refusal);
        EXPECT_EQ(file.GetRefusalCode(), c.code);
        if (c.urls) EXPECT_TRUE(callback_->fails.empty()) << "HTTP carries the download on";
        else EXPECT_EQ(callback_->fails, (std::vector<std::pair<std::int32_t, bool>>{{c.code, false}}));
        file.OnReceiveSeaFile(PeerList(1, {ListedPeer(5, 0, 1)}));
        EXPECT_EQ(file.GetRefusalCode(), 0) << "a peer list lifts the refusal";
    }
}

TEST_F(DetachedFileTest, ABusyServerIsAskedAgainAfterTenSecondsAndOtherHashesAreIgnored) {
    DownloadFile file(manager_, nullptr);
    StartFile(file, FileParams(false, 1));
    TResponseSourceInfo other = PeerList(1, {ListedPeer(5, 0, 1)});
    // One flipped bit makes the hash differ from the file's. Such an answer must leave no mark: it
    // counts neither as answered nor as a source of peers.
    other.hash[0] ^= 1;
    file.OnReceiveSeaFile(other);
    EXPECT_EQ(file.GetSearch(1).GetAnswered(), 0);
    EXPECT_EQ(file.GetSearch(1).PeerCount(), 0);

    TResponseSourceInfo busy = PeerList(1, {});
    busy.status = 145;
    busy.extended = 1;
    busy.sourceCount = 60;  // rich, so that only the busy wait applies
    file.OnReceiveSeaFile(busy);
    EXPECT_EQ(file.GetRefusalCode(), 0);
    // 9999 ticks and then one more pin the wait to exactly 10000. No Run lies in between, so the
    // timer state follows from the clock alone.
    test::advanceTicks(clock_, 9999);
    EXPECT_EQ(file.GetSearch(1).GetTimerState(), SeaFile::kTimerRunning);
    test::advanceTicks(clock_, 1);
    EXPECT_EQ(file.GetSearch(1).GetTimerState(), SeaFile::kTimerDue);
}

// The single listed peer is a poor answer. In retry mode a file with URLs reports code 3 at once,
// while a file without them reports nothing and keeps searching.
TEST_F(DetachedFileTest, RetryModeGivesUpOnAPoorAnswerWhenOnlyUrlsAreLeft) {
    for (const bool urls : {false, true}) {
        SCOPED_TRACE(urls);
        callback_->fails.clear();
        DownloadFile file(manager_, nullptr);
        // Set before the start, so that the mode is in force for the first answer.
        file.SetRetryMode(true);
        StartFile(file, FileParams(false, 1, urls ? std::vector<std::string>{kUrl} : std::vector<std::string>{}));
        file.OnReceiveSeaFile(PeerList(1, {ListedPeer(5, 0, 1)}));
        EXPECT_EQ(callback_->fails.size(), urls ? 1U : 0U);
        if (urls) {
            EXPECT_EQ(callback_->fails[0].first, 3);
        }
    }
}

TEST_F(DetachedFileTest, AnswersListDirectPeersFirstAndDropPhantoms) {
    DownloadFile file(manager_, nullptr);
    StartFile(file, FileParams(false, 1));
    // Three of the seven listed peers cannot be contacted: one has id 0, one a default-built
    // address and one port 0. They are dropped as the answer comes in, which leaves a count of 4.
    TPeerInfo phantomAddress = ListedPeer(8, 0, 1);
    phantomAddress.addr = communicate::TInAddr();
    TPeerInfo phantomPort = ListedPeer(9, 0, 1);
    phantomPort.port = 0;
    file.OnReceiveSeaFile(PeerList(1, {ListedPeer(1, 3, 1), ListedPeer(2, 0, 1), ListedPeer(3, 255, 1),
                                       ListedPeer(4, 1, 1), ListedPeer(0, 0, 1), phantomAddress, phantomPort}));
    EXPECT_EQ(file.GetSearch(1).PeerCount(), 4);
    file.Run(false);
    // Peers of NAT type 0 and 1 lead, the later listed one in front: 4 before 2. Types 3 and 255
    // follow in the order of the list: 1, then 3.
    EXPECT_EQ(ConnectingIds(file), (std::vector<std::uint64_t>{4, 2, 1, 3}));
}

// With a peer limit of 2 the first run moves 5 x 2 = 10 of the 20 listed peers to the connecting
// list and leaves 10 in the search. The second run moves none, because 10 waiting are above 3 x 2
// = 6. The cap keeps a long list from starting connects to all its peers at once.
TEST_F(DetachedFileTest, IntakeTakesFiveTimesTheWantedAndNoneWhileEnoughWait) {
    plimo_p2p::P2PManagerParams settings;
    settings.peerLimit = 2;
    ASSERT_TRUE(manager_.SetParams(settings));
    DownloadFile file(manager_, nullptr);
    StartFile(file, FileParams(false, 1));
    std::vector<TPeerInfo> peers;
    for (std::uint64_t id = 1; id <= 20; ++id) peers.push_back(ListedPeer(id, 0, 1));
    file.OnReceiveSeaFile(PeerList(1, peers));
    file.Run(false);
    EXPECT_EQ(file.GetSources().CountConnecting(), 10) << "5 x wanted 2";
    EXPECT_EQ(file.GetSearch(1).PeerCount(), 10);
    file.Run(false);
    EXPECT_EQ(file.GetSources().CountConnecting(), 10) << "10 waiting are more than 3 x wanted";
}

TEST_F(DetachedFileTest, AStoppedFileLeavesItsPeersToTheNextDownloadOfItsText) {
    DownloadFile file(manager_, nullptr);
    file.SetText("song");
    StartFile(file, FileParams(false, 1, {}, 3000));
    file.OnReceiveSeaFile(PeerList(1, {ListedPeer(1, 3, 1), ListedPeer(2, 3, 1), ListedPeer(3, 3, 1)}));
    file.Run(false);
    ASSERT_EQ(file.GetSources().CountConnecting(), 3);
    // Peers 1 and 2 answer from the endpoint they were listed with, and with the file's hash and
    // size, so their sessions become connected. Peer 3 stays in the connecting list and must not
    // reach the cache.
    for (const std::uint64_t id : {1U, 2U}) {
        TResponseSetSumID reply;
        reply.hash = kFileHash;
        reply.peerId = id;
        reply.fileSize = 3000;
        reply.from = {communicate::TInAddr::FromIPv4String("10.0.0.9"), static_cast<std::uint16_t>(4000 + id)};
        file.OnConnectReply(reply, common::GetTickCount());
    }
    // The peers are handed over as the stop completes, so the Run is needed before the next file
    // starts.
    file.Stop();
    file.Run(false);
    ASSERT_EQ(file.GetStatus(), DownloadFile::kStopped);

    DownloadFile next(manager_, nullptr);
    // The text is the key under which the peers are kept. It must be set before the start, since
    // that is when a file looks for cached peers.
    next.SetText("song");
    StartFile(next, FileParams(false, 1, {}, 3000));
    EXPECT_EQ(next.GetSearch(1).GetSent() + next.GetSearch(2).GetSent(), 0) << "the cached peers stand in for a search";
    next.Run(false);
    auto ids = ConnectingIds(next);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2})) << "only the connected sessions were kept";
}

// Two servers of each type that answer nothing, a network of NAT type 0.
class SilentServersTest : public testing::Test {
protected:
    // Both types name the same two servers in the same order, so a count per server tells which
    // level a query went to, whatever the type. The own NAT type 0 can be told from the 3 that
    // later searches claim.
    void SetUp() override {
        ASSERT_TRUE(serverA_.Opened() && serverB_.Opened());
        // Levels 1 and 2 of each type; the search starts at level 1.
        const auto level = [](const TestResourceServer& server) {
            return "127.0.0.1:" + std::to_string(server.Port());
        };
        const std::string levels = level(serverA_) + "|" + level(serverB_);
        client_.Network().SetServerList(";18:" + levels + ";10008:" + levels);
        manager_.SetNetwork(&client_.Network());
        client_.Network().SetNatType(0);
    }

    // The queries of `id` each server got, waiting until `total` arrived.
    std::pair<std::size_t, std::size_t> WaitForQueries(std::uint16_t id, std::size_t total) {
        // Counts over everything the server has received so far, so `total` and the returned pair
        // are running sums, not numbers per search. Callers compare with the previous pair to see
        // where the latest query went.
        const auto count = [id](TestResourceServer& server) {
            const auto all = server.Messages();
            return static_cast<std::size_t>(
                std::count_if(all.begin(), all.end(), [id](const auto& m) { return m.id == id; }));
        };
        EXPECT_TRUE(test::waitUntil([&] { return count(serverA_) + count(serverB_) >= total; }))
            << total << " queries of " << id;
        return {count(serverA_), count(serverB_)};
    }

    // Merges the queries of both servers and sorts the types, because two servers give no common
    // order of arrival. The result shows how many queries claimed each type, not which search did.
    std::vector<std::uint8_t> NatTypes(std::uint16_t id) {
        std::vector<std::uint8_t> types;
        for (TestResourceServer* server : {&serverA_, &serverB_}) {
            for (const auto& message : server->Messages()) {
                if (message.id != id) continue;
                if (id == 257) types.push_back(test::p2p::ReadQuery257(message.bytes)->natType);
                if (id == 299) types.push_back(test::p2p::ReadQuery299(message.bytes)->natType);
            }
        }
        std::sort(types.begin(), types.end());
        return types;
    }

    test::ManualClockScope clock_;
    test::TraceLines traces_;
    TestResourceServer serverA_;
    TestResourceServer serverB_;
    test::p2p::LoopbackClient client_{""};
    CFtpManagerImpl manager_;
};

// Follows one file through eight unanswered searches, the one-minute pause and the ninth search.
// The clock stops one tick short of each timer first, so a search that comes early fails as surely
// as one that comes late.
TEST_F(SilentServersTest, LostSearchesRotateServersAndBackOffAfterEight) {
    DownloadFile file(manager_, &client_.Network());
    ASSERT_TRUE(file.Init(1, FileParams(true, 1)));
    file.Start();
    // A peer of the family not searched stays a candidate, so the file does
    // not give up on peers while its searches are followed here.
    TPeerInfo candidate = ListedPeer(5, 0, 2);
    // This file has a working network, so the candidate gets the loopback address and whatever is
    // sent to it stays on this machine.
    candidate.addr = communicate::TInAddr::FromIPv4String("127.0.0.1");
    file.OnReceiveSeaFile(PeerList(2, {candidate}));
    auto [a, b] = WaitForQueries(257, 1);
    const bool firstIsA = a == 1;
    EXPECT_TRUE(firstIsA) << "level 1 first";
    // Which server each search reaches: 'X' the first one, 'Y' the other,
    // '+' both (the second search while two are outstanding).
    const std::string expected = "X+YYXXYY";
    std::string seen = "X";
    std::size_t total = 1;
    for (std::size_t search = 2; search <= 8; ++search) {
        // The second search follows after 600 ticks, the later ones after 2000.
        const std::int32_t wait = search == 2 ? 600 : 2000;
        test::advanceTicks(clock_, static_cast<std::uint32_t>(wait - 1));
        file.Run(false);
        EXPECT_EQ(file.GetSearch(1).GetSent(), static_cast<std::int32_t>(search - 1)) << "no search before the timer";
        test::advanceTicks(clock_, 1);
        file.Run(false);
        // The second search reaches both servers, so it adds two queries but raises GetSent by
        // one. After eight searches the servers hold nine queries together.
        total += search == 2 ? 2 : 1;
        const auto [nextA, nextB] = WaitForQueries(257, total);
        const bool toA = nextA > a;
        const bool toB = nextB > b;
        // Compares with the counts before this search. If the first server is A, growth at A alone
        // gives X and growth at B alone gives Y; growth at both gives the plus sign.
        seen += toA && toB ? '+' : (toA == firstIsA ? 'X' : 'Y');
        a = nextA;
        b = nextB;
    }
    EXPECT_EQ(seen, expected);
    // Three zeros for two searches, since the second one went out twice; searches 3 to 8 add the
    // six threes.
    EXPECT_EQ(NatTypes(257), (std::vector<std::uint8_t>{0, 0, 0, 3, 3, 3, 3, 3, 3}))
        << "the own NAT type for the first two searches, 3 from the third";

    traces_.Take();
    // Read before the loss is noticed, because the loss moves the search to another server while
    // the trace names the one that stayed silent.
    const std::int32_t lostAt = file.GetSearch(1).GetServerIndex();
    test::advanceTicks(clock_, 2000);
    file.Run(false);
    EXPECT_TRUE(
        traces_.Contains("PC 第 8 次检索资源信息失败，服务器 " + std::to_string(lostAt) + " 没有回应。超时次数 8"));
    EXPECT_TRUE(traces_.Contains("获取源超时，一分钟后再尝试"));
    // The pause runs from the pass that noticed the eighth loss: 59999 ticks bring no search, the
    // 60000th brings the ninth.
    test::advanceTicks(clock_, 59999);
    file.Run(false);
    EXPECT_EQ(file.GetSearch(1).GetSent(), 8) << "a minute passes first";
    test::advanceTicks(clock_, 1);
    file.Run(false);
    EXPECT_EQ(file.GetSearch(1).GetSent(), 9);
    const auto [lastA, lastB] = WaitForQueries(257, total + 1);
    EXPECT_EQ(lastA > a, firstIsA) << "the eighth loss moved back to the first server";
    EXPECT_EQ(lastB > b, !firstIsA);
}

// Unlike the short form, which changes to type 3 for good at the third search, the long form
// alternates from the third on. Six searches show that and stay below the eight losses that bring
// the pause.
TEST_F(SilentServersTest, TheLongFormClaimsTheOwnNatTypeOnOddSearches) {
    DownloadFile file(manager_, &client_.Network());
    ASSERT_TRUE(file.Init(1, FileParams(false, 1)));
    file.Start();
    WaitForQueries(299, 1);
    std::size_t total = 1;
    for (std::int32_t search = 2; search <= 6; ++search) {
        test::advanceTicks(clock_, search == 2 ? 600 : 2000);
        file.Run(false);
        // Seven queries come from six searches, as the second one goes to both servers: 1 + 2 + 4.
        total += search == 2 ? 2 : 1;
        WaitForQueries(299, total);
    }
    // Searches 1, 2 (to both servers), 3 and 5 claim 0; 4 and 6 claim 3.
    EXPECT_EQ(NatTypes(299), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 3, 3}));
}

}  // namespace
