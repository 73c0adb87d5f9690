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
#include "support/UdpBuffers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;
using plimo_p2p::detail::TResponseBlockData;
using test::p2p::kFileHash;
using test::p2p::ServerReply;
using test::p2p::TestPeer;
using test::p2p::TestResourceServer;

// 307323 bytes: 301 blocks with a last one of 123 bytes, and two segments of 256 KiB, the second
// partly filled. A transfer thus meets both a segment border and a short block.
constexpr std::int64_t kTransferSize = 300 * 1024 + 123;

std::string TransferBytes(std::int64_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // The values run from 1 to 251, so no byte is 0 and a block of zeros cannot pass for content.
    // The term i / 1024 shifts the pattern from block to block: block 0 starts with 1, block 1
    // with 112, so a block written to its neighbour's place shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 1024) % 251 + 1);
    return bytes;
}

class DownloadFileTransferTest : public testing::Test {
protected:
    /// The file the test peers serve.
    void Serve(std::int64_t size) {
        // The content is kept for the comparison at the end, and AddFile takes the file size from
        // it, so Serve comes before AddFile. The stream is a temporary that closes with its
        // statement, so the bytes are on disk before a peer opens the path.
        content_ = TransferBytes(size);
        std::ofstream(path_, std::ios::binary) << content_;
    }

    void SetUp() override {
        ASSERT_TRUE(pcServer_.Opened() && mobileServer_.Opened());
        client_.Network().SetNatType(0);
        manager_.SetNetwork(&client_.Network());
        ASSERT_TRUE(manager_.Start());
    }

    // Registers the file with the size of content_ and starts it, so the server's script should be
    // in place by then. EXPECT is used because ASSERT cannot return from a function with a result.
    std::int32_t AddFile(std::int32_t primaryFamily = 1) {
        auto params = test::p2p::TestFileParams(primaryFamily, static_cast<std::int64_t>(content_.size()));
        params.callback = callback_;
        std::int32_t id = 0;
        EXPECT_TRUE(manager_.AddDownloadFile(params, id));
        manager_.SetFileText(id, "song");
        manager_.StartFile(id);
        return id;
    }

    // Moves the manual clock first and then waits for the worker to finish a cycle, so a check
    // after Step sees a pass made at the new time.
    void Step(std::int32_t id, double seconds = 0.05) {
        clock_.advance(seconds);
        ASSERT_TRUE(test::FinishWorkerCycle(manager_, id));
    }

    // Runs `work` as a task of the file on the manager's worker and waits for it. There it may use
    // the file's sessions and windows without racing a file pass, and no pass comes between two
    // calls inside one task. False means that the file is gone or that the wait failed. The gate
    // is shared with the task, so it outlives whichever side ends first.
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

    // The peers answer in real time, so the file's clock never runs ahead
    // of it: stepped faster, a peer that a loaded machine holds back for a
    // moment looks silent for many of the file's seconds, and the file drops
    // it for good. A loaded machine needs many more seconds for the same
    // steps: the bound is one that only a transfer that stopped reaches.
    bool WaitForWholeFile(std::int32_t id) {
        const auto size = static_cast<std::int64_t>(content_.size());
        constexpr std::chrono::milliseconds kStep{50};
        auto nextStep = std::chrono::steady_clock::now();
        const bool whole = test::waitUntil(
            [&] {
                std::this_thread::sleep_until(nextStep);
                // The next step is counted from now, not from the planned time. After a slow pass
                // the loop therefore does not catch up with a burst of steps, which would run the
                // file's clock ahead of the peers.
                nextStep = std::chrono::steady_clock::now() + kStep;
                Step(id, std::chrono::duration<double>(kStep).count());
                return callback_->Written() >= size;
            },
            std::chrono::seconds(120));
        EXPECT_TRUE(whole) << "got " << callback_->Written() << " of " << size;
        // Every block was written once the count is reached; reading the
        // count took the callback's lock after the last write.
        return whole && callback_->content == content_;
    }

    std::uint32_t StateOf(std::int32_t id, const TestPeer& peer) {
        // 99 is the test's own mark for a peer without a data session, also returned when the file
        // itself is gone.
        std::uint32_t state = 99;
        OnWorker(id, [&](DownloadFile& file) {
            const auto& lists = file.GetSources();
            if (const auto i = lists.FindData(peer.PeerId()); i >= 0) state = lists.GetData(i)->GetState();
        });
        return state;
    }

