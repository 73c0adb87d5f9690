/*
 * Drives four working download sessions through 200 rounds of timer sweeps, block replies and
 * block data while heap allocations on this thread are counted. A round moves the manual clock,
 * lets the list sweep its sessions, then refills one request window by hand and answers it slot by
 * slot. The host only counts two of its calls and allocates nothing, so the count reflects the
 * list and its sessions.
 */
#include "engine/net/common/TickCount.h"
#include "engine/p2p/source/DownloadSourceList.h"
#include "engine/p2p/source/SessionHost.h"

#include "RecordingSessionHost.h"
#include "file/TickControl.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace {

using plimo_p2p::detail::DownloadSource;
using plimo_p2p::detail::DownloadSourceList;
using plimo_p2p::detail::RequestWindow;
using test::p2p::SessionPeer;

// Counts the requests it is asked for and allocates nothing itself.
class CountingHost final : public plimo_p2p::detail::SessionHost {
public:
    std::int32_t SendCallMe(DownloadSource&) override { return 0; }
    std::int32_t SendConnect(DownloadSource&) override { return 0; }
    void RequestBlocks(DownloadSource&, RequestWindow&, bool) override { ++requests; }
    void ResumeRequests(DownloadSource&, bool) override { ++resumes; }
    void RemoveSessionRequests(DownloadSource&, bool) override {}
    void StopPushes(DownloadSource&) override {}
    void ReturnPeer(const DownloadSource&, bool) override {}
    void AddConnectTimeout() override {}
    void AddConnectWait(std::int32_t, std::int32_t, bool) override {}

    int requests = 0;
    int resumes = 0;
};

TEST(SessionAllocationTest, RequestsAnswersAndSweepsOfWorkingSessionsAllocateNothing) {
    test::ManualClockScope clock;
    CountingHost host;
    DownloadSourceList lists;
    for (std::uint64_t id = 1; id <= 4; ++id) {
        ASSERT_TRUE(lists.AddSource(SessionPeer(id)));
        // Index 0 is the source just added, because StartDownloads has moved the earlier ones on;
        // the count of 4 below confirms it.
        lists.GetConnecting(0)->SetConnected("song.mp3", false);
        std::int32_t total = 1, first = 9, second = 9, cache = 0;
        lists.StartDownloads(total, first, second, cache);
    }
    ASSERT_EQ(lists.CountData(), 4);

    // Counting starts after the setup, so what AddSource and StartDownloads allocate stays out of
    // the result.
    const test::CountedAllocations allocations(test::CountedAllocations::Scope::kThisThread);
    for (int round = 0; round < 200; ++round) {
        // Each sweep finds every data timer run out: window A goes again.
        test::advanceTicks(clock, 3000);
        lists.CheckTimeouts(host, false);
        for (std::int32_t i = 0; i < lists.CountData(); ++i) {
            DownloadSource& session = *lists.GetData(i);
            // Even rounds answer window A and odd rounds window B. Block numbers start at round *
            // 16, so round 3 begins at block 48.
            RequestWindow& window = round % 2 == 0 ? session.WindowA() : session.WindowB();
            for (std::size_t slot = 0; slot < RequestWindow::kSlots; ++slot) {
                window.slots[slot] = {round * 16 + static_cast<std::int32_t>(slot), RequestWindow::kRequested, 0};
            }
            window.answered = 0;
            for (std::size_t slot = 0; slot < RequestWindow::kSlots; ++slot) {
                session.OnBlockReply(window.slots[slot].block);
                session.OnBlockData(1024, 0, 0);
            }
            session.UpdateSpeed();
        }
    }
    EXPECT_EQ(allocations.count(), 0);
    EXPECT_EQ(lists.CountData(), 4) << "every session kept going";
    // 200 rounds times 4 sessions gives 800: one resume and one request per session and round.
    EXPECT_EQ(host.resumes, 800);
    EXPECT_EQ(host.requests, 800);
}

}  // namespace
