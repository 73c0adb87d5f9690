// The manager's worker thread "Download" against a real network: when it
// starts, how often it passes over the files, when stopped files leave, and
// that it always ends. A manual clock drives the one-second and 50 ms rules;
// the test follows the worker's cycles through posted tasks.
#include "engine/p2p/manager/CFtpManager.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "ManagerFixture.h"
#include "support/ManualClockScope.h"
#include "support/ThreadWakes.h"

#include <gtest/gtest.h>

#include <climits>
#include <dirent.h>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;
using test::FinishWorkerCycle;
using test::ManagerFileParams;

constexpr char kWorkerUrlA[] = "http://cdn.example/a.mp3";
constexpr char kWorkerUrlB[] = "http://cdn.example/b.mp3";

/// Threads of this process with that name, or all of them without one. A
/// new thread is listed from its creation on, named only once it runs.
int ThreadsOfProcess(const char* named = nullptr) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && (!named || name == named)) ++count;
    }
    closedir(tasks);
    return count;
}

int ThreadsNamedDownload() { return ThreadsOfProcess("Download"); }

class FtpManagerWorkerTest : public testing::Test {
protected:
    std::int32_t Add(std::uint8_t seed, const char* url) {
        std::int32_t id = 0;
        EXPECT_TRUE(manager_->AddDownloadFile(ManagerFileParams(seed, {url}), id));
        return id;
    }
    bool InTable(const char* url) {
        return manager_->WithFileByUrl(url, [](DownloadFile&) {});
    }
    std::int32_t StatusOf(std::int32_t id) {
        std::int32_t status = -1;
        manager_->WithFile(id, [&](DownloadFile& file) { status = file.GetStatus(); });
        return status;
    }
    /// Read on the worker, which alone writes it. The task runs only while
    /// the file is in the table, so the pointer is good then.
    std::int32_t BlocksLeftOf(std::int32_t id) {
        DownloadFile* file = nullptr;
        manager_->WithFile(id, [&](DownloadFile& found) { file = &found; });
        auto left = std::make_shared<std::atomic<std::int32_t>>(-1);
        auto read = std::make_shared<test::Gate>();
        manager_->PostToFile(id, [file, left, read] {
            *left = file->GetBlocksLeft();
            read->open();
        });
        EXPECT_TRUE(read->wait());
        return *left;
    }

    test::ManualClockScope clock_;
    test::FixedApp app_;
    std::unique_ptr<communicate::Network> network_ = test::StartedLoopbackNetwork(app_);
    std::unique_ptr<CFtpManagerImpl> manager_ = std::make_unique<CFtpManagerImpl>();
};

TEST_F(FtpManagerWorkerTest, StartRunsOneThreadNamedDownload) {
    manager_->SetNetwork(network_.get());
    EXPECT_EQ(ThreadsNamedDownload(), 0);
    EXPECT_TRUE(manager_->Start());
    EXPECT_TRUE(test::waitUntil([] { return ThreadsNamedDownload() == 1; }));
    const int threads = ThreadsOfProcess();
    EXPECT_TRUE(manager_->Start()) << "a second start is no failure";
    EXPECT_EQ(ThreadsOfProcess(), threads) << "and starts no thread";
    EXPECT_EQ(manager_->GetActiveFileCount(), 0);
    manager_.reset();
    EXPECT_EQ(ThreadsNamedDownload(), 0) << "the destructor joins the worker";
}

TEST_F(FtpManagerWorkerTest, CyclesBeginOnlyOnceTheNetworkIsStarted) {
    test::FixedApp app;
    const std::unique_ptr<communicate::Network> idle = test::LoopbackNetwork(app);
    manager_->SetNetwork(idle.get());
    ASSERT_TRUE(manager_->Start());
    const std::int32_t id = Add(0xA1, kWorkerUrlA);
    auto ran = std::make_shared<test::Gate>();
    manager_->PostToFile(id, [ran] { ran->open(); });
    EXPECT_FALSE(ran->wait(std::chrono::milliseconds(200))) << "no cycle before the network started";

    ASSERT_TRUE(idle->Start());
    EXPECT_TRUE(ran->wait()) << "the waiting worker saw the network start";
    manager_.reset();  // before the network it uses
}

TEST_F(FtpManagerWorkerTest, DestructionEndsAWorkerWhoseNetworkNeverStarts) {
    test::FixedApp app;
    communicate::Network never(&app);
    manager_->SetNetwork(&never);
    ASSERT_TRUE(manager_->Start());
    Add(0xA1, kWorkerUrlA);
    Add(0xB2, kWorkerUrlB);
    manager_.reset();  // a hang here is the fault; the files go with it
    EXPECT_EQ(ThreadsNamedDownload(), 0);
}

