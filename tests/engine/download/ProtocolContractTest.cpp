// The protocol contract: events reach the task only as pool jobs, a task
// that is gone drops them, and received blocks hand over by swapping lists.
#include "engine/download/protocol/IDownProtocol.h"
#include "engine/download/protocol/ProtocolEventPost.h"
#include "engine/download/protocol/ReceivedBlocks.h"

#include "support/Gate.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using engine::DownProtocolEventInfo;

// Notes the thread of each wake, so the test can tell that it was neither the posting thread nor
// its own. The lock is needed because wakes run on pool threads.
class WakeCountingProtocol : public engine::IDownProtocol, public std::enable_shared_from_this<WakeCountingProtocol> {
public:
    void OnWake() override {
        const std::lock_guard lock(mutex);
        wakeThreads.push_back(std::this_thread::get_id());
    }
    std::int32_t GetKind() override { return 1; }

    std::mutex mutex;
    std::vector<std::thread::id> wakeThreads;
};

/// Stands in for the download task: records events, hands wakes back.
class EventRecordingTask : public engine::DownProtocolCallback {
public:
    EventRecordingTask(std::shared_ptr<engine::IDownProtocol> protocol, std::shared_ptr<std::atomic<int>> delivered)
        : protocol_(std::move(protocol)), delivered_(std::move(delivered)) {}

    void OnEvent(const DownProtocolEventInfo& event) override {
        // The wake goes out before the lock is taken, so the protocol's code does not run while
        // this task's mutex is held.
        if (event.type == DownProtocolEventInfo::kWake) protocol_->OnWake();
        const std::lock_guard lock(mutex);
        events.push_back(event);
        // Counted after the event is stored, so a test that sees the count reach 2 finds both
        // events in the list.
        ++*delivered_;
    }
    void AddBytes(std::int64_t) override {}
    bool OpenStream(int*) override { return true; }

    std::mutex mutex;
    std::vector<DownProtocolEventInfo> events;

private:
    std::shared_ptr<engine::IDownProtocol> protocol_;
    // Shared with the test and not a plain member, so that it can still be read when the task
    // itself is gone.
    std::shared_ptr<std::atomic<int>> delivered_;
};

TEST(ProtocolContractTest, EventsArriveAsPoolJobsWithTheirStatistics) {
    // With two workers the jobs may finish in either order, which is why the test sorts the events
    // before looking at them.
    engine::TaskPool pool(2);
    auto protocol = std::make_shared<WakeCountingProtocol>();
    auto delivered = std::make_shared<std::atomic<int>>(0);
    auto task = std::make_shared<EventRecordingTask>(protocol, delivered);
    std::thread::id posting;
    std::thread network([&] {
        posting = std::this_thread::get_id();
        engine::PostProtocolEvent(
            pool, task,
            {DownProtocolEventInfo::kFileSize, 98765, 0, engine::kHttpStatisticsName, std::make_shared<int>(7)});
        engine::PostProtocolEvent(pool, task, {DownProtocolEventInfo::kWake, 0, 0, "", nullptr});
    });
    network.join();
    ASSERT_TRUE(test::waitUntil([&] { return *delivered == 2; }));
    const std::lock_guard lock(task->mutex);
    std::vector<DownProtocolEventInfo> events = task->events;
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.type < b.type; });
    EXPECT_EQ(events[0].value, 98765);
    EXPECT_EQ(events[0].statName, "http_statistics");
    // The statistics travel as an untyped shared pointer; the cast has to name the type they were
    // made with, here int.
    EXPECT_EQ(*std::static_pointer_cast<int>(events[0].statData), 7);
    const std::lock_guard wakeLock(protocol->mutex);
    ASSERT_EQ(protocol->wakeThreads.size(), 1u);
    EXPECT_NE(protocol->wakeThreads[0], posting);
    EXPECT_NE(protocol->wakeThreads[0], std::this_thread::get_id());
}

TEST(ProtocolContractTest, EventForATaskThatIsGoneIsDropped) {
    engine::TaskPool pool(1);
    test::Gate gate;
    // Keeps the pool's single worker busy, so the event posted next stays in the queue until the
    // gate opens.
    pool.Post([&] { gate.wait(); });
    auto delivered = std::make_shared<std::atomic<int>>(0);
    auto task = std::make_shared<EventRecordingTask>(std::make_shared<WakeCountingProtocol>(), delivered);
    engine::PostProtocolEvent(pool, task, {DownProtocolEventInfo::kFinished, 0, 0, "", nullptr});
    // Drops the last strong reference while the event is still queued. A job that held the task
    // strongly would keep it alive and deliver after all.
    task.reset();
    gate.open();
    std::atomic<bool> drained{false};
    // Queued behind the event on a single worker, so once this has run the event's job is done and
    // a count of 0 is final.
    pool.Post([&] { drained = true; });
    ASSERT_TRUE(test::waitUntil([&] { return drained.load(); }));
    EXPECT_EQ(*delivered, 0);
}