    // Null when the peer has no data session or its session has no pusher. The pointer belongs to
    // the session, so it is to be used inside the worker task that fetched it.
    static const plimo_p2p::detail::DownloadPusher* PusherOf(DownloadFile& file, const TestPeer& peer) {
        const auto& lists = file.GetSources();
        const auto i = lists.FindData(peer.PeerId());
        return i >= 0 ? lists.GetData(i)->GetPusher() : nullptr;
    }

    /// Steps the file until `peer` has runs pushed; how many blocks are
    /// outstanding then, 0 when none came.
    std::uint32_t WaitForPushedRun(std::int32_t id, const TestPeer& peer) {
        std::uint32_t pushed = 0;
        test::waitUntil([&] {
            Step(id);
            OnWorker(id, [&](DownloadFile& file) {
                const auto* pusher = PusherOf(file, peer);
                // Assigned in each round, so a session that goes away sets the number back to 0
                // and the wait goes on.
                pushed = pusher != nullptr ? pusher->GetOutstanding() : 0;
            });
            return pushed > 0;
        });
        return pushed;
    }

    /// Hands `file` the peer's pushed copy of `block` in the pusher's
    /// `epoch`, as its push answer does; on the file's worker.
    void HandPushedBlock(DownloadFile& file, const TestPeer& peer, std::uint32_t block, std::uint16_t epoch) const {
        // Sender id and endpoint have to match the listed peer, as the intake checks both. The
        // block must be a full one, since 1024 bytes are copied without a look at the end of the
        // content. The counter is block + 1, so blocks handed over from 0 on count 1, 2, 3 and so
        // forth.
        TResponseBlockData record;
        record.senderValue = peer.PeerId();
        record.from = {communicate::TInAddr::FromIPv4String("127.0.0.1"), peer.Port()};
        record.blockIndex = block;
        record.data.assign(content_.begin() + block * 1024, content_.begin() + (block + 1) * 1024);
        record.pushItem = std::make_shared<mobilep2p::push::PushResponse>();
        record.pushItem->pushedBlockIndex = static_cast<std::int32_t>(block);
        record.pushItem->epoch = epoch;
        record.pushItem->responseCounter = block + 1;
        file.OnPushResponse(false, record);
    }

    // Message 52 is read in its own form and the rest as 2004; what does not parse is skipped.
    // Kind 2 is the one used for pushed runs, kind 0 for plain request windows.
    static std::size_t Requests(TestPeer& peer, std::uint8_t kind) {
        std::size_t count = 0;
        for (const auto& message : peer.Messages()) {
            const auto request =
                message.id == 52 ? test::p2p::ReadData52(message.bytes) : test::p2p::ReadData2004(message.bytes);
            if (request && request->kind == kind) ++count;
        }
        return count;
    }

    // The order of the members carries weight. path_ is built from dir_, and client_ from the
    // server lists, so those come first. manager_ is last and is destroyed first, while the
    // network, the callback and the servers it works with still exist.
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

// A data request that names no block is how a file tells a first-family peer to stop sending.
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
    // (307323 + 1023) / 1024 gives 301 blocks. More may have been sent, because a block that is
    // asked for twice is also sent twice.
    EXPECT_GE(peer.BlocksSent(), static_cast<std::size_t>((kTransferSize + 1023) / 1024));

    // A datagram that names the peer but comes from elsewhere writes nothing.
    const std::int64_t before = callback_->Written();
    // Id and port are those of the real peer and just the address differs, so it is the address
    // that must make the intake drop the record.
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

// The 2 MiB make eight segments of 256 KiB, enough for pushing to take over from the plain windows
// that a session starts with.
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
        // A kind-2 request carries new ranges when it announces a run to push; one without them
        // serves other needs and proves no run.
        if (request && request->kind == 2 && !request->newRanges.empty()) announced = true;
    }
    EXPECT_TRUE(announced) << "runs were pushed";
    EXPECT_GT(Requests(peer, 2), Requests(peer, 0)) << "once pushing, windows go through the pusher";
}

