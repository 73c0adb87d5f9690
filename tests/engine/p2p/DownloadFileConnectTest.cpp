// Connecting to the peers a search found, on the manager's worker and the
// harness: direct and relayed peers of both families, refusals, forged
// replies, the call-me answer, and the sources a stopped file leaves for the
// next download of the same text.
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "AdapterFixture.h"
#include "HttpFileFixture.h"
#include "ManagerFixture.h"
#include "TraceLines.h"
#include "harness/Messages.h"
#include "harness/TestPeer.h"
#include "support/Gate.h"
#include "support/ManualClockScope.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;
using plimo_p2p::detail::DownloadSource;
using plimo_p2p::detail::TPeerInfo;
using plimo_p2p::detail::TResponseSetSumID;
using plimo_p2p::detail::TResponseSourceInfo;
using test::p2p::kFileHash;
using test::p2p::PeerFaults;
using test::p2p::ServerReply;
using test::p2p::TestPeer;
using test::p2p::TestResourceServer;

constexpr std::int64_t kFileSize = 3000;
constexpr std::uint32_t kGone = 99;

// Whether the peer got a message of `id`, without waiting for it.
bool Got(TestPeer& peer, std::uint16_t id) {
    const auto all = peer.Messages();
    return std::any_of(all.begin(), all.end(), [id](const auto& message) { return message.id == id; });
}

// Where each peer's session stands: its state, or `kGone`.
using States = std::map<std::uint64_t, std::uint32_t>;

class DownloadFileConnectTest : public testing::Test {
protected:
    DownloadFileConnectTest() { std::ofstream(path_, std::ios::binary) << std::string(kFileSize, 'x'); }

    void SetUp() override {
        ASSERT_TRUE(pcServer_.Opened() && mobileServer_.Opened());
        client_.Network().SetNatType(0);
        client_.Network().SetSendHook(
            [this](const communicate::TSockAddr&, std::int64_t, const void*, communicate::SendHookCallback callback) {
                const std::lock_guard lock(hookMutex_);
                hooked_ = std::move(callback);
            });
        manager_.SetNetwork(&client_.Network());
        ASSERT_TRUE(manager_.Start());
    }

    std::int32_t AddFile() {
        auto params = test::p2p::TestFileParams(1, kFileSize);
        params.callback = callback_;
        std::int32_t id = 0;
        EXPECT_TRUE(manager_.AddDownloadFile(params, id));
        manager_.SetFileQuota(id, {2, 50});
        manager_.SetFileText(id, "song");
        manager_.StartFile(id);
        return id;
    }

    // Runs `read` on the worker, which alone touches the sessions.
    template <typename Read>
    bool OnWorker(std::int32_t id, Read read) {
        DownloadFile* file = nullptr;
        manager_.WithFile(id, [&](DownloadFile& found) { file = &found; });
        if (file == nullptr) return false;
        auto done = std::make_shared<test::Gate>();
        manager_.PostToFile(id, [file, read, done] {
            read(*file);
            done->open();
        });
        return done->wait();
    }

    States StatesOf(std::int32_t id, const std::vector<const TestPeer*>& peers) {
        States states;
        OnWorker(id, [&](DownloadFile& file) {
            const auto& lists = file.GetSources();
            for (const TestPeer* peer : peers) {
                std::uint32_t state = kGone;
                if (const auto i = lists.FindConnecting(peer->PeerId()); i >= 0)
                    state = lists.GetConnecting(i)->GetState();
                if (const auto i = lists.FindData(peer->PeerId()); i >= 0) state = lists.GetData(i)->GetState();
                states[peer->PeerId()] = state;
            }
        });
        return states;
    }

    // One more pass of the worker over the file, 50 ms later.
    void Step(std::int32_t id, double seconds = 0.05) {
        clock_.advance(seconds);
        ASSERT_TRUE(test::FinishWorkerCycle(manager_, id));
    }

    communicate::SendHookCallback Hooked() {
        const std::lock_guard lock(hookMutex_);
        return hooked_;
    }

