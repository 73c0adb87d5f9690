// Blocks from peers on the manager's worker and the harness: request
// windows to a first-family peer and the sender check of the intake.
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "AdapterFixture.h"
#include "HttpFileFixture.h"
#include "ManagerFixture.h"
#include "harness/TestPeer.h"
#include "support/Gate.h"
#include "support/ManualClockScope.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;
using plimo_p2p::detail::TResponseBlockData;
using test::p2p::kFileHash;
using test::p2p::ServerReply;
using test::p2p::TestPeer;
using test::p2p::TestResourceServer;

constexpr std::int64_t kTransferSize = 300 * 1024 + 123;

std::string TransferBytes(std::int64_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 1024) % 251 + 1);
    return bytes;
}

class DownloadFileTransferTest : public testing::Test {
protected:
    /// The file the test peers serve.
    void Serve(std::int64_t size) {
        content_ = TransferBytes(size);
        std::ofstream(path_, std::ios::binary) << content_;
    }

    void SetUp() override {
        ASSERT_TRUE(pcServer_.Opened() && mobileServer_.Opened());
        client_.Network().SetNatType(0);
        manager_.SetNetwork(&client_.Network());
        ASSERT_TRUE(manager_.Start());
    }

    std::int32_t AddFile(std::int32_t primaryFamily = 1) {
        plimo_p2p::P2PFileParams params;
        params.hash = kFileHash;
        params.shortSearchForm = true;
        params.primaryFamily = primaryFamily;
        params.downloadKind = 1;
        params.fileSize = static_cast<std::int64_t>(content_.size());
        params.callback = callback_;
        std::int32_t id = 0;
        EXPECT_TRUE(manager_.AddDownloadFile(params, id));
        manager_.SetFileText(id, "song");
        manager_.StartFile(id);
        return id;
    }

    void Step(std::int32_t id, double seconds = 0.05) {
        clock_.advance(seconds);
        ASSERT_TRUE(test::FinishWorkerCycle(manager_, id));
    }

    template <typename Work>
    bool OnWorker(std::int32_t id, Work work) {
        DownloadFile* file = nullptr;
        manager_.WithFile(id, [&](DownloadFile& found) { file = &found; });
        if (file == nullptr) return false;
        auto done = std::make_shared<test::Gate>();
        manager_.PostToFile(id, [file, work, done] {
            work(*file);
            done->open();
        });
        return done->wait();
    }

    bool WaitForWholeFile(std::int32_t id) {
        const auto size = static_cast<std::int64_t>(content_.size());
        const bool whole = test::waitUntil([&] {
            Step(id);
            return callback_->Written() >= size;
        });
        EXPECT_TRUE(whole) << "got " << callback_->Written() << " of " << size;
        // Every block was written once the count is reached; reading the
        // count took the callback's lock after the last write.
        return whole && callback_->content == content_;
    }

    std::uint32_t StateOf(std::int32_t id, const TestPeer& peer) {
        std::uint32_t state = 99;
        OnWorker(id, [&](DownloadFile& file) {
            const auto& lists = file.GetSources();
            if (const auto i = lists.FindData(peer.PeerId()); i >= 0) state = lists.GetData(i)->GetState();
        });
        return state;
    }

    static std::size_t Requests(TestPeer& peer, std::uint8_t kind) {
        std::size_t count = 0;
        for (const auto& message : peer.Messages()) {
            const auto request = message.id == 52 ? test::p2p::ReadData52(message.bytes)
                                                  : test::p2p::ReadData2004(message.bytes);
            if (request && request->kind == kind) ++count;
        }
        return count;
    }

    test::ManualClockScope clock_;
    test::TempDir dir_;
    std::string content_;
    const std::string path_ = (dir_ / "song.mp3").string();
    TestResourceServer pcServer_;
    TestResourceServer mobileServer_;
    test::p2p::LoopbackClient client_{pcServer_.ServerList({44}) + mobileServer_.ServerList({600})};
    std::shared_ptr<test::RecordingFileCallback> callback_ = std::make_shared<test::RecordingFileCallback>();
    CFtpManagerImpl manager_;
};

std::size_t EmptyRequests(TestPeer& peer) {
    std::size_t count = 0;
    for (const auto& message : peer.Messages()) {
        const auto request = test::p2p::ReadData52(message.bytes);
        if (request && request->blocks.empty()) ++count;
    }
    return count;
}