TEST(ProtocolContractTest, DataBufferKeepsItsOwnCopy) {
    std::vector<std::uint8_t> bytes{1, 2, 3, 4};
    const auto buffer = engine::DataBuffer::Make(500, bytes.data(), 4);
    // Changes the source after the copy was made; a buffer that just pointed at it would now start
    // with 9.
    bytes[0] = 9;
    EXPECT_EQ(buffer->offset, 500);
    ASSERT_EQ(buffer->length, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer->data, buffer->data + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    const auto empty = engine::DataBuffer::Make(0, nullptr, 0);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->length, 0);
}

TEST(ProtocolContractTest, TakeDataSwapsTheListAndFreesTheCallersBlocks) {
    engine::ReceivedBlocks received;
    const std::uint8_t bytes[10] = {};
    engine::DataBufferList taken{engine::DataBuffer::Make(0, bytes, 3)};
    // Watches the block without keeping it alive, so it expires as soon as the list lets go.
    const std::weak_ptr<engine::DataBuffer> old = taken.front();

    EXPECT_EQ(received.TakeData(taken).bytes, 0);
    ASSERT_EQ(taken.size(), 1u) << "an empty list leaves the caller's vector alone";

    EXPECT_TRUE(received.Append(engine::DataBuffer::Make(100, bytes, 10))) << "first block: data ready";
    // Append returns true when it fills an empty list, the moment the task has to be told. This
    // second block joins a list already announced.
    EXPECT_FALSE(received.Append(engine::DataBuffer::Make(110, bytes, 5)));
    EXPECT_EQ(received.TakeData(taken).bytes, 15);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0]->offset, 100);
    EXPECT_EQ(taken[1]->offset, 110);
    EXPECT_TRUE(old.expired()) << "the caller's old blocks are freed";
    EXPECT_TRUE(received.Append(engine::DataBuffer::Make(115, bytes, 1))) << "the list is empty again";
}

TEST(ProtocolContractTest, EveryTakeCountsTheBytesReceivedUpToIt) {
    engine::ReceivedBlocks received;
    const std::uint8_t bytes[10] = {};
    engine::DataBufferList taken;
    // Bytes taken and bytes received.
    using Count = std::pair<std::int64_t, std::int64_t>;
    // Shortens a take to its two counts: the bytes handed over this time, and those received in
    // total up to that moment.
    const auto take = [&] {
        const auto result = received.TakeData(taken);
        return Count(result.bytes, result.received);
    };

    received.Append(engine::DataBuffer::Make(0, bytes, 10));
    received.Append(engine::DataBuffer::Make(10, bytes, 5));
    EXPECT_EQ(take(), Count(15, 15));
    received.Append(engine::DataBuffer::Make(15, bytes, 1));
    EXPECT_EQ(take(), Count(1, 16)) << "the count runs across takes";
    EXPECT_EQ(take(), Count(0, 16)) << "an empty take still counts";

    received.Append(engine::DataBuffer::Make(16, bytes, 4));
    received.ForgetReceived();
    // Forgetting sets the total to 0 but leaves the 4 waiting bytes in the list, so they are still
    // handed over. The 2 bytes appended afterwards start the count again at 2.
    EXPECT_EQ(take(), Count(4, 0)) << "a block not taken stays, uncounted";
    received.Append(engine::DataBuffer::Make(20, bytes, 2));
    EXPECT_EQ(take(), Count(2, 2));
}

// The count and the list change together: a take that hands over a block
// the count did not hold yet made the peer-to-peer protocol miss the end of
// a file whose last block arrived while the task was taking.
TEST(ProtocolContractTest, ATakeNeverHandsOverBytesItsCountLacks) {
    // Blocks of one byte, so the number of blocks is also the number of bytes to take.
    constexpr std::int64_t kBlocks = 200000;
    engine::ReceivedBlocks received;
    const std::uint8_t byte = 0;
    std::thread appender([&] {
        for (std::int64_t offset = 0; offset < kBlocks; ++offset)
            received.Append(engine::DataBuffer::Make(offset, &byte, 1));
    });
    std::int64_t takenBytes = 0;
    std::int64_t lagging = 0;
    std::int64_t lastReceived = 0;
    engine::DataBufferList taken;
    // Takes without pausing, to meet the appender at as many points as possible; a take from an
    // empty list adds 0 and does no harm.
    while (takenBytes < kBlocks) {
        const auto result = received.TakeData(taken);
        takenBytes += result.bytes;
        // Adds 1 when the reported total is below the bytes taken so far. Were the total read
        // before the list was swapped, a block arriving in between could give 5 bytes taken
        // against a total of 4.
        lagging += result.received < takenBytes;
        lastReceived = result.received;
    }
    appender.join();
    EXPECT_EQ(lagging, 0) << "takes that handed over bytes their count lacked";
    EXPECT_EQ(lastReceived, kBlocks) << "the take of the last block sees all of them";
}

}  // namespace
