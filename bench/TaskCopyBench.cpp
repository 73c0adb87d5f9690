// Handing a finished 100 MB download to a target on another file system: the
// task's copy in 64 KiB steps, one pool job each, beside `cp` of the same
// file in the same run.
#include "engine/download/EngineLock.h"
#include "engine/download/TaskJob.h"
#include "engine/download/stream/StreamRegistry.h"
#include "engine/download/task/DownTask.h"

#include "OneProtocolSource.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace {

namespace fs = std::filesystem;

// 104,857,600 bytes, a whole multiple of the 1 MiB block written below, so 100 writes give exactly
// this size.
constexpr std::int64_t kFileSize = std::int64_t{100} << 20;

/// Waits for the task's end.
class EndCallback final : public engine::DownTaskCallback {
public:
    // Any reported state other than `kIdle` releases `Wait()`. It is stored under the mutex, so an
    // end that arrives before `Wait()` is called is still found there.
    void OnTaskState(const std::string&, const engine::DownStateInfo& state) override {
        const std::lock_guard lock(mutex_);
        end_ = state.state;
        ended_.notify_all();
    }
    void OnTaskStatus(const std::string&, const engine::DownStatusInfo&) override {}
    engine::DownTaskState Wait() {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [&] { return end_ != engine::DownTaskState::kIdle; });
        // Puts `kIdle` back while handing out the result, so one callback serves every iteration;
        // otherwise the next `Wait()` would return at once with the old end.
        return std::exchange(end_, engine::DownTaskState::kIdle);
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    engine::DownTaskState end_ = engine::DownTaskState::kIdle;
};

/// The source in the temporary folder and a target folder in /dev/shm, or
/// empty folders when both share one file system.
struct CopyFolders {
    CopyFolders() {
        const std::string tag = "plimo-copy-bench-" + std::to_string(::getpid());
        source = fs::temp_directory_path() / tag;
        target = fs::path("/dev/shm") / tag;
        struct stat here {};
        struct stat shm {};
        fs::create_directories(source);
        // The folder must exist before its device number can be read. A failed `stat` or equal
        // device numbers leave `source` empty, which the benchmarks and the destructor take as the
        // sign that there is nothing to copy or delete.
        if (::stat(source.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
            fs::remove_all(source);
            source.clear();
            return;
        }
        fs::create_directories(target);
        std::ofstream out(source / "song.mp3", std::ios::binary);
        std::string block(1 << 20, '\0');
        // `i * 31` alone repeats its low byte every 256 bytes; the slow `i / 977` term shifts the
        // pattern. Byte 0 is 0, while byte 1024 is 31744 + 1, whose low byte is 1.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + i / 977);
        for (std::int64_t written = 0; written < kFileSize; written += static_cast<std::int64_t>(block.size())) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    ~CopyFolders() {
        if (source.empty()) return;
        fs::remove_all(source);
        fs::remove_all(target);
    }
    fs::path source;
    fs::path target;
};

// Built on the first call and shared by both benchmarks, which call it ahead of their timed loops,
// so writing the source file is not measured. The folders are deleted at program exit.
CopyFolders& Folders() {
    static CopyFolders folders;
    return folders;
}

void TaskCopy(benchmark::State& state) {
    CopyFolders& folders = Folders();
    if (folders.source.empty()) {
        state.SkipWithError("no second file system: /dev/shm shares the temporary folder's");
        return;
    }
    // These live outside the loop so that they outlast each task linked to them.
    engine::EngineLock lock;
    engine::TaskPool pool{2};
    EndCallback callback;
    OneProtocolSource<engine::IDownProtocol> source;  // a finished file needs no protocol
    engine::StreamRegistry registry;
    const fs::path target = folders.target / "song.mp3";
    for (auto _ : state) {
        fs::remove(target);
        engine::DownFileInfo info;
        info.key = "bench";
        info.dataPath = (folders.source / "song.mp3").string();
        info.fileSize = kFileSize;
        info.completeOnDisk = true;
        std::shared_ptr<engine::DownTask> task;
        {
            // Covers creating, setting up and starting the task, and is released before `Wait()`:
            // holding it there would block any pool job that needs the engine lock.
            const std::lock_guard guard(lock);
            task = std::make_shared<engine::DownTask>(
                engine::DownTask::Links{lock, pool, pool, callback, source, registry, {}}, info);
            task->SetTargetPath(target.string());
            task->Start();
        }
        if (callback.Wait() != engine::DownTaskState::kFinished) state.SkipWithError("the copy failed");
        const std::lock_guard guard(lock);
        // Drops this reference while the lock is held. Left to the end of the iteration, it would
        // go only after `guard` had unlocked, since locals are destroyed in reverse order.
        task.reset();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
// Wall time, because the copying happens on pool threads and the calling thread mostly sleeps.
BENCHMARK(TaskCopy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void PlainCp(benchmark::State& state) {
    CopyFolders& folders = Folders();
    if (folders.source.empty()) {
        state.SkipWithError("no second file system: /dev/shm shares the temporary folder's");
        return;
    }
    const fs::path target = folders.target / "song.mp3";
    // The single quotes keep a path with spaces as one argument for the shell.
    const std::string command = "cp '" + (folders.source / "song.mp3").string() + "' '" + target.string() + "'";
    for (auto _ : state) {
        fs::remove(target);
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
// Wall time here too: `cp` is a child process, whose work does not show in this process's CPU
// time.
BENCHMARK(PlainCp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