TEST_F(DownloadFileTransferTest, FirstFamilyPeerDeliversTheWholeFileThroughRequestWindows) {
    Serve(kTransferSize);
    TestPeer peer(path_, 1, 0);
    ASSERT_TRUE(peer.Opened());
    pcServer_.Script(kFileHash, ServerReply::Peers({peer.Listed()}));
    const std::int32_t id = AddFile();
    ASSERT_TRUE(WaitForWholeFile(id));
    EXPECT_EQ(Requests(peer, 2), 0U);
    EXPECT_GE(peer.BlocksSent(), static_cast<std::size_t>((kTransferSize + 1023) / 1024));

    // A datagram that names the peer but comes from elsewhere writes nothing.
    const std::int64_t before = callback_->Written();
    OnWorker(id, [&](DownloadFile& file) {
        TResponseBlockData forged;
        forged.senderValue = peer.PeerId();
        forged.from = {communicate::TInAddr::FromIPv4String("127.0.0.9"), peer.Port()};
        forged.blockIndex = 0;
        forged.data.assign(1024, 0x41);
        file.OnPushResponse(false, forged);
    });
    EXPECT_EQ(callback_->Written(), before);
}

TEST_F(DownloadFileTransferTest, SecondFamilyPeerThatPushesDeliversTheFileInPushedRuns) {
    Serve(2 * 1024 * 1024);
    TestPeer peer(path_, 2, 0);
    ASSERT_TRUE(peer.Opened());
    mobileServer_.Script(kFileHash, ServerReply::Peers({peer.Listed()}));
    const std::int32_t id = AddFile(2);
    ASSERT_TRUE(WaitForWholeFile(id));
    bool announced = false;
    for (const auto& message : peer.Messages()) {
        const auto request = test::p2p::ReadData2004(message.bytes);
        if (request && request->kind == 2 && !request->newRanges.empty()) announced = true;
    }
    EXPECT_TRUE(announced) << "runs were pushed";
    EXPECT_GT(Requests(peer, 2), Requests(peer, 0)) << "once pushing, windows go through the pusher";
}

TEST_F(DownloadFileTransferTest, PeerSendingFillerIsStoppedAndOthersSendItsBlocks) {
    Serve(kTransferSize);
    // Both stay silent: the test hands the file their blocks, as sent from
    // their addresses, so it decides who answers what first.
    test::p2p::PeerFaults silent;
    silent.silenceAfter = 0;
    TestPeer liar(path_, 1, 0, silent);
    TestPeer honest(path_, 1, 0, silent);
    ASSERT_TRUE(liar.Opened() && honest.Opened());
    pcServer_.Script(kFileHash, ServerReply::Peers({liar.Listed(), honest.Listed()}));
    const std::int32_t id = AddFile();
    std::vector<std::uint32_t> asked;
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id);
        for (const auto& message : liar.Messages()) {
            const auto request = test::p2p::ReadData52(message.bytes);
            if (request && !request->blocks.empty()) asked = request->blocks;
        }
        return !asked.empty() && Requests(honest, 0) > 0;
    })) << "both peers were asked for blocks";

    const auto send = [&](const TestPeer& from, std::uint32_t block, bool filler) {
        TResponseBlockData record;
        record.senderValue = from.PeerId();
        record.from = {communicate::TInAddr::FromIPv4String("127.0.0.1"), from.Port()};
        record.blockIndex = block;
        const std::size_t begin = static_cast<std::size_t>(block) * 1024;
        record.data.assign(content_.begin() + static_cast<std::ptrdiff_t>(begin),
                           content_.begin() + static_cast<std::ptrdiff_t>(std::min(content_.size(), begin + 1024)));
        if (filler) std::fill(record.data.begin(), record.data.end(), 0);
        return record;
    };
    ASSERT_TRUE(OnWorker(id, [&](DownloadFile& file) { file.OnPushResponse(false, send(liar, asked[0], true)); }));
    EXPECT_EQ(callback_->Written(), 0) << "filler is not written";
    ASSERT_TRUE(OnWorker(id, [&](DownloadFile& file) {
        for (std::uint32_t block = 0; block * 1024 < content_.size(); ++block)
            file.OnPushResponse(false, send(honest, block, false));
    }));
    ASSERT_TRUE(WaitForWholeFile(id)) << "the liar's block came from the other peer";

    // The cancel is an empty data request; the session is then in state 5
    // until the next sweep of the lists lets it go.
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id, 0.5);
        return EmptyRequests(liar) > 0;
    })) << "the peer that sent filler is told to stop once nothing is left";
    const std::uint32_t state = StateOf(id, liar);
    EXPECT_TRUE(state == plimo_p2p::detail::DownloadSource::kExhausted || state == 99) << state;
    EXPECT_EQ(EmptyRequests(honest), 0U) << "a peer without filler only goes idle";
}

}  // namespace
