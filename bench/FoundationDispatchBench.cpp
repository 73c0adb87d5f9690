// Read-lock throughput of ZQRWLocker, the cost ZQDispatch's observer adds to
// each pass of the main loop when its lists are empty, and the cost of a pass
// of a busy main loop (one that has work queued for its next pass) with the
// observer installed.
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/sync/ZQRWLocker.h"
#include "platform/runloop/RunLoop.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace {

ZQRWLocker gLock;

void ReadLockUnlock(benchmark::State& state) {
    for (auto _ : state) {
        gLock.readLock();
        gLock.readUnlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReadLockUnlock)->Threads(4)->UseRealTime();

// Makes the instance and lets the main queue install its observer; once
// installed, it stays for the process.
void installZQDispatchObserver() {
    ZQDispatch::shared();
    std::atomic<bool> ready{false};
    ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([&] { ready = true; }));
    plat::RunLoop::main().runUntil([&] { return ready.load(); });
}

void MainLoopPass(benchmark::State& state) {
    auto& loop = plat::RunLoop::main();
    if (state.range(0)) installZQDispatchObserver();
    for (auto _ : state) loop.runOnce();
    state.SetLabel(state.range(0) ? "with ZQDispatch observer" : "bare loop");
}
// The bare loop runs first.
BENCHMARK(MainLoopPass)->Arg(0)->Arg(1);

// A chain of blocks, each queueing the next, keeps the loop busy: every pass
// handles one block and finds the next one already queued. Reported per pass.
void BusyMainLoopPass(benchmark::State& state) {
    auto& loop = plat::RunLoop::main();
    installZQDispatchObserver();
    constexpr int kPasses = 1000;
    for (auto _ : state) {
        int left = kPasses;
        std::function<void()> next = [&] {
            if (--left == 0) loop.stop();
            else loop.perform(next);
        };
        loop.perform(next);
        loop.runInMode(plat::RunLoopMode::Default, std::chrono::seconds(60), false);
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
    state.SetLabel("items are passes");
}
BENCHMARK(BusyMainLoopPass)->Unit(benchmark::kMillisecond);

}  // namespace
