// The download task's write path: how long received data takes to reach a
// waiting reader while the player waits (focus), and how fast a download
// writes with flushes paced to one sync a second.
#include "engine/download/EngineLock.h"
#include "engine/download/TaskJob.h"
#include "engine/download/protocol/ProtocolEventPost.h"
#include "engine/download/stream/IStreamData.h"
#include "engine/download/stream/StreamRegistry.h"
#include "engine/download/task/DownTask.h"

#include "OneProtocolSource.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// Hands the task whatever the benchmark queued.
class FeedProtocol final : public engine::IDownProtocol {
public:
    // Called from the benchmark thread while a pool thread may be in TakeData, so both take the
    // mutex.
    void Queue(std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
        const std::lock_guard lock(mutex_);
        blocks_.push_back(engine::DataBuffer::Make(offset, bytes.data(), static_cast<std::int32_t>(bytes.size())));
    }
    // Accepts the start and sends nothing; data comes only from Queue.
    bool Start(std::int64_t, std::int64_t, bool) override { return true; }
    std::int64_t TakeData(engine::DataBufferList& blocks) override {
        const std::lock_guard lock(mutex_);
        std::int64_t total = 0;
        for (const auto& block : blocks_) total += block->length;
        // The swap hands over the queued blocks, and the clear then drops whatever the caller's
        // list held before, so a block is given out once. Two queued blocks of 4096 return 8192;
        // an empty queue returns 0 and an empty list.
        blocks.swap(blocks_);
        blocks_.clear();
        return total;
    }
    std::int32_t GetKind() override { return 1; }

private:
    std::mutex mutex_;
    engine::DataBufferList blocks_;
};

class QuietCallback final : public engine::DownTaskCallback {
public:
    void OnTaskState(const std::string&, const engine::DownStateInfo&) override {}
    void OnTaskStatus(const std::string&, const engine::DownStatusInfo&) override {}
};

class WokenReader final : public engine::IStreamData {
public:
    void OnDataValid(engine::NetStreamBase*, std::int64_t, std::int64_t) override {
        // Kept as a raw tick count so that it fits an atomic; 0 stands for "not woken yet". A
        // later call overwrites an earlier one.
        woken.store(Clock::now().time_since_epoch().count());
    }
    std::atomic<Clock::rep> woken{0};
};

