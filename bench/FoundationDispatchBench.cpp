// Read-lock throughput of ZQRWLocker and the cost ZQDispatch's observer adds
// to each pass of the main loop when its lists are empty.
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/sync/ZQRWLocker.h"
#include "platform/RunLoop.h"

#include <benchmark/benchmark.h>

#include <atomic>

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

void MainLoopPass(benchmark::State& state) {
    auto& loop = plat::RunLoop::main();
    if (state.range(0)) {
        // Make the instance and let the main queue install its observer.
        ZQDispatch::shareInstance();
        std::atomic<bool> ready{false};
        ZQDispatch::mainWhenIdle(ZQBlockObj::blockObj([&] { ready = true; }));
        loop.runUntil([&] { return ready.load(); });
    }
    for (auto _ : state) loop.runOnce();
    state.SetLabel(state.range(0) ? "with ZQDispatch observer" : "bare loop");
}
// The bare loop runs first: once installed, the observer stays for the process.
BENCHMARK(MainLoopPass)->Arg(0)->Arg(1);

}  // namespace
