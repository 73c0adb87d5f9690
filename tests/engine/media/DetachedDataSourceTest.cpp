/*
 * Tests a wrapper that runs a source's blocking calls on a thread of its own, so that its user can
 * stop or release it while such a call hangs. A scripted inner source serves a known byte pattern
 * and records what happens to it in a probe shared with the test. Gates hold an inner open or read
 * in place, so each test can act at a known moment. Since the wrapper may be freed later on its
 * own thread, the tests watch the probe and wait for the inner source's destruction.
 */
#include "engine/media/source/DetachedDataSource.h"

#include "StdoutCapture.h"
#include "support/Gate.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace PlimoPlayer {
namespace {

using namespace std::chrono_literals;

constexpr char kEndLine[] = "DEBUG[PlimoPlayer/JNI]:detached datasource read thread is end!!!\n";

// What the inner source saw, kept by the test beyond the source's life.
struct Probe {
    // This result and the flags below are plain values, so a test sets them before it opens the
    // source, while no reader thread looks at them.
    int openResult = 0;
    bool blockOpen = false;
    bool blockReads = false;
    bool stopUnblocks = false;  // the inner stop lets a blocked read return
    test::Gate enteredOpen;
    test::Gate enteredRead;
    test::Gate unblock;  // lets a blocked open or read return
    std::atomic<bool> stopped{false};
    std::atomic<int> closes{0};
    std::atomic<bool> destroyed{false};
    std::atomic<int> videoMode{0};
    std::mutex mutex;
    std::vector<const std::uint8_t*> buffers;  // one per read, guarded by mutex
    // Guarded by the mutex too. Close and stop are not recorded here.
    std::vector<std::thread::id> threads;      // of every open, read and seek
    AudioTypeInfo_ info{};
};

// Serves a byte pattern from memory; stands in for a network transport
// whose calls can hang until the test lets them go.
class ScriptedSource : public DataSource {
public:
    static constexpr std::int64_t kSize = 100000;

    explicit ScriptedSource(std::shared_ptr<Probe> probe)
        : DataSource("http://scripted/a.mp3"), probe_(std::move(probe)) {}
    ~ScriptedSource() override { probe_->destroyed = true; }

    int open() override {
        note(nullptr);
        if (probe_->blockOpen) {
            probe_->enteredOpen.open();
            probe_->unblock.wait();
        }
        return probe_->openResult;
    }
    int read(std::uint8_t* buffer, int length) override {
        note(buffer);
        if (probe_->blockReads) {
            probe_->enteredRead.open();
            probe_->unblock.wait();
        }
        // Cut to what is left: at 99990 a request for 4096 bytes yields 10, and at the end 0.
        const int count = static_cast<int>(std::min<std::int64_t>(length, kSize - position_));
        // 251 does not divide the powers of two used as buffer sizes, so misplaced data shows:
        // offset 32768 holds 138, where offset 0 holds 0.
        for (int i = 0; i < count; ++i) buffer[i] = static_cast<std::uint8_t>((position_ + i) % 251);
        position_ += count;
        return count;
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        note(nullptr);
        // A size query leaves the position alone. Otherwise the offset is taken as absolute
        // whatever whence says, and the end itself is a valid target.
        if (whence == kSeekSize) return kSize;
        if (offset > kSize) return -1;
        return position_ = offset;
    }
    bool isSeekable() const override { return true; }
    int close() override {
        ++probe_->closes;
        return 0;
    }
    int stop() override {
        probe_->stopped = true;
        // Without this flag a stopped read stays blocked until the test opens the gate, like a
        // transport that does not react to a stop.
        if (probe_->stopUnblocks) probe_->unblock.open();
        return DataSource::stop();
    }
    int setVideoReceiving(int mode) override {
        probe_->videoMode = mode;
        return 0;
    }
    int getErrorCode() const override { return 9; }
    int getState() const override { return probe_->stopped ? 2 : 0; }
    int getType() const override { return kStream; }
    void setAudioTypeInfo(const AudioTypeInfo_* info) override { probe_->info = *info; }

private:
    // Called on the thread that runs the inner call, while the test may be reading the lists,
    // hence the lock. A null buffer, as open and seek pass, records the thread alone.
    void note(const std::uint8_t* buffer) {
        std::lock_guard lock(probe_->mutex);
        if (buffer != nullptr) probe_->buffers.push_back(buffer);
        probe_->threads.push_back(std::this_thread::get_id());
    }

    // Shared ownership lets the destructor still write to the probe, and the test read it
    // afterwards.
    const std::shared_ptr<Probe> probe_;
    std::int64_t position_ = 0;
};

class DetachedDataSourceTest : public ::testing::Test {
protected:
    // Hands out a raw pointer that the caller must own, as the wrapper is ended through release.
    // The wrapper takes the inner source, which holds the current probe.
    DetachedDataSource* make() { return new DetachedDataSource(std::make_unique<ScriptedSource>(probe_)); }

    // The third argument is the stream offset at which the first byte was read.
    static bool matchesPattern(const std::uint8_t* bytes, int count, std::int64_t from) {
        for (int i = 0; i < count; ++i) {
            if (bytes[i] != static_cast<std::uint8_t>((from + i) % 251)) return false;
        }
        return true;
    }