    test::ManualClockScope clock_;
    test::TraceLines traces_;
    test::TempDir dir_;
    const std::string path_ = (dir_ / "song.mp3").string();
    TestResourceServer pcServer_;
    TestResourceServer mobileServer_;
    test::p2p::LoopbackClient client_{pcServer_.ServerList({44}) + mobileServer_.ServerList({600})};
    std::mutex hookMutex_;
    communicate::SendHookCallback hooked_;
    std::shared_ptr<test::RecordingFileCallback> callback_ = std::make_shared<test::RecordingFileCallback>();
    CFtpManagerImpl manager_;
};

TEST_F(DownloadFileConnectTest, PeersOfBothFamiliesAreReachedDirectlyOrThroughTheRelay) {
    TestPeer pcDirect(path_, 1, 0);
    TestPeer pcRelayed(path_, 1, 3);
    TestPeer mobile255(path_, 2, 255);
    TestPeer mobileRelayed(path_, 2, 3);
    PeerFaults refusing;
    refusing.refuse = true;
    TestPeer mobileRefusing(path_, 2, 0, refusing);
    for (const TestPeer* peer : {&pcDirect, &pcRelayed, &mobile255, &mobileRelayed, &mobileRefusing})
        ASSERT_TRUE(peer->Opened());
    pcServer_.Script(kFileHash, ServerReply::Peers({pcRelayed.Listed(), pcDirect.Listed()}));
    mobileServer_.Script(kFileHash,
                         ServerReply::Peers({mobileRelayed.Listed(), mobile255.Listed(), mobileRefusing.Listed()}));

    const std::int32_t id = AddFile();
    ASSERT_TRUE(pcServer_.WaitFor(257)) << "the start searches the primary family";
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id);
        return Got(pcDirect, 50) && Got(pcRelayed, 305) && Got(mobile255, 2001) && Got(mobileRefusing, 2001) &&
               Hooked();
    })) << "every peer was asked";

    const auto connect255 = test::p2p::ReadConnect2001(mobile255.WaitFor(2001)->bytes);
    ASSERT_TRUE(connect255);
    EXPECT_EQ(connect255->natType, 255) << "a NAT-255 peer hears 255";
    EXPECT_TRUE(connect255->extensionTags.empty()) << "push is not offered";
    EXPECT_NE(connect255->token, 0U);
    EXPECT_EQ(test::p2p::ReadConnect2001(mobileRefusing.WaitFor(2001)->bytes)->natType, 0) << "the own NAT type";
    EXPECT_EQ(test::p2p::ReadConnect50(pcDirect.WaitFor(50)->bytes)->natType, 0);
    EXPECT_TRUE(mobileRelayed.Messages().empty()) << "a relayed second-family peer is only reached by the hook";

    const std::vector<const TestPeer*> peers{&pcDirect, &pcRelayed, &mobile255, &mobileRelayed, &mobileRefusing};
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id);
        const States states = StatesOf(id, peers);
        return states.at(mobileRefusing.PeerId()) == kGone && states.at(pcDirect.PeerId()) >= 2 &&
               states.at(pcRelayed.PeerId()) >= 2 && states.at(mobile255.PeerId()) >= 2;
    })) << "the replies were taken";
    States states = StatesOf(id, peers);
    EXPECT_EQ(states.at(mobileRelayed.PeerId()), DownloadSource::kConnectingByRelay);
    const std::string refused = "Peer(127.0.0.1:" + std::to_string(mobileRefusing.Port()) + " " +
                                std::to_string(mobileRefusing.PeerId()) + " NT:0) 连接返回成功(对方拒绝), ";
    EXPECT_TRUE(traces_.Contains(refused + std::to_string(kFileSize)));

    // The call-me answer is taken only when it names a usable address.
    const auto answer = [&](std::uint8_t refusedFlag, const char* address, std::uint16_t port) {
        Hooked()(mobileRelayed.PeerId(), refusedFlag, 0, {communicate::TInAddr::FromIPv4String(address), port});
        ASSERT_TRUE(test::FinishWorkerCycle(manager_, id));
    };
    const auto relayedPort = [&] {
        std::uint16_t port = 0;
        OnWorker(id, [&](DownloadFile& file) {
            const auto& lists = file.GetSources();
            if (const auto i = lists.FindConnecting(mobileRelayed.PeerId()); i >= 0)
                port = lists.GetConnecting(i)->GetPeer().port;
        });
        return port;
    };
    answer(1, "127.0.0.2", 4321);
    answer(0, "0.0.0.0", 4321);
    answer(0, "127.0.0.2", 0);
    EXPECT_EQ(relayedPort(), mobileRelayed.Port()) << "refused, any-address and port 0 answers change nothing";
    answer(0, "127.0.0.2", 4321);
    EXPECT_EQ(relayedPort(), 4321);

    // Three call-mes unanswered, and the relayed peer is given up.
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id, 2.5);
        return StatesOf(id, {&mobileRelayed}).at(mobileRelayed.PeerId()) == kGone;
    }));
    const auto lines = traces_.Take();
    const std::string who = "Peer(127.0.0.2:4321 " + std::to_string(mobileRelayed.PeerId()) + " NT:3)";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), who + " 连接超时。 "), 1);
}