TEST_F(DownloadFileTransferTest, DrainedPusherTakesTheNextRunWithoutWaitingForTheFilePass) {
    Serve(2 * 1024 * 1024);
    // Silent: the test hands the file the pushed blocks itself, all inside
    // one worker task, so no file pass can come between them.
    test::p2p::PeerFaults silent;
    silent.silenceAfter = 0;
    TestPeer peer(path_, 2, 0, silent);
    ASSERT_TRUE(peer.Opened());
    mobileServer_.Script(kFileHash, ServerReply::Peers({peer.Listed()}));
    const std::int32_t id = AddFile(2);
    // Outstanding blocks count runs: the pusher may cut one into ranges.
    const std::uint32_t pushed = WaitForPushedRun(id, peer);
    ASSERT_GT(pushed, 0U) << "a run was pushed";
    ASSERT_LE(pushed, 256U) << "one segment is pushed at a time";

    // Filled inside the task and checked after it. A look at the pusher from a later task could
    // find a run that an ordinary file pass had pushed meanwhile.
    std::uint32_t outstanding = 0;
    OnWorker(id, [&](DownloadFile& file) {
        // The epoch is read from the pusher inside the same task, so the copies carry the one in
        // force when they are handed over.
        const auto epoch = static_cast<std::uint16_t>(PusherOf(file, peer)->GetEpoch());
        // The first segment, 256 blocks of 1 KiB.
        for (std::uint32_t block = 0; block < 256; ++block) HandPushedBlock(file, peer, block, epoch);
        outstanding = PusherOf(file, peer)->GetOutstanding();
    });
    // Exactly one segment, 262144 bytes, has been written. What is outstanding now can therefore
    // not belong to it.
    EXPECT_EQ(callback_->Written(), 256 * 1024);
    EXPECT_GT(outstanding, 0U) << "the next segment was pushed as soon as the pusher had room";
}

TEST_F(DownloadFileTransferTest, PusherWhoseRunHttpBroughtFirstIsKept) {
    Serve(2 * 1024 * 1024);
    // Silent: the test hands the file the blocks, so HTTP surely wins.
    test::p2p::PeerFaults silent;
    silent.silenceAfter = 0;
    TestPeer peer(path_, 2, 0, silent);
    ASSERT_TRUE(peer.Opened());
    mobileServer_.Script(kFileHash, ServerReply::Peers({peer.Listed()}));
    const std::int32_t id = AddFile(2);
    ASSERT_GT(WaitForPushedRun(id, peer), 0U) << "a run was pushed";

    // An HTTP range brings the pushed first segment, then the peer's copies
    // of it arrive: every one of them late, none of them junk.
    constexpr std::uint32_t kSegmentBlocks = 256;
    constexpr std::uint64_t kHttpSource = 2;
    // Both loops share one task, so the order is fixed: the HTTP copies complete the segment
    // first, then 256 copies from the peer arrive for blocks that are already there.
    OnWorker(id, [&](DownloadFile& file) {
        for (std::uint32_t block = 0; block < kSegmentBlocks; ++block) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(content_.data()) + block * 1024;
            file.OnBlockReceived(kHttpSource, static_cast<std::int32_t>(block), bytes, 1024);
        }
        const auto epoch = static_cast<std::uint16_t>(PusherOf(file, peer)->GetEpoch());
        for (std::uint32_t block = 0; block < kSegmentBlocks; ++block) HandPushedBlock(file, peer, block, epoch);
    });
    // The count stays at one segment, so the late copies were not written a second time.
    EXPECT_EQ(callback_->Written(), kSegmentBlocks * 1024);
    EXPECT_EQ(StateOf(id, peer), plimo_p2p::detail::DownloadSource::kReceiving)
        << "the peer was not taken for a flooder";
}

TEST_F(DownloadFileTransferTest, PushesFitAStockReceiveQueueWithoutALostDatagram) {
    // Runs of 256 blocks: pushed whole, each would overflow the queue.
    Serve(4 * 1024 * 1024);
    TestPeer peer(path_, 2, 0);
    ASSERT_TRUE(peer.Opened());
    // The limit is set before the file starts, so that the whole transfer runs against the small
    // queue.
    test::capUdpBuffers(test::kStockBufferLimit);
    const int port = client_.Network().GetLocalPort();
    // The drops are compared as a difference, so that whatever the port's counter held before the
    // transfer does not matter.
    const std::uint64_t dropsBefore = test::udpDrops(port);
    mobileServer_.Script(kFileHash, ServerReply::Peers({peer.Listed()}));
    const std::int32_t id = AddFile(2);
    ASSERT_TRUE(WaitForWholeFile(id));
    // Without this check the test would also pass if the file had come through plain windows,
    // which say nothing about the size of a push.
    EXPECT_GT(Requests(peer, 2), 0U);
    EXPECT_EQ(test::udpDrops(port) - dropsBefore, 0U);
}

