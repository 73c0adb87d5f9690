// The peer-to-peer manager's worker "Download": how often it wakes with no
// active file, what a file pass over 100 files costs, and how soon a posted
// file task runs (a post wakes the waiting worker, so this is also the
// latency of a wake).
#include "engine/net/NetworkPeers.h"
#include "engine/net/network/App.h"
#include "engine/net/network/Network.h"
#include "engine/net/udp/UdpChannel.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;

/// A started loopback network and a running manager with `files` files;
/// `started` files are downloading, the rest only registered.
struct RunningManager {
    RunningManager(int files, bool started) {
        communicate::detail::UdpChannel probe(0);
        probe.Open();
        network.SetConfig({probe.GetPort(), "", ";44:127.0.0.1:9"});
        probe.Close();
        network.SetAddressFamilyMode(2);
        network.Start();
        while (!network.IsStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        manager->SetNetwork(&network);
        manager->Start();
        for (int i = 0; i < files; ++i) {
            plimo_p2p::P2PFileParams params;
            params.hash.fill(static_cast<std::uint8_t>(i + 1));
            params.hash[0] = static_cast<std::uint8_t>(i >> 8);
            params.urls = {"http://cdn.example/" + std::to_string(i) + ".mp3"};
            std::int32_t id = 0;
            manager->AddDownloadFile(params, id);
            if (started) manager->StartFile(id);
        }
    }
    ~RunningManager() { manager.reset(); }

    /// Posts a task to file 1 and waits until the worker ran it.
    void RunOnWorker() {
        std::unique_lock lock(mutex);
        bool ran = false;
        manager->PostToFile(1, [&] {
            const std::lock_guard inner(mutex);
            ran = true;
            done.notify_one();
        });
        done.wait(lock, [&] { return ran; });
    }

    test::FixedApp app;
    communicate::Network network{&app};
    std::unique_ptr<CFtpManagerImpl> manager = std::make_unique<CFtpManagerImpl>();
    std::mutex mutex;
    std::condition_variable done;
};

/// Voluntary context switches of the thread named "Download": one per wait
/// that blocked.
long DownloadThreadSwitches() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    long switches = -1;
    while (const dirent* entry = readdir(tasks)) {
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(base + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name != "Download") continue;
        std::ifstream status(base + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:")) switches = std::stol(line.substr(24));
    }
    closedir(tasks);
    return switches;
}

void BM_IdleWakeupsPerSecond(benchmark::State& state) {
    RunningManager running(1, false);
    long wakeups = 0;
    for (auto _ : state) {
        const long before = DownloadThreadSwitches();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        wakeups += DownloadThreadSwitches() - before;
    }
    state.counters["wakeups_per_s"] = benchmark::Counter(static_cast<double>(wakeups), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleWakeupsPerSecond)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PostedTaskLatency(benchmark::State& state) {
    RunningManager running(static_cast<int>(state.range(0)), false);
    for (auto _ : state) running.RunOnWorker();
}
BENCHMARK(BM_PostedTaskLatency)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A read range marks the table dirty, so the woken cycle also passes over
// every file: the difference to the plain post above is one file pass.
void BM_FilePassThenTask(benchmark::State& state) {
    RunningManager running(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        running.manager->AddReadRange(1, 0, 1024);
        running.RunOnWorker();
    }
}
BENCHMARK(BM_FilePassThenTask)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
