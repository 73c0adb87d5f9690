// Memory per running download: the resident-set growth of one engine with 1,
// 10 and 100 tasks downloading from a throttled lighttpd on 127.0.0.1,
// divided by the task count.
#include "engine/download/engine/DownEngine.h"
#include "engine/net/network/Network.h"
#include "engine/p2p/manager/CFtpManager.h"

#include "../tests/engine/net/NetworkPeers.h"
#include "support/Files.h"
#include "support/Lighttpd.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

namespace {

/// Counts the tasks that started downloading.
class CountingCallback final : public engine::DownEngineCallback {
public:
    void OnDownStateChanged(const std::string&, const engine::DownStateInfo& state) override {
        if (state.state == engine::DownTaskState::kDownloading) ++running;
    }
    void OnDownStatus(const std::string&, const engine::DownStatusInfo&) override {}
    // Atomic, so the benchmark thread can poll it while state reports arrive.
    std::atomic<int> running{0};
};

// The first two numbers in statm are the total and resident sizes in pages, so the second is
// scaled by the page size: 2560 resident pages of 4096 bytes are 10485760 bytes.
double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

void BM_ResidentPerRunningTask(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    test::TempDir dir;
    std::filesystem::create_directories(dir / "root");
    const std::vector<std::uint8_t> song(8 * 1024 * 1024, 0x5A);
    test::writeFileBytes(dir / "root" / "song.mp3", song);
    const test::LighttpdServer server(dir / "root", dir.path(), 4);
    if (!server.started()) {
        state.SkipWithError("lighttpd did not start");
        return;
    }
    test::FixedApp app;
    communicate::Network network{&app};
    test::StartForHttp(network);
    plimo_p2p::CFtpManager manager;
    manager.SetNetwork(&network);

    for (auto _ : state) {
        // Declared before the engine, which is built on it, so it is destroyed after the engine.
        CountingCallback callback;
        engine::DownEngine downEngine(callback);
        downEngine.Init(network, manager);
        downEngine.SetNetworkState(1, "");
        // The baseline comes after the server, network, manager and engine are set up, so their
        // memory stays out of the growth put down to the tasks.
        const double before = ResidentBytes();
        for (int i = 0; i < count; ++i) {
            engine::DownFileInfo info;
            // Each task has its own key and data path, while all of them fetch the same URL.
            info.key = "task-" + std::to_string(i);
            info.dataPath = (dir / ("cache-" + std::to_string(i))).string();
            info.urls = {server.url("song.mp3")};
            info.kind = 1;
            downEngine.StartDownload(info, {});
        }
        // Memory is read only once the count of downloading reports equals the number of tasks;
        // after 60 seconds the run is given up as an error.
        if (!test::waitUntil([&] { return callback.running.load() == count; }, std::chrono::seconds(60))) {
            state.SkipWithError("not every task started");
            return;
        }
        // Growth of 5242880 bytes over 10 tasks gives 524288 bytes each, reported as 512.
        state.counters["rss_per_task_kB"] = (ResidentBytes() - before) / count / 1024.0;
    }
}
// One iteration per count: the counter is assigned, not summed, and memory the allocator keeps
// from an earlier engine would shrink the growth seen by a later one.
BENCHMARK(BM_ResidentPerRunningTask)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