TEST_F(FtpManagerWorkerTest, StartedFileRunsAndAStoppedOneLeavesInTheNextPass) {
    manager_->SetNetwork(network_.get());
    ASSERT_TRUE(manager_->Start());
    const std::int32_t a = Add(0xA1, kWorkerUrlA);
    const std::int32_t b = Add(0xB2, kWorkerUrlB);
    EXPECT_EQ(StatusOf(a), DownloadFile::kCreated);
    const std::int32_t c = Add(0xC3, "http://cdn.example/c.mp3");
    manager_->StartFile(a);
    manager_->StartFile(b);
    ASSERT_TRUE(FinishWorkerCycle(*manager_, b));
    EXPECT_EQ(StatusOf(a), DownloadFile::kDownloading) << "started on the worker";
    EXPECT_EQ(StatusOf(c), DownloadFile::kCreated);
    clock_.advance(0.05);
    ASSERT_TRUE(FinishWorkerCycle(*manager_, b));
    EXPECT_EQ(manager_->GetActiveFileCount(), 2) << "counted in the pass after they started";

    // The clock stands still: nothing but the 50 ms rule or a dirty table
    // brings the next pass, so the stopped file stays until then.
    ASSERT_TRUE(manager_->StopFile(kWorkerUrlA));
    ASSERT_TRUE(FinishWorkerCycle(*manager_, b));
    EXPECT_TRUE(InTable(kWorkerUrlA)) << "no pass without 50 ms gone";
    clock_.advance(0.049);
    ASSERT_TRUE(FinishWorkerCycle(*manager_, b));
    EXPECT_TRUE(InTable(kWorkerUrlA));
    clock_.advance(0.001);
    ASSERT_TRUE(FinishWorkerCycle(*manager_, b));
    EXPECT_FALSE(InTable(kWorkerUrlA)) << "stopped in the pass and removed in it";

    // A read range marks the table dirty: the next cycle passes at once.
    ASSERT_TRUE(manager_->StopFile(kWorkerUrlB));
    ASSERT_TRUE(FinishWorkerCycle(*manager_, c));
    EXPECT_TRUE(InTable(kWorkerUrlB));
    manager_->SetReadRange(c, 0, 1024);
    ASSERT_TRUE(FinishWorkerCycle(*manager_, c));
    EXPECT_FALSE(InTable(kWorkerUrlB));

    // So does an HTTP event of a file: its blocks and its slot's end are
    // taken in a pass, which must not wait for the 50 ms rule.
    const std::int32_t d = Add(0xD4, "http://cdn.example/d.mp3");
    manager_->StartFile(d);
    ASSERT_TRUE(FinishWorkerCycle(*manager_, d));  // the pass the new file asked for
    ASSERT_TRUE(manager_->StopFile("http://cdn.example/c.mp3"));
    ASSERT_TRUE(FinishWorkerCycle(*manager_, d));
    EXPECT_TRUE(InTable("http://cdn.example/c.mp3"));
    const std::vector<std::uint8_t> block(1024, 0x5A);
    manager_->WithFile(d, [&](DownloadFile& file) { file.OnHttpData(0, block.data(), 1024, 2); });
    ASSERT_TRUE(FinishWorkerCycle(*manager_, d));
    EXPECT_FALSE(InTable("http://cdn.example/c.mp3"));

    // Ids are never given twice, also after a removal.
    EXPECT_EQ(Add(0xA1, kWorkerUrlA), 5);
}

TEST_F(FtpManagerWorkerTest, FileNeverStartedLeavesOnceStopped) {
    manager_->SetNetwork(network_.get());
    ASSERT_TRUE(manager_->Start());
    const std::int32_t keep = Add(0xB2, kWorkerUrlB);
    Add(0xA1, kWorkerUrlA);
    ASSERT_TRUE(manager_->StopFile(kWorkerUrlA));
    manager_->SetReadRange(keep, 0, 1);
    ASSERT_TRUE(FinishWorkerCycle(*manager_, keep));
    EXPECT_FALSE(InTable(kWorkerUrlA));
}