TEST_F(DownloadFileConnectTest, ForgedRepliesChangeNothing) {
    TestPeer pcDirect(path_, 1, 0);
    TestPeer mobileDirect(path_, 2, 0);
    PeerFaults silent;
    silent.dropEvery = 1;
    TestPeer pcMute(path_, 1, 0, silent);
    TestPeer mobileMute(path_, 2, 0, silent);
    pcServer_.Script(kFileHash, ServerReply::Peers({pcMute.Listed(), pcDirect.Listed()}));
    mobileServer_.Script(kFileHash, ServerReply::Peers({mobileMute.Listed(), mobileDirect.Listed()}));
    const std::int32_t id = AddFile();
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id);
        return Got(pcMute, 50) && Got(mobileMute, 2001);
    }));
    const auto sequence = test::p2p::ReadConnect2001(mobileMute.WaitFor(2001)->bytes)->sequence;

    TResponseSetSumID forged;
    forged.hash = kFileHash;
    forged.fileSize = kFileSize;
    forged.mode = 0;
    std::vector<TResponseSetSumID> replies;
    forged.peerId = mobileMute.PeerId();
    forged.sequence = sequence + 1;  // not a sequence sent to it
    forged.from = {communicate::TInAddr::FromIPv4String("127.0.0.1"), static_cast<std::uint16_t>(mobileMute.Port())};
    replies.push_back(forged);
    forged.peerId = pcMute.PeerId();
    forged.sequence = 0;
    forged.from = {communicate::TInAddr::FromIPv4String("127.0.0.1"), static_cast<std::uint16_t>(pcMute.Port() + 1)};
    replies.push_back(forged);  // a direct peer answers from its own address
    forged.peerId = 424242;     // no such session
    replies.push_back(forged);
    for (const auto& reply : replies) manager_.OnReceiveCheckSum(reply, common::GetTickCount());
    Step(id);
    States states = StatesOf(id, {&pcMute, &mobileMute});
    EXPECT_EQ(states.at(pcMute.PeerId()), DownloadSource::kConnectingDirect);
    EXPECT_EQ(states.at(mobileMute.PeerId()), DownloadSource::kConnectingDirect);

    // The same replies with what was sent are taken.
    replies[0].sequence = sequence;
    replies[1].from.port = static_cast<std::uint16_t>(pcMute.Port());
    for (std::size_t i = 0; i < 2; ++i) manager_.OnReceiveCheckSum(replies[i], common::GetTickCount());
    ASSERT_TRUE(test::waitUntil([&] {
        states = StatesOf(id, {&pcMute, &mobileMute});
        return states.at(pcMute.PeerId()) >= 2 && states.at(mobileMute.PeerId()) >= 2;
    }));
}

}  // namespace
