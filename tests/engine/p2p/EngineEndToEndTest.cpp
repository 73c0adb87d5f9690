// The whole peer-to-peer client under the download engine: the real
// manager, a real network on 127.0.0.1, harness resource servers and peers
// of both families, and lighttpd. Files are exact copies, bad peers are
// caught, and what cannot be caught per block is caught by the MD5 check.
#include "engine/download/engine/DownEngine.h"
#include "engine/download/stream/DownErrorCode.h"
#include "engine/net/common/Log.h"
#include "engine/p2p/common/TDownloadStatistics.h"
#include "engine/p2p/manager/CFtpManager.h"

#include "../download/DownloadedBytes.h"
#include "../download/EngineDoubles.h"
#include "AdapterFixture.h"
#include "harness/TestPeer.h"
#include "support/Lighttpd.h"
#include "support/Process.h"
#include "support/RecordedCalls.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Named: the test sources are compiled together.
namespace engine_end_to_end_test {

namespace fs = std::filesystem;
using test::p2p::Hash;
using test::p2p::Junk;
using test::p2p::ListedPeer;
using test::p2p::PeerFaults;
using test::p2p::ServerReply;
using test::p2p::TestPeer;
using test::p2p::TestResourceServer;

// The last block is 333 bytes long.
constexpr std::size_t kFileBytes = 8 * 1024 * 1024 + 333;

// sha256sum prints the digest first and the file name after it, so the first 64 characters are the
// hex digest. The copy is compared by SHA-256 because MD5 is what the engine itself is given, and
// the test's verdict should not rest on the same sum.
std::string Sha256Of(const fs::path& file) {
    return test::runProcess({"sha256sum", file.string()}).output.substr(0, 64);
}

// An MD5 digest is 16 bytes, so 32 hex digits stand before the file name. If the tool prints
// nothing the result is empty, and HashOf then throws on it.
std::string Md5Of(const fs::path& file) { return test::runProcess({"md5sum", file.string()}).output.substr(0, 32); }

// Turns the hex digest into the binary form under which the resource servers are scripted. Byte i
// comes from the digits at 2*i and 2*i+1, so a text starting "0fa0" gives 15 and then 160. The
// text needs two digits for every byte of Hash; std::stoi throws when none are left.
Hash HashOf(const std::string& hex) {
    Hash hash{};
    for (std::size_t i = 0; i < hash.size(); ++i)
        hash[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return hash;
}

// Every line the client logs, for the filler line.
class LogLines {
public:
    // The callback captures this, which is why the class cannot be copied and why the destructor
    // takes the callback away before lines_ goes. The message arrives as a view, so it is copied
    // into a string to outlast the call.
    LogLines() {
        common::SetLogCallback([this](std::string_view message, std::string_view, std::uint8_t) {
            lines_.add(std::string(message));
            return 0;
        });
    }
    ~LogLines() { common::SetLogCallback(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Searches a snapshot, so lines logged after the call are not in the result. An empty result
    // means that no line so far held the text, and callers must check for that before looping over
    // it.
    std::vector<std::string> Containing(const std::string& part) {
        std::vector<std::string> found;
        for (const auto& line : lines_.snapshot())
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }

private:
    test::RecordedCalls<std::string> lines_;
};

// Builds one source file and offers the same bytes through lighttpd and through the test peers,
// then downloads it to song.cache. A test adds peers, scripts their listings under hash_ at a
// resource server, and calls Run. The listings must be scripted before the download starts, since
// the search begins with it.
class EngineEndToEndTest : public testing::Test {
protected:
    // The file and its hashes must exist before a test body runs, because AddPeer hands the path
    // to a peer and Script needs hash_. The MD5 is taken from the file on disk, so it describes
    // what is served.
    EngineEndToEndTest() {
        fs::create_directories(dir_ / "root");
        test::writeFileBytes(source_, {reinterpret_cast<const std::uint8_t*>(content_.data()), content_.size()});
        md5_ = Md5Of(source_);
        hash_ = HashOf(md5_);
    }

    // The order matters. The resource servers must be open before their lists are packed into the
    // configuration, the network is configured before it starts, and the manager gets a started
    // network. The engine comes last because Init takes both of them.
    void SetUp() override {
        ASSERT_TRUE(pcServer_.Opened() && mobileServer_.Opened());
        lighttpd_ = std::make_unique<test::LighttpdServer>(dir_ / "root", dir_.path());
        ASSERT_TRUE(lighttpd_->started()) << "lighttpd did not start";
        network_.SetUserAgent("A");
        network_.SetConfig(
            {FreePort(), "", test::PackedServerList(pcServer_.ServerList({44}) + mobileServer_.ServerList({600}))});
        network_.SetAddressFamilyMode(2);
        ASSERT_TRUE(network_.Start());
        network_.SetNetTypeName("wifi");
        // Start returning true is not taken as proof that the network is up, so the manager waits
        // for IsStarted before it is connected.
        ASSERT_TRUE(test::waitUntil([&] { return network_.IsStarted(); }));
        network_.SetNatType(0);
        manager_.SetNetwork(&network_);
        ASSERT_TRUE(manager_.Start());
        engine_.Init(network_, manager_);
        engine_.SetNetworkState(1, "");
    }

    // The peer is held through a unique_ptr, so the returned reference stays valid when a later
    // AddPeer makes the vector grow. Tests rely on this when they keep a flooder and then add an
    // honest peer. Adding a peer does not make it known to the client: its Listed() entry has to
    // be scripted at a server.
    TestPeer& AddPeer(std::int32_t family, std::uint8_t nat, PeerFaults faults = {}) {
        peers_.push_back(std::make_unique<TestPeer>(source_.string(), family, nat, faults));
        EXPECT_TRUE(peers_.back()->Opened());
        return *peers_.back();
    }

    // Without a URL the peers are the only source, and without a size the field is 0 and the
    // length must be learned during the download. Both hash fields hold the MD5 whose binary form
    // is hash_, so the client's search matches the script and the finished file can be checked
    // against the same value.
    engine::DownFileInfo Info(bool withUrl, bool withSize) const {
        engine::DownFileInfo info;
        info.key = "song";
        info.dataPath = (dir_ / "song.cache").string();
        if (withUrl) info.urls = {lighttpd_->url("song.mp3")};
        info.p2pHash = md5_;
        info.fileHash = md5_;
        info.extension = "mp3";
        info.kind = 1;
        info.source = 1;
        info.fileSize = withSize ? static_cast<std::int64_t>(kFileBytes) : 0;
        return info;
    }

    // Both families searched, HTTP after a second whatever the peers do.
    static engine::DownOption BothFamilies() {
        engine::DownOption option;
        option.quota = {2, 50};
        option.level = 1000;
        return option;
    }

    // The 0 makes the wait consider the states of this key from the first one recorded. That suits
    // a first start only: after a second start it would find the end of the first, so such a test
    // passes the number of states already seen.
    std::optional<engine::DownStateInfo> Run(const engine::DownFileInfo& info, const engine::DownOption& option) {
        EXPECT_TRUE(engine_.StartDownload(info, option));
        return callback_.WaitForEnd(info.key, 0, std::chrono::seconds(180));
    }

    // The record travels as an untyped pointer and statName is the only sign of its type, so the
    // name is compared before the cast. The result is borrowed from state and must not be used
    // after it; nullptr means that another record, or none, came with the end.
    static const plimo_p2p::TDownloadStatistics* StatisticsOf(const engine::DownStateInfo& state) {
        if (state.statName != engine::kP2pStatisticsName) return nullptr;
        return static_cast<const plimo_p2p::TDownloadStatistics*>(state.statData.get());
    }

    // The end state is asserted before the files are compared, so a failed download is reported
    // with its error code and detail and not as a mere difference of digests.
    void ExpectExactCopy(const std::optional<engine::DownStateInfo>& end) {
        ASSERT_TRUE(end);
        ASSERT_EQ(end->state, engine::DownTaskState::kFinished) << end->errorCode << " " << end->detail;
        EXPECT_EQ(Sha256Of(dir_ / "song.cache"), Sha256Of(source_));
    }

    // Port 0 lets the system choose a free port, which is read back after the channel is open. The
    // probe ends with the function, leaving the number for network_ to bind. The result is 0 when
    // the probe cannot open.
    static std::int32_t FreePort() {
        communicate::detail::UdpChannel probe(0);
        return probe.Open() ? probe.GetPort() : 0;
    }

    // Members are destroyed in reverse order, so the directory outlasts everything that uses files
    // in it. The initialisers of source_ below also depend on it being first.
    test::TempDir dir_;
    // Lies inside the web root, so HTTP serves the very file that the peers read. The download
    // goes to song.cache beside the root.
    const fs::path source_ = dir_ / "root" / "song.mp3";
    const std::string content_ = test::seededBytes(kFileBytes, 110);
    std::string md5_;
    Hash hash_{};
    std::unique_ptr<test::LighttpdServer> lighttpd_;
    // Lists the peers of family 1 in these tests, while mobileServer_ lists those of family 2.
    TestResourceServer pcServer_;
    TestResourceServer mobileServer_;
    std::vector<std::unique_ptr<TestPeer>> peers_;
    // Stands before the network, the manager and the engine, so whatever they log while being
    // destroyed still finds a living recorder.
    LogLines log_;
    test::FixedApp app_{test::p2p::kCounterBase};
    // Keeps a pointer to app_, and manager_ below is given a pointer to this network, so the order
    // of the three declarations must stay.
    communicate::Network network_{&app_};
    plimo_p2p::CFtpManager manager_;
    test::RecordingEngineCallback callback_;
    // Last: it goes first, while the manager and the network still stand.
    engine::DownEngine engine_{callback_};
};

TEST_F(EngineEndToEndTest, TwoPeersAndHttpMakeAnExactCopy) {
    pcServer_.Script(hash_, ServerReply::Peers({AddPeer(1, 0).Listed()}));
    mobileServer_.Script(hash_, ServerReply::Peers({AddPeer(2, 255).Listed()}));
    const auto end = Run(Info(true, true), BothFamilies());
    ExpectExactCopy(end);
    const auto* statistics = StatisticsOf(*end);
    ASSERT_NE(statistics, nullptr) << "the finish carries the peer-to-peer statistics";
    // All three sources must have delivered something. An exact copy alone would not show that,
    // since one source could have supplied all 8193 blocks.
    EXPECT_GT(statistics->pcPeerBlocks, 0);
    EXPECT_GT(statistics->mobilePeerBlocks, 0);
    EXPECT_GT(statistics->httpBlocks, 0);
}

TEST_F(EngineEndToEndTest, FillerIsNeverWritten) {
    PeerFaults filler;
    // Blocks 0, 97, 194 and so on up to 8148 are filler, 85 in all, spread over the 8192 full
    // blocks. The short last block, index 8192, is left alone. The honest peer and HTTP can supply
    // the true bytes.
    for (std::uint32_t block = 0; block < 8192; block += 97) filler.fillerBlocks.insert(block);
    const TestPeer& liar = AddPeer(1, 0, filler);
    pcServer_.Script(hash_, ServerReply::Peers({liar.Listed(), AddPeer(1, 0).Listed()}));
    ExpectExactCopy(Run(Info(true, true), {}));
    const auto lines = log_.Containing("bufferfuture:1");
    ASSERT_FALSE(lines.empty()) << "the filler was seen";
    for (const auto& line : lines)
        EXPECT_EQ(line.rfind("peerId:" + std::to_string(static_cast<int>(liar.PeerId())) + "-", 0), 0U) << line;
}

TEST_F(EngineEndToEndTest, AVanishingPeerIsReplacedByTheThirdListed) {
    plimo_p2p::P2PManagerParams limits;
    limits.peerLimit = 2;
    // Set before the download starts, so that only two of the three listed peers are taken at
    // first.
    ASSERT_TRUE(manager_.SetParams(limits));
    // Each peer goes silent after 3500 blocks: no two can finish the file,
    // so the one left out by the limit must come in for a silent one.
    PeerFaults vanishing;
    // The file has 8193 blocks. Two peers give at most 7000 of them before they fall silent and
    // three give up to 10500, so the copy needs all three.
    vanishing.silenceAfter = 3500;
    std::vector<ListedPeer> listed;
    for (int i = 0; i < 3; ++i) listed.push_back(AddPeer(1, 0, vanishing).Listed());
    pcServer_.Script(hash_, ServerReply::Peers(listed));
    ExpectExactCopy(Run(Info(false, true), {}));
    std::size_t silenced = 0;
    for (const auto& peer : peers_) {
        EXPECT_GT(peer->BlocksSent(), 0U) << "every listed peer was used";
        // The comparison adds 1 for a peer that stopped at exactly 3500 blocks, and 0 for one that
        // still had some to give.
        silenced += peer->BlocksSent() == 3500U;
    }
    EXPECT_GE(silenced, 2U);
}

TEST_F(EngineEndToEndTest, WrongBytesThatAreNotFillerFailTheChecksum) {
    PeerFaults wrong;
    // One peer and no URL leave nobody to supply these two blocks correctly. The bytes do not look
    // like filler, so the download runs to its end and the MD5 of the whole file decides.
    wrong.wrongBlocks = {100, 4000};
    pcServer_.Script(hash_, ServerReply::Peers({AddPeer(1, 0, wrong).Listed()}));
    const auto end = Run(Info(false, true), {});
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, engine::DownTaskState::kFailed) << "never a finished task with wrong bytes";
    EXPECT_EQ(end->errorCode, static_cast<std::uint32_t>(engine::DOWN_CHECK_SUM_ERROR));
}

// After the checksum failed, nothing of the file is kept: the next start
// asks the peers for all of it again, and an honest one makes the copy.
TEST_F(EngineEndToEndTest, AFailedChecksumIsMendedByTheNextStart) {
    PeerFaults wrong;
    wrong.wrongBlocks = {100};
    pcServer_.Script(hash_, ServerReply::Peers({AddPeer(1, 0, wrong).Listed()}));
    const auto info = Info(false, true);
    const auto bad = Run(info, {});
    ASSERT_TRUE(bad);
    ASSERT_EQ(bad->errorCode, static_cast<std::uint32_t>(engine::DOWN_CHECK_SUM_ERROR));
    // The file is still there but empty. If it were missing, file_size would throw.
    EXPECT_EQ(fs::file_size(dir_ / "song.cache"), 0U);

    pcServer_.Script(hash_, ServerReply::Peers({AddPeer(1, 0).Listed()}));
    // Counted before the second start, so the wait skips the failed end of the first run and
    // cannot take it for the new result.
    const std::size_t from = callback_.States(info.key).size();
    ASSERT_TRUE(engine_.StartDownload(info, {}));
    ExpectExactCopy(callback_.WaitForEnd(info.key, from, std::chrono::seconds(180)));
    std::size_t mismatches = 0;
    for (const auto& state : callback_.States(info.key))
        mismatches += state.errorCode == engine::DOWN_CHECK_SUM_ERROR ? 1 : 0;
    // Counts over both runs: the one mismatch belongs to the first, so the second reached its
    // finish without another.
    EXPECT_EQ(mismatches, 1U);
}

TEST_F(EngineEndToEndTest, NoPeerAndNoUrlFailWithTheDecidedCode) {
    // The server does answer, with an empty list. This is a search that found nobody, not a server
    // that is silent.
    pcServer_.Script(hash_, ServerReply::Peers({}));
    const auto end = Run(Info(false, true), {});
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, engine::DownTaskState::kFailed);
    EXPECT_EQ(end->errorCode, static_cast<std::uint32_t>(engine::DOWN_P2P_SEARCHES_ENDED_EARLY));
    EXPECT_NE(StatisticsOf(*end), nullptr) << "the failure carries the statistics record";
}

TEST_F(EngineEndToEndTest, SizeFromThePeersAlone) {
    std::vector<ListedPeer> listed;
    // With no URL and a size of 0, the length of 8388941 bytes can come only from what these peers
    // tell.
    for (int i = 0; i < 3; ++i) listed.push_back(AddPeer(1, 0).Listed());
    pcServer_.Script(hash_, ServerReply::Peers(listed));
    ExpectExactCopy(Run(Info(false, false), {}));
}

// A peer that sends five junk datagrams beside every block it is asked for.
class FloodingPeerTest : public EngineEndToEndTest, public testing::WithParamInterface<Junk> {
protected:
    // GetParam gives the junk kind of the running instance, so this can be called only from a
    // TEST_P body. Apart from the junk, the peer has no fault set and its blocks are good.
    TestPeer& AddFlooder() {
        PeerFaults flood;
        flood.junk = GetParam();
        flood.junkPerBlock = 5;
        return AddPeer(1, 0, flood);
    }

    // Judged on its first few windows, the flooder is asked for nothing more.
    static constexpr std::size_t kBlocksBeforeDropped = 256;
};

TEST_P(FloodingPeerTest, IsDroppedWhileHttpFinishesTheFile) {
    TestPeer& flooder = AddFlooder();
    pcServer_.Script(hash_, ServerReply::Peers({flooder.Listed()}));
    ExpectExactCopy(Run(Info(true, true), {}));
    // Without this check a flooder that was never asked for anything would also pass the limit
    // below.
    EXPECT_GT(flooder.JunkSent(), 0U);
    EXPECT_LT(flooder.BlocksSent(), kBlocksBeforeDropped);
}

TEST_P(FloodingPeerTest, IsDroppedWhileAnHonestPeerFinishesTheFile) {
    TestPeer& flooder = AddFlooder();
    const TestPeer& honest = AddPeer(1, 0);
    pcServer_.Script(hash_, ServerReply::Peers({flooder.Listed(), honest.Listed()}));
    ExpectExactCopy(Run(Info(false, true), {}));
    // Fewer than 256 of the 8193 blocks may come from the flooder. With no URL, at least 7938 are
    // left for the honest peer.
    EXPECT_LT(flooder.BlocksSent(), kBlocksBeforeDropped);
}

INSTANTIATE_TEST_SUITE_P(EachJunk, FloodingPeerTest,
                         testing::Values(Junk::kOutOfRange, Junk::kWrongLength, Junk::kDuplicate),
                         [](const testing::TestParamInfo<Junk>& info) -> std::string {
                             // The names become part of the test names, where gtest wants letters
                             // and digits. A further kind added to Values needs its own case: the
                             // default would name it "Duplicate" a second time, and gtest refuses
                             // repeated names.
                             switch (info.param) {
                                 case Junk::kOutOfRange: return "OutOfRange";
                                 case Junk::kWrongLength: return "WrongLength";
                                 default: return "Duplicate";
                             }
                         });

}  // namespace engine_end_to_end_test
