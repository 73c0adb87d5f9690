// Main-queue latency, timer drift of the position broadcast's 1/24 s timer,
// serial-queue throughput and notification fan-out.
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono;

// Time from a worker's post to the main loop running the task.
void MainQueueLatency(benchmark::State& state) {
    auto& loop = plat::RunLoop::main();
    for (auto _ : state) {
        std::atomic<bool> ran{false};
        steady_clock::time_point posted;
        std::thread worker([&] {
            posted = steady_clock::now();
            plat::DispatchQueue::main()->async([&] { ran = true; });
        });
        // The join makes the worker's write to posted visible here, so posted needs no lock or
        // atomic.
        worker.join();
        // The main queue's task is run from this call; the five seconds bound the wait.
        loop.runUntil([&] { return ran.load(); }, seconds(5));
        state.SetIterationTime(duration<double>(steady_clock::now() - posted).count());
    }
}
// With manual time only the value given to SetIterationTime counts, so creating the thread, which
// comes before posted is taken, is left out.
BENCHMARK(MainQueueLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

// How late the 240th firing of a 1/24 s repeating timer comes (10 s of
// position broadcasts). Reported as drift in milliseconds.
void PositionTimerDrift(benchmark::State& state) {
    auto& loop = plat::RunLoop::main();
    // The cast cuts 1/24 s down to whole clock ticks. The expected time below uses the same cut
    // value, so the rounding does not show up as drift.
    const auto interval = duration_cast<plat::Clock::Duration>(duration<double>(1.0 / 24));
    for (auto _ : state) {
        int firings = 0;
        const auto start = steady_clock::now();
        steady_clock::time_point last;
        auto timer = plat::RunLoopTimer::scheduled(interval, true, [&](auto&) {
            ++firings;
            last = steady_clock::now();
        });
        // 240 firings take about 10 s, so the limit leaves twice that.
        loop.runUntil([&] { return firings >= 240; }, seconds(20));
        // The callback holds references to firings and last, so the timer is stopped before they
        // go out of scope.
        timer->invalidate();
        // If the last firing comes 10.003 s after start, the drift is about 3 ms; a negative
        // figure would mean it came early.
        const auto expected = start + interval * 240;
        state.counters["drift_ms"] = duration<double, std::milli>(last - expected).count();
    }
}
BENCHMARK(PositionTimerDrift)->Iterations(1)->Unit(benchmark::kSecond);

void SerialQueueThroughput(benchmark::State& state) {
    const auto queue = plat::DispatchQueue::serial("bench.serial");
    constexpr int kTasks = 100000;
    for (auto _ : state) {
        std::atomic<int> ran{0};
        for (int i = 0; i < kTasks; ++i) queue->async([&] { ran.fetch_add(1, std::memory_order_relaxed); });
        // A serial queue runs its tasks in order, so this empty task returns only after the 100000
        // before it. That ends the timed work and keeps ran alive until no task refers to it.
        queue->sync([] {});
        benchmark::DoNotOptimize(ran.load());
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(SerialQueueThroughput)->Unit(benchmark::kMillisecond);

void NotificationFanOut(benchmark::State& state) {
    plat::NotificationCenter center;
    std::atomic<int> calls{0};
    // Declared after center and calls, so the subscriptions are destroyed before either of them.
    std::vector<plat::Subscription> observers;
    for (int i = 0; i < 20; ++i) {
        observers.push_back(center.addObserver("ZQAudioPlayerPlayNotification",
                                               [&](const plat::Notification&) { calls.fetch_add(1); }));
    }
    // Built once outside the loop, so the timing covers the posts alone.
    const plat::Value payload{{"position", 12.5}, {"duration", 240.0}};
    for (auto _ : state) center.post("ZQAudioPlayerPlayNotification", {}, payload);
    // One item is one post, not one observer call.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NotificationFanOut);

}  // namespace
