// The UDP channel on loopback: datagrams per second for check-32 frames and
// fragmented messages between two channels, and heap allocations on the
// send path (counted on the sending thread by a replaced operator new).
#include "engine/net/address/TInAddr.h"
#include "engine/net/message/TRecvPacket.h"
#include "engine/net/udp/UdpChannel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace {

thread_local std::int64_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

// The pairing is right: these operators own both halves.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

using communicate::TInAddr;
using communicate::TRecvPacket;
using communicate::detail::UdpChannel;

struct Counter {
    std::atomic<std::int64_t> messages{0};
    static void OnPacket(void* self, TRecvPacket&&) { ++static_cast<Counter*>(self)->messages; }
};

const TInAddr kLoopback = TInAddr::FromIPv4String("127.0.0.1");

// Messages go out with at most this many datagrams undelivered, so the
// receive buffer never overflows and every datagram counts.
constexpr std::int64_t kWindowDatagrams = 8;
constexpr auto kStall = std::chrono::seconds(2);

// Waits until fewer than `window` messages are undelivered; false when
// nothing arrives for a while (a datagram was lost after all).
bool WaitForWindow(const Counter& counter, std::int64_t sent, std::int64_t window) {
    const auto deadline = std::chrono::steady_clock::now() + kStall;
    while (sent - counter.messages.load() >= window) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

void DatagramsPerSecond(benchmark::State& state) {
    const auto flags = static_cast<std::uint32_t>(state.range(0));
    const auto length = static_cast<std::int32_t>(state.range(1));
    const std::int64_t datagramsPerMessage = flags == UdpChannel::kSendFragmented ? (length + 1399) / 1400 : 1;
    Counter counter;
    UdpChannel receiver(0);
    UdpChannel sender(0);
    receiver.SetRecvCallback(&counter, &Counter::OnPacket);
    if (!receiver.Open() || !sender.Open()) return state.SkipWithError("no UDP channel");
    const std::vector<std::uint8_t> data(static_cast<std::size_t>(length), 0x5A);
    const std::int64_t window = std::max<std::int64_t>(1, kWindowDatagrams / datagramsPerMessage);
    std::int64_t sent = 0;
    for (auto _ : state) {
        if (!WaitForWindow(counter, sent, window)) return state.SkipWithError("a message was lost");
        if (!sender.Send(flags, kLoopback, receiver.GetPort(), sent + 1, data.data(), length)) {
            return state.SkipWithError("send failed");
        }
        ++sent;
    }
    WaitForWindow(counter, sent, 1);
    state.counters["datagrams_per_s"] =
        benchmark::Counter(static_cast<double>(counter.messages * datagramsPerMessage), benchmark::Counter::kIsRate);
    state.counters["lost_messages"] = static_cast<double>(sent - counter.messages);
}
BENCHMARK(DatagramsPerSecond)
    ->ArgNames({"flags", "bytes"})
    ->Args({UdpChannel::kSendChecked, 1000})
    ->Args({UdpChannel::kSendChecked, 2034})
    ->Args({UdpChannel::kSendFragmented, 1400})
    ->Args({UdpChannel::kSendFragmented, 5600})
    ->UseRealTime();

void SendPathAllocations(benchmark::State& state) {
    const auto flags = static_cast<std::uint32_t>(state.range(0));
    UdpChannel receiver(0);
    UdpChannel sender(0);
    if (!receiver.Open() || !sender.Open()) return state.SkipWithError("no UDP channel");
    const std::vector<std::uint8_t> data(2000, 0x5A);
    const auto length = static_cast<std::int32_t>(flags == UdpChannel::kSendFragmented ? 2000 : 1000);
    std::int64_t sends = 0;
    const std::int64_t before = allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sender.Send(flags, kLoopback, receiver.GetPort(), ++sends, data.data(), length));
    }
    state.counters["allocations_per_send"] = static_cast<double>(allocations - before) / static_cast<double>(sends);
}
BENCHMARK(SendPathAllocations)
    ->ArgName("flags")
    ->Arg(UdpChannel::kSendCrc16)
    ->Arg(UdpChannel::kSendChecked)
    ->Arg(UdpChannel::kSendFragmented)
    ->Arg(UdpChannel::kSendProbe)
    ->Iterations(2000);

}  // namespace
