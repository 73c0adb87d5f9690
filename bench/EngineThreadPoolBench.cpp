// The engine code's task pool: time from a post to the task running, how
// late delayed tasks run, and how long destroying a pool with idle workers
// takes (the workers' idle wait is one second).
#include "engine/net/common/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono;
using Pool = common::ThreadPool<std::function<void()>>;

void PostToRunLatency(benchmark::State& state) {
    Pool pool(2);
    for (auto _ : state) {
        std::promise<steady_clock::time_point> ran;
        const auto posted = steady_clock::now();
        pool.Post([&] { ran.set_value(steady_clock::now()); });
        state.SetIterationTime(duration<double>(ran.get_future().get() - posted).count());
    }
}
BENCHMARK(PostToRunLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Reported time is the lateness past the due time of a 10 ms delayed task.
void DelayedTaskLateness(benchmark::State& state) {
    Pool pool(2);
    const bool withId = state.range(0) != 0;
    for (auto _ : state) {
        std::promise<steady_clock::time_point> ran;
        const auto due = steady_clock::now() + milliseconds(10);
        const auto task = [&] { ran.set_value(steady_clock::now()); };
        if (withId) {
            pool.PostDelayedWithId(1, 10, task);
        } else {
            pool.PostDelayed(10, task);
        }
        state.SetIterationTime(duration<double>(ran.get_future().get() - due).count());
    }
}
BENCHMARK(DelayedTaskLateness)->Arg(0)->Arg(1)->ArgName("withId")->UseManualTime()->Unit(benchmark::kMicrosecond);

// Destroying a pool whose workers (and timer thread) are all idle.
void DestroyIdlePool(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto pool = std::make_unique<Pool>(workers);
        // Occupy every worker at once so that all of them get started.
        std::atomic<int> running{0};
        std::promise<void> go;
        std::shared_future<void> goFuture = go.get_future().share();
        for (int i = 0; i < workers; ++i)
            pool->Post([&] {
                ++running;
                goFuture.wait();
            });
        while (running < workers) std::this_thread::yield();
        go.set_value();
        pool->PostDelayed(0, [] {});
        std::this_thread::sleep_for(milliseconds(5));  // let every worker go idle
        const auto start = steady_clock::now();
        pool.reset();
        state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
    }
}
BENCHMARK(DestroyIdlePool)->Arg(2)->Arg(3)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
