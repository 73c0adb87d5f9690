// Latency from an engine report to the shared stream player's state
// notification on the main thread, beside the plain main-queue latency, each
// over 1000 reports sent one after another's delivery from an engine-like
// thread while the main loop runs.
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "player/playback/ZQTovuPlayerManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
constexpr int kReports = 1000;

// Runs `send(i)` for each report on a thread of its own, the next only once
// the main thread has marked the previous one delivered through `delivered`,
// and sets the per-report latencies in microseconds as counters.
template <class Send>
void measure(benchmark::State& state, std::atomic<int>& delivered, std::vector<steady_clock::time_point>& arrived,
             Send send) {
    std::vector<steady_clock::time_point> sent(kReports);
    for (auto _ : state) {
        delivered = 0;
        std::thread sender([&] {
            for (int i = 0; i < kReports; ++i) {
                while (delivered.load() < i) std::this_thread::yield();
                sent[static_cast<std::size_t>(i)] = steady_clock::now();
                send(i);
            }
        });
        plat::RunLoop::main().runUntil([&] { return delivered.load() == kReports; }, seconds(60));
        sender.join();
    }
    std::vector<double> micros;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        micros.push_back(duration<double, std::micro>(arrived[i] - sent[i]).count());
    }
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (const double m : micros) sum += m;
    state.counters["mean_us"] = sum / static_cast<double>(micros.size());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void MainQueueLatency(benchmark::State& state) {
    std::atomic<int> delivered{0};
    std::vector<steady_clock::time_point> arrived(kReports);
    measure(state, delivered, arrived, [&](int i) {
        plat::DispatchQueue::main()->async([&, i] {
            arrived[static_cast<std::size_t>(i)] = steady_clock::now();
            ++delivered;
        });
    });
}
BENCHMARK(MainQueueLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

void ReportToMainThreadLatency(benchmark::State& state) {
    std::atomic<int> delivered{0};
    std::vector<steady_clock::time_point> arrived(kReports);
    auto manager = ZQTovuPlayerManager::create();
    plat::Subscription observing = plat::NotificationCenter::defaultCenter().addObserver(
        kZQTovuPlayerStateChangeNoti, plat::ObjectRef(manager), nullptr, [&](const plat::Notification&) {
            arrived[static_cast<std::size_t>(delivered.load())] = steady_clock::now();
            ++delivered;
        });
    // Message 4 without an id is always announced: error kind i.
    measure(state, delivered, arrived, [&](int i) { manager->playerMessageChange(4, i, 0, nullptr); });
    observing.cancel();
    manager->setListener(nullptr);
    manager->playerController()->removeControlMember(manager);
    const std::weak_ptr<ZQTovuPlayerManager> gone = manager;
    manager.reset();
    plat::RunLoop::main().runUntil([&] { return gone.expired(); }, seconds(10));
}
BENCHMARK(ReportToMainThreadLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
