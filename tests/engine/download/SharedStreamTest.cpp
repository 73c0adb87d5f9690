// Readers' wrappers over a shared stream that outlives its task, and the
// huge-stream events that become task jobs under the engine lock.
#include "engine/download/HugeStreamHelper.h"
#include "engine/download/StreamFiles.h"
#include "engine/download/TaskJob.h"
#include "engine/download/stream/IStreamData.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/NetStreamInShared.h"
#include "engine/download/stream/RefForShared.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include "StreamReaders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using engine::NetFileStream;
using engine::stream_helper::NetStreamInShared;
using engine::stream_helper::RefForShared;
using WrapperPtr = engine::StreamAutoPtr<NetStreamInShared>;

// A task's stream: a file stream the task creates and shares through a holder.
std::shared_ptr<RefForShared> TaskStream(const test::TempDir& dir, std::int64_t size) {
    // The holder takes a reference of its own, so the one from creation is released only after the
    // holder exists; the other way round the stream would be gone before it could be shared.
    auto* stream = new NetFileStream((dir / "song.mp3").string(), size, false);
    auto holder = std::make_shared<RefForShared>(stream);
    stream->Release();  // the holder keeps the only reference
    return holder;
}

TEST(NetStreamInSharedTest, ForwardsToTheSharedStreamAndTellsItsOwnObservers) {
    test::TempDir dir;
    auto holder = TaskStream(dir, 1000);
    // A borrowed pointer, valid as long as the holder or a wrapper keeps the stream.
    auto* stream = static_cast<NetFileStream*>(holder->GetStream());
    auto wrapper = WrapperPtr::Adopt(new NetStreamInShared(holder));

    const test::Bytes bytes = test::Pattern(0, 600);
    // Starts at -1 so that the 0 below shows that Write has set it.
    std::int32_t error = -1;
    EXPECT_EQ(wrapper->Write(error, 0, bytes.data(), 600), 600);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(stream->GetAvailable(0), 600) << "writes reach the shared stream";
    test::Bytes buffer(1000);
    // A read for 1000 bytes returns the 600 that are there. The buffer is cut to that length
    // before the comparison, as its tail was not filled.
    EXPECT_EQ(wrapper->Read(buffer.data(), 1000, 0), 600);
    buffer.resize(600);
    EXPECT_EQ(buffer, bytes);
    EXPECT_EQ(wrapper->GetFileSize(), 1000);
    EXPECT_EQ(wrapper->GetState(), 0);
    EXPECT_EQ(wrapper->GetDownloadedBytes(), 600);
    EXPECT_TRUE(wrapper->IsWritable());
    EXPECT_EQ(wrapper->GetTypeName(), "NetStreamInShared");
    EXPECT_EQ(wrapper->GetSelf(), wrapper.get());
    std::int64_t seenOffset = 0;
    // The callback sits on the shared stream, so 777 can get here only through the wrapper.
    stream->SetReaderPositionCallback([&](std::int64_t offset, std::int32_t) { seenOffset = offset; });
    wrapper->SetReaderPosition(777, -1);
    EXPECT_EQ(seenOffset, 777);

    test::CountingReader reader;
    wrapper->AddObserver(&reader);
    wrapper->AddObserver(&reader);
    stream->AddRef();
    stream->NotifyDataChanged();
    EXPECT_EQ(reader.count, 1) << "added twice, told once";
    EXPECT_EQ(reader.lastStream, wrapper.get()) << "the wrapper is the stream its readers see";
    wrapper->RemoveObserver(&reader);
    stream->AddRef();
    // The shared stream still notifies, but the wrapper no longer passes it on to the removed
    // reader.
    stream->NotifyDataChanged();
    EXPECT_EQ(reader.count, 1);

    // Closing one wrapper closes the stream that all of them share, and the reason can be read
    // back through the wrapper.
    wrapper->Close(107);
    EXPECT_TRUE(stream->IsClosed());
    EXPECT_EQ(wrapper->GetCloseReason(), 107);
}

TEST(NetStreamInSharedTest, AReaderKeepsReadingAfterTheTaskIsGone) {
    test::TempDir dir;
    auto holder = TaskStream(dir, 1000);
    // Watches the holder without keeping it alive, so the test can see when the last owner lets
    // go.
    const std::weak_ptr<RefForShared> watch = holder;
    const test::Bytes bytes = test::Pattern(0, 1000);
    std::int32_t error = 0;
    holder->GetStream()->Write(error, 0, bytes.data(), 1000);
    auto first = WrapperPtr::Adopt(new NetStreamInShared(holder));
    auto second = WrapperPtr::Adopt(new NetStreamInShared(holder));

    // Closing changes the state but keeps the bytes readable; dropping the holder leaves the two
    // wrappers as its owners.
    holder->GetStream()->Close(107);  // the task stops, then is deleted
    holder.reset();
    ASSERT_FALSE(watch.expired());

    test::Bytes buffer(1000);
    EXPECT_EQ(first->Read(buffer.data(), 1000, 0), 1000);
    EXPECT_EQ(buffer, bytes);
    EXPECT_EQ(first->GetState(), 2) << "closed: stopped";
    first.reset();
    EXPECT_FALSE(watch.expired()) << "the second reader still holds it";
    EXPECT_EQ(second->Read(buffer.data(), 10, 990), 10);
    second.reset();
    EXPECT_TRUE(watch.expired()) << "the stream goes with the last wrapper";
}