/// One task downloading into a temporary folder, fed by the benchmark.
struct FedTask {
    // The process id in the folder name keeps benchmarks running at the same time out of each
    // other's files.
    explicit FedTask(std::int64_t fileSize, bool focus)
        : dir(fs::temp_directory_path() / ("plimo-task-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
        engine::DownFileInfo info;
        info.key = "bench";
        info.dataPath = (dir / "song.mp3").string();
        info.urls = {"http://127.0.0.1:1/song.mp3"};
        info.fileSize = fileSize;
        // Held to the end of the constructor, so creating the task, setting the focus, starting it
        // and getting the reader are one step to anything else that takes this lock.
        const std::lock_guard guard(lock);
        task = std::make_shared<engine::DownTask>(
            engine::DownTask::Links{lock, pool, pool, callback, source, registry, {}}, info);
        task->SetFocus(focus);
        task->Start();
        reader = task->GetReaderStream();
    }
    ~FedTask() {
        {
            // The inner scope releases the lock before the reader and task are dropped. The folder
            // goes last, once this object has let go of both.
            const std::lock_guard guard(lock);
            task->Stop(107);
        }
        reader.reset();
        task.reset();
        fs::remove_all(dir);
    }
    void Arrive(std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
        // Queue first, then post: the event carries no bytes, only word that there are some.
        // Posted the other way round, it could be handled while the queue was still empty, leaving
        // the piece until a later event.
        source.protocol->Queue(offset, bytes);
        engine::PostProtocolEvent(pool, task, {engine::DownProtocolEventInfo::kDataReady, 0, 0, {}, {}});
    }

    // Member order matters. `dir` is set before the constructor body uses it, and the lock, pool,
    // callback, source and registry passed to the task are destroyed after the reader and the
    // task.
    fs::path dir;
    engine::EngineLock lock;
    engine::TaskPool pool{2};
    QuietCallback callback;
    OneProtocolSource<FeedProtocol> source{std::make_shared<FeedProtocol>()};
    engine::StreamRegistry registry;
    std::shared_ptr<engine::DownTask> task;
    engine::StreamAutoPtr<engine::NetStreamObject> reader;
};

void DataToReaderLatency(benchmark::State& state) {
    constexpr std::int64_t kPiece = 4096;
    // The 1 GiB size is never reached: 2000 iterations of 4096 bytes deliver 8192000, so the
    // download stays unfinished throughout.
    FedTask fed(std::int64_t{1} << 30, true);
    WokenReader observer;
    fed.reader->AddObserver(&observer);
    const std::vector<std::uint8_t> piece(kPiece, 'x');
    std::int64_t offset = 0;
    for (auto _ : state) {
        // Reset before the data arrives, or the time left from the last iteration would satisfy
        // the wait below.
        observer.woken = 0;
        const auto arrived = Clock::now();
        fed.Arrive(offset, piece);
        // Moved on before the wait, so it is now the end of this piece: in the first iteration the
        // loop waits for 4096 readable bytes as well as for the observer's call.
        offset += kPiece;
        while (fed.reader->GetAvailable(0) < offset || observer.woken.load() == 0) std::this_thread::yield();
        // The latency ends at the time the observer stored, not when this polling thread noticed
        // it.
        const Clock::time_point woken{Clock::duration{observer.woken.load()}};
        state.SetIterationTime(std::chrono::duration<double>(woken - arrived).count());
    }
    // The observer is a local declared after `fed` and is destroyed first, so it must be unhooked
    // before the task is stopped.
    fed.reader->RemoveObserver(&observer);
}
BENCHMARK(DataToReaderLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

/// Counts the side file's replacements: one per flush of the data file.
class SideFileWatch {
public:
    // Non-blocking, so the read in Count fails once the queued events are used up instead of
    // waiting for more.
    explicit SideFileWatch(const fs::path& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
        // IN_MOVED_TO reports a file renamed into the folder, so writes to a file already there
        // are not counted.
        inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
    }
    ~SideFileWatch() { ::close(fd_); }
    /// Reads the events so far; the replacements among them.
    std::int64_t Count() {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // `len` is 0 when an event has no name. Otherwise the name is padded with zero
                // bytes, and the string view ends at the first of them.
                if (event->len > 0 && std::string_view(event->name).starts_with("info_")) ++count_;
                // Events vary in length: the 16-byte header is followed by `len` bytes, padding
                // included, so a 32-byte name field moves on by 48.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        // The total since the watch was made, not since the last call.
        return count_;
    }

private:
    int fd_;
    std::int64_t count_ = 0;
};

void WriteThroughput(benchmark::State& state) {
    // Must divide the 128 MiB total: 16384 gives 8192 arrivals and 65536 gives 2048. Otherwise the
    // last block would run past the file size.
    const std::int64_t block = state.range(0);
    constexpr std::int64_t kTotal = std::int64_t{128} << 20;
    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(block), 'y');
    double seconds = 0;
    std::int64_t syncs = 0;
    for (auto _ : state) {
        FedTask fed(kTotal, false);
        SideFileWatch watch(fed.dir);
        const auto start = Clock::now();
        // Blocks are queued without waiting for earlier ones to be written, so the time covers
        // working off the backlog too.
        for (std::int64_t offset = 0; offset < kTotal; offset += block) fed.Arrive(offset, bytes);
        while (fed.reader->GetAvailable(0) < kTotal) std::this_thread::yield();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        // Counted after the clock is read, so draining the events does not add to the measured
        // time.
        syncs += watch.Count();
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
    // Uses only the seconds measured from the first arrival to the last readable byte. The
    // bytes-processed rate above is taken over the whole loop, creating and removing each task
    // included.
    state.counters["MB/s"] = static_cast<double>(state.iterations() * kTotal) / 1e6 / seconds;
    state.counters["syncs/s"] = static_cast<double>(syncs) / seconds;
}
BENCHMARK(WriteThroughput)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
