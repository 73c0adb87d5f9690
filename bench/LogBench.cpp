#include "foundation/LogHelper.h"
#include "foundation/log/LogAppender.h"
#include "foundation/log/LogFiles.h"
#include "foundation/log/LogTime.h"
#include "platform/files/FileDescriptor.h"
#include "platform/runloop/Clock.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

fs::path makeFolder() {
    std::string pattern = (fs::temp_directory_path() / "plimo-logbench-XXXXXX").string();
    return ::mkdtemp(pattern.data());
}

void BM_FilteredShouldLog(benchmark::State& state) {
    applog::LogAppender::shared().setLevel(LogLevel::Info);
    for (auto _ : state) benchmark::DoNotOptimize(LogHelper::shouldLog(LogLevel::Debug));
}
BENCHMARK(BM_FilteredShouldLog);

// Records per second from several threads into the asynchronous appender.
// Lines that find the buffer full are dropped and counted as such.
void BM_RecordsFromThreads(benchmark::State& state) {
    static fs::path folder;
    auto& appender = applog::LogAppender::shared();
    if (state.thread_index() == 0) {
        folder = makeFolder();
        appender.setLevel(LogLevel::Info);
        appender.open(folder, "bench");
    }
    for (auto _ : state)
        LogHelper::logWithLevel(LogLevel::Info, "Bench", __FILE__, __LINE__, __func__, "Info:a record of usual length");
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        appender.close();
        fs::remove_all(folder);
    }
}
BENCHMARK(BM_RecordsFromThreads)->Threads(4)->UseRealTime();

// Caller latency while the disk stalls: today's file is a pipe that nobody
// reads, so the writer thread blocks on it while callers keep writing.
void BM_WriteWhileDiskStalls(benchmark::State& state) {
    const fs::path folder = makeFolder();
    const auto today = applog::LogTime::local(plat::wallClockNow()).dayNumber();
    const fs::path stalled = folder / applog::logFileName("stall", today);
    ::mkfifo(stalled.c_str(), 0600);
    applog::LogAppender appender;
    appender.open(folder, "stall");
    applog::LogRecord record;
    record.tag = "1.0(1)][Bench";
    record.file = __FILE__;
    record.function = __func__;
    record.message = "Info:a record written while the disk stalls";
    for (auto _ : state) {
        record.time = plat::wallClockNow();
        appender.write(record);
    }
    // Let the writer through: keep a reader on the pipe until the appender
    // has closed, however often the writer opens it.
    std::atomic<bool> closed{false};
    std::thread drain([&stalled, &closed] {
        const plat::FileDescriptor fd(::open(stalled.c_str(), O_RDONLY | O_NONBLOCK));
        char buffer[65536];
        while (!closed) {
            if (::read(fd.get(), buffer, sizeof buffer) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    appender.close();
    closed = true;
    drain.join();
    fs::remove_all(folder);
}
BENCHMARK(BM_WriteWhileDiskStalls)->Iterations(200000);

}  // namespace