// Records the task operations and whether each ran under the engine lock.
class RecordingTask final : public engine::HugeStreamTask {
public:
    // The counter is optional. It is written from the destructor, so it has to outlive the task.
    explicit RecordingTask(engine::EngineLock& lock, std::atomic<std::int64_t>* lockCountAtDestruction = nullptr)
        : lock_(lock), lockCountAtDestruction_(lockCountAtDestruction) {}
    ~RecordingTask() {
        if (lockCountAtDestruction_) lockCountAtDestruction_->store(lock_.NestingCount());
    }

    void HandPartStream(std::int32_t part) override { Add("part " + std::to_string(part)); }
    void OnHugeRead(std::int32_t part, std::int64_t offset, bool nearEnd) override {
        Add("read " + std::to_string(part) + " " + std::to_string(offset) + (nearEnd ? " near" : ""));
    }
    void SetReadRange(std::int64_t offset, std::int64_t length) override {
        Add("range " + std::to_string(offset) + " " + std::to_string(length));
    }
    void ChangeReadRange(bool add, std::int64_t offset, std::int64_t length) override {
        Add(std::string(add ? "add " : "remove ") + std::to_string(offset) + " " + std::to_string(length));
    }

    // Returns a copy made under the mutex, because the test polls while a worker may still be
    // adding calls.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Written under the mutex but read directly by the test, so it may be read only after Calls()
    // has shown the last expected call.
    bool allLocked = true;

private:
    void Add(std::string call) {
        std::lock_guard lock(mutex_);
        // The count has to be exactly 1: 0 would mean the lock is not held, 2 that it was taken
        // twice. One wrong call leaves the flag false for good.
        allLocked = allLocked && lock_.NestingCount() == 1;
        calls_.push_back(std::move(call));
    }

    engine::EngineLock& lock_;
    std::atomic<std::int64_t>* lockCountAtDestruction_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

TEST(HugeStreamHelperTest, EveryEventBecomesATaskCallUnderTheEngineLock) {
    engine::TaskPool pool(1);
    engine::EngineLock lock;
    auto task = std::make_shared<RecordingTask>(lock);
    engine::HugeStreamHelper helper(pool, lock, task);

    helper.RequestPartStream(2);
    helper.OnRead(1, 5000, true);
    helper.OnSeek(1, 7000);
    helper.OnReadRange(100, -1);
    helper.OnAddReadRange(10, 20);
    helper.OnRemoveReadRange(10, 20);
    // A seek arrives as a read at the new offset without the near-end mark.
    const std::vector<std::string> expected{"part 2",       "read 1 5000 near", "read 1 7000",
                                            "range 100 -1", "add 10 20",        "remove 10 20"};
    ASSERT_TRUE(test::waitUntil([&] { return task->Calls().size() == expected.size(); }));
    EXPECT_EQ(task->Calls(), expected) << "one worker runs them in order";
    EXPECT_TRUE(task->allLocked);
    EXPECT_EQ(lock.NestingCount(), 0);
}

TEST(HugeStreamHelperTest, AnEventForATaskThatIsGoneDoesNothing) {
    engine::TaskPool pool(1);
    engine::EngineLock lock;
    auto task = std::make_shared<RecordingTask>(lock);
    const std::weak_ptr<RecordingTask> watch = task;
    engine::HugeStreamHelper helper(pool, lock, task);

    // Hold the only worker so the events wait in the queue while the task goes.
    std::promise<void> release;
    // The job reports through holding that it occupies the worker, then waits for release. Without
    // it the events could run before the task is dropped.
    std::promise<void> holding;
    pool.Post([&] {
        holding.set_value();
        release.get_future().wait();
    });
    holding.get_future().wait();
    helper.RequestPartStream(0);
    helper.OnRead(0, 1, false);
    task.reset();
    // The helper and two queued events still exist here, so neither may own the task.
    EXPECT_TRUE(watch.expired());
    release.set_value();

    std::promise<void> drained;
    // With one worker, this job runs after both events, so once it is done they have been dealt
    // with.
    pool.Post([&] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(lock.NestingCount(), 0);
}

TEST(TaskJobTest, ATaskDroppedDuringItsJobIsDestroyedOutsideTheLock) {
    engine::TaskPool pool(2);
    engine::EngineLock lock;
    // -1 means the task has not been destroyed yet; the destructor replaces it with the lock count
    // at that moment.
    std::atomic<std::int64_t> countAtDestruction{-1};
    auto task = std::make_shared<RecordingTask>(lock, &countAtDestruction);
    std::promise<void> running;
    std::promise<void> proceed;
    engine::PostTaskJob(pool, lock, std::weak_ptr<RecordingTask>(task), [&](RecordingTask& t) {
        running.set_value();
        proceed.get_future().wait();
        t.HandPartStream(3);
    });
    // The task is dropped only once the job is running and holds its own reference; dropped
    // earlier, the weak pointer could expire and the job would have nothing to work on.
    running.get_future().wait();
    task.reset();  // the job's reference is now the last
    proceed.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return countAtDestruction.load() != -1; }));
    // A count of 0 shows that the job gave up the lock before its reference; in the opposite order
    // the destructor would have seen 1.
    EXPECT_EQ(countAtDestruction.load(), 0);
}

}  // namespace