    std::shared_ptr<Probe> probe_ = std::make_shared<Probe>();
};

TEST_F(DetachedDataSourceTest, ServesReadsAndSeeksOnItsOwnThreadAndDeletesItselfAfterRelease) {
    const test::StdoutCapture output;
    DataSourcePtr source(make());
    EXPECT_STREQ(source->getUrl(), "http://scripted/a.mp3");
    ASSERT_EQ(source->open(), 0);

    std::vector<std::uint8_t> bytes(4096);
    ASSERT_EQ(source->read(bytes.data(), 1000), 1000);
    EXPECT_TRUE(matchesPattern(bytes.data(), 1000, 0));
    EXPECT_EQ(source->seek(0, DataSource::kSeekSize), ScriptedSource::kSize);
    EXPECT_EQ(source->seek(ScriptedSource::kSize + 1, SEEK_SET), -1);  // the inner result, unchanged
    EXPECT_EQ(source->seek(ScriptedSource::kSize - 10, SEEK_SET), ScriptedSource::kSize - 10);
    // The seek went to 99990 of 100000, so 10 bytes remain and the next read finds the end.
    ASSERT_EQ(source->read(bytes.data(), 4096), 10);
    EXPECT_TRUE(matchesPattern(bytes.data(), 10, ScriptedSource::kSize - 10));
    EXPECT_EQ(source->read(bytes.data(), 4096), 0);
    EXPECT_EQ(source->read(nullptr, 10), 0);  // a null buffer only counts

    {
        std::lock_guard lock(probe_->mutex);
        // No inner open, read or seek may have run on the test's thread.
        for (const auto& id : probe_->threads) EXPECT_NE(id, std::this_thread::get_id());
    }

    source.reset();  // close, then release
    // The reader thread does the deletion, so it may come after reset has returned.
    EXPECT_TRUE(test::waitUntil([&] { return probe_->destroyed.load(); }));
    EXPECT_EQ(probe_->closes, 1);
    EXPECT_TRUE(output.waitFor(kEndLine));
}

TEST_F(DetachedDataSourceTest, OpenReturnsTheInnerResultWhenTheReportComesFirst) {
    for (const int result : {0, -5, -32768}) {
        // Each round needs a fresh probe, since the previous wrapper's thread may still be using
        // the old one.
        probe_ = std::make_shared<Probe>();
        probe_->openResult = result;
        DataSourcePtr source(make());
        EXPECT_EQ(source->open(), result);
    }
}

TEST_F(DetachedDataSourceTest, AfterFailedOpenReadAndSeekAnswerAtOnce) {
    probe_->openResult = -111;
    DataSourcePtr source(make());
    ASSERT_EQ(source->open(), -111);
    std::uint8_t byte;
    EXPECT_EQ(source->read(&byte, 1), 0);
    EXPECT_EQ(source->seek(10, SEEK_SET), -1);
    // The failed open alone leads to the close, while the owner still holds the wrapper.
    EXPECT_TRUE(test::waitUntil([&] { return probe_->closes == 1; }));
    EXPECT_FALSE(probe_->destroyed);  // waits for its owner's release
    source.reset();
    EXPECT_TRUE(test::waitUntil([&] { return probe_->destroyed.load(); }));
}

TEST_F(DetachedDataSourceTest, StopFreesABlockedReaderAndTheThreadCleansUpLater) {
    const test::StdoutCapture output;
    probe_->blockReads = true;
    DataSourcePtr source(make());
    ASSERT_EQ(source->open(), 0);
    auto pending = std::async(std::launch::async, [&] {
        std::uint8_t bytes[64];
        return source->read(bytes, sizeof bytes);
    });
    // Makes sure the inner read has begun, so that the stop meets a call in progress and not one
    // still waiting to start.
    ASSERT_TRUE(probe_->enteredRead.wait());
    EXPECT_EQ(source->stop(), 0);
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(pending.get(), 0);
    EXPECT_TRUE(probe_->stopped);
    // The scripted source reports 2 once stopped, so the query reaches it even while its read
    // hangs.
    EXPECT_EQ(source->getState(), 2);

    std::uint8_t byte;
    EXPECT_EQ(source->read(&byte, 1), 0);
    // A seek after a stop gives 0, unlike the -1 after a failed open.
    EXPECT_EQ(source->seek(0, SEEK_SET), 0);

    source.reset();  // the inner read still hangs: the owner does not wait for it
    EXPECT_FALSE(probe_->destroyed);
    // The close waits for the hanging read to return, so the inner source is never closed in the
    // middle of a call.
    EXPECT_EQ(probe_->closes, 0);
    probe_->unblock.open();
    EXPECT_TRUE(test::waitUntil([&] { return probe_->destroyed.load(); }));
    EXPECT_EQ(probe_->closes, 1);
    EXPECT_TRUE(output.waitFor(kEndLine));
}

TEST_F(DetachedDataSourceTest, StopFreesABlockedOpen) {
    probe_->blockOpen = true;
    DataSourcePtr source(make());
    auto pending = std::async(std::launch::async, [&] { return source->open(); });
    ASSERT_TRUE(probe_->enteredOpen.wait());
    source->stop();
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
    // The caller gets this while the inner open is still held at the gate; its own result of 0
    // comes too late to be reported.
    EXPECT_EQ(pending.get(), -EINTR);
    source.reset();
    // Opened only after the owner has let go, so the reader thread is left to clean up alone.
    probe_->unblock.open();
    EXPECT_TRUE(test::waitUntil([&] { return probe_->destroyed.load(); }));
}

TEST_F(DetachedDataSourceTest, TransferBufferGrowsToTheLargestReadAndIsReused) {
    DetachedDataSource* detached = make();
    DataSourcePtr source(detached);
    ASSERT_EQ(source->open(), 0);
    std::vector<std::uint8_t> bytes(65536);
    // This capacity is there before the first read, and a read of exactly that size does not
    // enlarge it.
    EXPECT_EQ(detached->transferCapacity(), 32768);
    ASSERT_EQ(source->read(bytes.data(), 32768), 32768);
    EXPECT_EQ(detached->transferCapacity(), 32768);
    // The three reads take 32768 + 65536 + 100 = 98404 bytes, which stays below the source's
    // 100000, so none is cut short.
    ASSERT_EQ(source->read(bytes.data(), 65536), 65536);
    EXPECT_EQ(detached->transferCapacity(), 65536);
    EXPECT_TRUE(matchesPattern(bytes.data(), 65536, 32768));
    ASSERT_EQ(source->read(bytes.data(), 100), 100);
    EXPECT_EQ(detached->transferCapacity(), 65536);
    std::lock_guard lock(probe_->mutex);
    // One inner read for each outer one: a large request is passed on whole, not split to fit the
    // old buffer.
    ASSERT_EQ(probe_->buffers.size(), 3u);
    EXPECT_NE(probe_->buffers[1], probe_->buffers[0]);
    EXPECT_EQ(probe_->buffers[2], probe_->buffers[1]);
}

TEST_F(DetachedDataSourceTest, ReleaseWhileAReadWaitsLeavesTheReaderItsWrapper) {
    // The reader thread, freed by the stop inside release, races the
    // waiting caller to the lock; the wrapper must outlive the caller.
    // Repeated so that either wins often (the sanitizers see the loser).
    const test::StdoutCapture output;
    for (int i = 0; i < 100; ++i) {
        auto probe = std::make_shared<Probe>();
        probe->blockReads = true;
        probe->stopUnblocks = true;
        // Held by a raw pointer because the test calls release itself while the read is still
        // using the wrapper.
        auto* source = new DetachedDataSource(std::make_unique<ScriptedSource>(probe));
        ASSERT_EQ(source->open(), 0);
        std::uint8_t byte = 0;
        auto reading = std::async(std::launch::async, [&] { return source->read(&byte, 1); });
        ASSERT_TRUE(probe->enteredRead.wait());
        source->release();
        ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
        // Either order is right: 0 when the stop answers the caller first, 1 when the freed inner
        // read delivers its byte.
        EXPECT_GE(reading.get(), 0);
        ASSERT_TRUE(test::waitUntil([&] { return probe->destroyed.load(); }));
    }
}

TEST_F(DetachedDataSourceTest, PassesSettingsAndQueriesToTheInnerSource) {
    DataSourcePtr source(make());
    AudioTypeInfo_ info{};
    info.audioType = 3;
    info.sampleRate = 8000;
    // These settings and queries come before the open, so they must work without a reader thread.
    source->setAudioTypeInfo(&info);
    EXPECT_EQ(probe_->info.sampleRate, 8000);
    EXPECT_EQ(source->getType(), DataSource::kStream);
    EXPECT_EQ(source->getErrorCode(), 9);
    EXPECT_TRUE(source->isSeekable());
    EXPECT_EQ(source->getStreamStatus(), 0);

    ASSERT_EQ(source->open(), 0);
    // Returns 0 at once, before the inner source has seen the mode; the read below carries it
    // over.
    EXPECT_EQ(source->setVideoReceiving(1), 0);
    EXPECT_EQ(probe_->videoMode, 0);  // handed on with the next request
    std::uint8_t byte;
    ASSERT_EQ(source->read(&byte, 1), 1);
    EXPECT_EQ(probe_->videoMode, 1);
}

TEST_F(DetachedDataSourceTest, NeverOpenedSourceIsFreedByRelease) {
    DataSourcePtr source(make());
    source.reset();
    EXPECT_TRUE(probe_->destroyed);  // no reader thread, so at once
    // A source that was never opened is not closed either, only destroyed.
    EXPECT_EQ(probe_->closes, 0);
}

TEST_F(DetachedDataSourceTest, SecondOpenIsRefused) {
    DataSourcePtr source(make());
    ASSERT_EQ(source->open(), 0);
    // The second call is refused although the first succeeded, so a wrapper serves for one open
    // only.
    EXPECT_EQ(source->open(), -EBUSY);
}

}  // namespace
}  // namespace PlimoPlayer
