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

std::string TransferBytes() {
    std::string bytes(kTransferSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 1024) % 251 + 1);
    return bytes;
}

class DownloadFileTransferTest : public testing::Test {
protected:
    DownloadFileTransferTest() { std::ofstream(path_, std::ios::binary) << content_; }

    void SetUp() override {
        ASSERT_TRUE(pcServer_.Opened() && mobileServer_.Opened());
        client_.Network().SetNatType(0);
        manager_.SetNetwork(&client_.Network());
        ASSERT_TRUE(manager_.Start());
    }

    std::int32_t AddFile() {
        plimo_p2p::P2PFileParams params;
        params.hash = kFileHash;
        params.shortSearchForm = true;
        params.primaryFamily = 1;
        params.downloadKind = 1;
        params.fileSize = kTransferSize;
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

    test::ManualClockScope clock_;
    test::TempDir dir_;
    const std::string content_ = TransferBytes();
    const std::string path_ = (dir_ / "song.mp3").string();
    TestResourceServer pcServer_;
    TestResourceServer mobileServer_;
    test::p2p::LoopbackClient client_{pcServer_.ServerList({44}) + mobileServer_.ServerList({600})};
    std::shared_ptr<test::RecordingFileCallback> callback_ = std::make_shared<test::RecordingFileCallback>();
    CFtpManagerImpl manager_;
};

TEST_F(DownloadFileTransferTest, FirstFamilyPeerDeliversTheWholeFileThroughRequestWindows) {
    TestPeer peer(path_, 1, 0);
    ASSERT_TRUE(peer.Opened());
    pcServer_.Script(kFileHash, ServerReply::Peers({peer.Listed()}));
    const std::int32_t id = AddFile();
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id);
        return callback_->Written() >= kTransferSize;
    })) << "got " << callback_->Written() << " of " << kTransferSize;
    // Every block was written once the count is reached; reading the count
    // took the callback's lock after the last write.
    EXPECT_TRUE(callback_->content == content_);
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

}  // namespace
