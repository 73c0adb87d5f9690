// The engine's event thread hand-off and its bounded ring.
#include "engine/core/EventQueue.h"
#include "engine/core/TQueue.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

using PlimoPlayer::EventQueue;

class SignalEvent : public EventQueue::Event {
public:
    explicit SignalEvent(std::atomic<int>& ran) : ran_(ran) {}
    void run(EventQueue&) override {
        ran_.fetch_add(1, std::memory_order_release);
        ran_.notify_one();
    }

private:
    std::atomic<int>& ran_;
};

// From posting an event to the event thread having run it.
void EventPostToRun(benchmark::State& state) {
    EventQueue queue(32);
    queue.start();
    std::atomic<int> ran{0};
    int expected = 0;
    for (auto _ : state) {
        queue.postEvent(new SignalEvent(ran));
        ++expected;
        for (int seen = ran.load(std::memory_order_acquire); seen != expected;
             seen = ran.load(std::memory_order_acquire)) {
            ran.wait(seen);
        }
    }
    queue.stop(true);
}
BENCHMARK(EventPostToRun)->UseRealTime();

// One push and one pop of a ring of the event thread's size, on one thread.
void TQueuePushPop(benchmark::State& state) {
    int item = 0;
    struct NoDelete {
        void operator()(int*) const {}
    };
    PlimoPlayer::TQueue<int, NoDelete> borrowed(32);
    for (auto _ : state) {
        borrowed.push(&item, 4096, 0);
        benchmark::DoNotOptimize(borrowed.popup());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TQueuePushPop);

// A full ring: every push drops and deletes the oldest item.
void TQueueOverflowingPush(benchmark::State& state) {
    PlimoPlayer::TQueue<int> ring(32);
    for (int i = 0; i < 32; ++i) ring.push(new int(i));
    for (auto _ : state) benchmark::DoNotOptimize(ring.push(new int(0)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TQueueOverflowingPush);

}  // namespace