// The peer drops one datagram in nine, so pushed runs arrive with gaps. The whole file can then
// come in just if the pusher notices the gaps and asks for these blocks again.
TEST_F(DownloadFileTransferTest, PushesFromAPeerThatLosesDatagramsArriveWhole) {
    Serve(2 * 1024 * 1024);
    test::p2p::PeerFaults lossy;
    lossy.dropEvery = 9;
    TestPeer peer(path_, 2, 0, lossy);
    ASSERT_TRUE(peer.Opened());
    mobileServer_.Script(kFileHash, ServerReply::Peers({peer.Listed()}));
    const std::int32_t id = AddFile(2);
    ASSERT_TRUE(WaitForWholeFile(id));
    std::size_t reasked = 0;
    for (const auto& message : peer.Messages()) {
        const auto request = test::p2p::ReadData2004(message.bytes);
        // In a kind-2 request the single blocks are the ones asked for again, in contrast to
        // newRanges, which announce new runs.
        if (request && request->kind == 2) reasked += request->blocks.size();
    }
    EXPECT_GT(reasked, 0U) << "lost blocks were asked again";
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
    // Waits for both peers. The liar must have an open request, since its filler answers a block
    // it was really asked for, and the honest one must have a session through which its blocks are
    // accepted. `asked` ends up as the latest request that names blocks.
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id);
        for (const auto& message : liar.Messages()) {
            const auto request = test::p2p::ReadData52(message.bytes);
            if (request && !request->blocks.empty()) asked = request->blocks;
        }
        return !asked.empty() && Requests(honest, 0) > 0;
    })) << "both peers were asked for blocks";

    // Builds a block as if `from` had sent it. The last block is cut at the end of the content:
    // block 300 starts at 307200 and holds 123 bytes. With `filler` the length stays right and the
    // bytes become zeros, which the content does not contain.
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
    // Hands over all 301 blocks, among them the one the liar spoiled. The file accepts it from the
    // other peer, so the spoiled block was not marked as done.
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
    // Either outcome is right, depending on whether the sweep came before this look: the session
    // is still listed as exhausted, or it is gone and StateOf gives 99.
    const std::uint32_t state = StateOf(id, liar);
    EXPECT_TRUE(state == plimo_p2p::detail::DownloadSource::kExhausted || state == 99) << state;
    EXPECT_EQ(EmptyRequests(honest), 0U) << "a peer without filler only goes idle";
}

// Blocks a window asks for.
std::int32_t Asked(const plimo_p2p::detail::RequestWindow& window) {
    // Each comparison adds 1 or 0, so this counts the slots whose block is requested and not yet
    // there.
    std::int32_t count = 0;
    for (const auto& slot : window.slots) count += slot.status == plimo_p2p::detail::RequestWindow::kRequested;
    return count;
}

class DownloadFileRequestTest : public DownloadFileTransferTest {
protected:
    // Two silent peers in data state, one of them of NAT type 255.
    void SetUp() override {
        // The base starts the manager, then the file is written, the peers opened and the server
        // scripted, and the download comes last because its search must find the script. When this
        // returns, both sessions take data, which the tests below rely on.
        DownloadFileTransferTest::SetUp();
        Serve(kTransferSize);
        // The peers read the file as they start.
        normalPeer_ = std::make_unique<TestPeer>(path_, 1, 0, Silent());
        nat255Peer_ = std::make_unique<TestPeer>(path_, 1, 255, Silent());
        ASSERT_TRUE(normalPeer_->Opened() && nat255Peer_->Opened());
        pcServer_.Script(kFileHash, ServerReply::Peers({normalPeer_->Listed(), nat255Peer_->Listed()}));
        id_ = AddFile();
        ASSERT_TRUE(test::waitUntil([&] {
            Step(id_);
            return StateOf(id_, *normalPeer_) == plimo_p2p::detail::DownloadSource::kReceiving &&
                   StateOf(id_, *nat255Peer_) == plimo_p2p::detail::DownloadSource::kReceiving;
        }));
    }

    // The index is used as it comes, so the peer must have a data session; SetUp waits for that.
    // To be called on the worker.
    static plimo_p2p::detail::DownloadSource& Session(DownloadFile& file, const TestPeer& peer) {
        return *file.GetSources().GetData(file.GetSources().FindData(peer.PeerId()));
    }

    static test::p2p::PeerFaults Silent() {
        test::p2p::PeerFaults silent;
        silent.silenceAfter = 0;
        return silent;
    }

    std::unique_ptr<TestPeer> normalPeer_;
    std::unique_ptr<TestPeer> nat255Peer_;
    std::int32_t id_ = 0;
};