TEST_F(FtpManagerWorkerTest, SecondTickRefillsTheBlocksOfDownloadingFiles) {
    manager_->SetNetwork(network_.get());
    ASSERT_TRUE(manager_->Start());
    const std::int32_t a = Add(0xA1, kWorkerUrlA);
    const std::int32_t idle = Add(0xB2, kWorkerUrlB);
    manager_->StartFile(a);
    ASSERT_TRUE(FinishWorkerCycle(*manager_, a));
    EXPECT_EQ(BlocksLeftOf(a), INT32_MAX) << "no limit at the start";

    manager_->SetFileHttpMode(kWorkerUrlA, 7);
    manager_->SetFileHttpMode(kWorkerUrlB, 7);
    clock_.advance(0.999);
    ASSERT_TRUE(FinishWorkerCycle(*manager_, a));
    EXPECT_EQ(BlocksLeftOf(a), INT32_MAX) << "no second tick before 1000 ms";
    clock_.advance(0.001);
    ASSERT_TRUE(FinishWorkerCycle(*manager_, a));
    EXPECT_EQ(BlocksLeftOf(a), 7);
    EXPECT_EQ(BlocksLeftOf(idle), 0) << "a file that is not downloading gets no speed step";
}

TEST_F(FtpManagerWorkerTest, FileTasksRunOnlyForLiveFilesAndInOrder) {
    manager_->SetNetwork(network_.get());
    ASSERT_TRUE(manager_->Start());
    const std::int32_t a = Add(0xA1, kWorkerUrlA);
    const std::int32_t b = Add(0xB2, kWorkerUrlB);
    auto order = std::make_shared<std::vector<int>>();
    ASSERT_TRUE(manager_->StopFile(kWorkerUrlA));
    manager_->PostToFile(a, [order] { order->push_back(0); });
    manager_->PostToFile(b, [order] { order->push_back(1); });
    manager_->PostToFile(99, [order] { order->push_back(2); });
    manager_->PostToFile(b, [order] { order->push_back(3); });
    ASSERT_TRUE(FinishWorkerCycle(*manager_, b));
    EXPECT_EQ(*order, (std::vector<int>{1, 3}));

    // New URLs reach a file through its queue: the old ones stay tried.
    manager_->SetDownloadUrls(b, {"p2p://skipped", "http://mirror.example/b.mp3"}, "");
    ASSERT_TRUE(FinishWorkerCycle(*manager_, b));
    EXPECT_TRUE(InTable("http://mirror.example/b.mp3"));
    EXPECT_FALSE(InTable("p2p://skipped"));
    EXPECT_TRUE(InTable(kWorkerUrlB));
}

TEST_F(FtpManagerWorkerTest, RecordsFromTheReceiveThreadAreTakenInTheNextCycles) {
    // Records for live, stopped and unknown hashes: the worker takes them all
    // without harm, also from another thread, and keeps cycling.
    manager_->SetNetwork(network_.get());
    ASSERT_TRUE(manager_->Start());
    const std::int32_t a = Add(0xA1, kWorkerUrlA);
    Add(0xB2, kWorkerUrlB);
    ASSERT_TRUE(manager_->StopFile(kWorkerUrlB));
    std::thread receiver([&] {
        for (const std::uint8_t seed : {0xA1, 0xB2, 0xEE}) {
            plimo_p2p::detail::TResponseSourceInfo info;
            info.hash.fill(seed);
            manager_->OnReceiveSeaFile(info);
            plimo_p2p::detail::TResponseSetSumID reply;
            reply.hash.fill(seed);
            manager_->OnReceiveCheckSum(reply, 5);
            plimo_p2p::detail::TResponseBlockData block;
            block.hash.fill(seed);
            block.data.assign(1024, seed);
            manager_->OnReceivePushResponse(0, std::move(block));
        }
    });
    receiver.join();
    EXPECT_TRUE(FinishWorkerCycle(*manager_, a));
}

TEST_F(FtpManagerWorkerTest, WorkerWithoutFilesSleepsUntilAFileComes) {
    manager_->SetNetwork(network_.get());
    ASSERT_TRUE(manager_->Start());
    ASSERT_TRUE(test::waitUntil([] { return ThreadsNamedDownload() == 1; }));
    // Past its first passes: asleep with no file, without a time-out.
    ASSERT_TRUE(test::waitUntil([] {
        const test::ThreadSleep wait = test::threadSleep("Download");
        return wait.inConditionWait && !wait.hasTimeOut;
    })) << "the worker without files never slept without a time-out";
    const std::int64_t before = test::voluntarySwitches("Download");
    // Several of the periods a file would be run at.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(test::voluntarySwitches("Download") - before, 1) << "no file, no wake-up";

    // Asleep without a time-out, the worker still takes a new file at once.
    const std::int32_t id = Add(0xA1, kWorkerUrlA);
    manager_->StartFile(id);
    ASSERT_TRUE(FinishWorkerCycle(*manager_, id));
    EXPECT_EQ(StatusOf(id), DownloadFile::kDownloading) << "started by a pass of the woken worker";
}

}  // namespace