// The whole test is one worker task, so no file pass can refill the allowance or fill a window
// between the steps.
TEST_F(DownloadFileRequestTest, BlocksLeftCapNormalSessionsButNotNat255Ones) {
    ASSERT_TRUE(OnWorker(id_, [&](DownloadFile& file) {
        // The limit of 3 turns into an allowance only with the refill. A window of 8 then asks for
        // 3 blocks and leaves 0.
        file.SetHttpMode(3);
        file.RefillBlocks();
        auto& normal = Session(file, *normalPeer_);
        normal.SetWindowSize(8);
        file.RequestBlocks(normal, normal.WindowB(), false);
        EXPECT_EQ(Asked(normal.WindowB()), 3);
        EXPECT_EQ(file.GetBlocksLeft(), 0);

        auto& nat255 = Session(file, *nat255Peer_);
        nat255.SetWindowSize(8);
        file.RequestBlocks(nat255, nat255.WindowB(), false);
        // The allowance is 0 by now, and the window still gets its full 8.
        EXPECT_EQ(Asked(nat255.WindowB()), 8);
        EXPECT_EQ(file.GetBlocksLeft(), 0) << "NAT-255 peers do not count against the rate";

        // With nothing left to ask, the window idles until resumed.
        file.RequestBlocks(normal, normal.WindowA(), false);
        EXPECT_TRUE(normal.WindowA().idle);
        // The session counts as idle although its other window still holds the three requests from
        // above.
        EXPECT_TRUE(normal.IsIdle());
    }));
}

// An outstanding slot in a window that is filled again counts as a late request. The file releases
// it, so that its block is free for others, and then fills the window to its full size.
TEST_F(DownloadFileRequestTest, UnfocusedRefillReleasesOutstandingSlotsAndCountsThemLate) {
    ASSERT_TRUE(OnWorker(id_, [&](DownloadFile& file) {
        auto& normal = Session(file, *normalPeer_);
        file.RequestBlocks(normal, normal.WindowA(), false);
        // Needed before the comparison below: late requests counted by earlier file passes would
        // otherwise be added to the ones of this refill.
        file.calcSpeed(true);  // resets the counters
        const auto before = normal.WindowA();
        const std::int32_t outstanding = Asked(before);
        ASSERT_GT(outstanding, 0);
        file.RequestBlocks(normal, normal.WindowA(), false);
        EXPECT_EQ(normal.GetLateCount(), outstanding);
        EXPECT_EQ(Asked(normal.WindowA()), normal.GetWindowSize());

        // Focused, the head blocks stay with the peer that has them.
        file.SetFocus(true);
        // A copy, because the call below works on the session's own window; a reference would
        // compare the window with itself.
        const auto kept = normal.WindowA();
        file.RequestBlocks(normal, normal.WindowA(), false);
        EXPECT_EQ(normal.WindowA().slots, kept.slots);
        file.SetFocus(false);
    }));
}

// A speed step turns the share of late requests since the last step into a new window size and
// then clears the counters. A session without requests tells nothing about the peer and keeps its
// window.
TEST_F(DownloadFileRequestTest, SpeedStepSizesWindowsByLateRequests) {
    struct Case {
        const char* name;
        std::int32_t rateLimit;
        std::int32_t sent;
        std::int32_t late;
        std::int32_t expected;
    };
    // From a window of 8: none of 10 late gives 8 + 4 = 12, and without a rate limit 12 x 7 / 6 =
    // 14. With 2 of 10 late it shrinks to 6. At rate 0 the second factor falls away and 12
    // remains.
    const Case cases[] = {
        {"none late, unlimited: +4 then x7/6", -1, 10, 0, 14},
        {"20 % late: -2", -1, 10, 2, 6},
        {"none late, rate 0 with one active file", 0, 10, 0, 12},
        {"nothing sent: unchanged", -1, 0, 0, 8},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(OnWorker(id_, [&](DownloadFile& file) {
            file.SetHttpMode(c.rateLimit);
            // Clears what the row before and the file's own passes have counted. It may also
            // resize the windows, so the size of 8 is set after it.
            file.calcSpeed(true);  // resets the counters
            for (const TestPeer* peer : {normalPeer_.get(), nat255Peer_.get()}) {
                auto& session = Session(file, *peer);
                session.SetWindowSize(8);
                session.AddSent(c.sent);
                session.AddLate(c.late);
            }
            file.calcSpeed(true);
            EXPECT_EQ(Session(file, *normalPeer_).GetWindowSize(), c.expected) << c.name;
            // The NAT-255 session does not follow the late share: once something was sent it gets
            // 16, even in the row with 20 % late. Without requests it keeps its 8 like the other
            // one.
            EXPECT_EQ(Session(file, *nat255Peer_).GetWindowSize(), c.sent > 0 ? 16 : 8) << c.name;
        }));
    }
}

}  // namespace
