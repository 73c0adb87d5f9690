// Sustained feed to the external device over loopback: a fake device that
// plays out (frees) its DMA buffer at real time, fed by the device player
// from an output that always has audio. Counters, as multiples of the
// stream's real-time byte rate:
//   realtime_x  bytes the device took after its first buffer-full, over
//               the run's time; below 1.0 by up to a quarter second, as
//               the buffer ends somewhere between its low water and full;
//   burst_x     the rate while a burst of writes was under way, i.e. how
//               much faster than real time the link could go;
//   underruns   queries that found the device's buffer played empty.
#include "engine/media/output/TonraPlayer.h"
#include "engine/media/output/TonraProxy.h"

#include "support/FakeTonraDevice.h"
#include "support/Wait.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void ignoreEvent(std::int32_t, std::int32_t, void*) {}

std::int32_t alwaysAudio(void*, void* buffer, std::int32_t capacity) {
    std::memset(buffer, 0x55, static_cast<std::size_t>(capacity));
    return capacity;
}

// The device's buffer: filled by writes, emptied at `bytesPerSecond`.
struct RealTimeDevice {
    std::mutex mutex;
    double bytesPerSecond = 0;
    std::int64_t bufferSize = 0;
    std::int64_t written = 0;
    Clock::time_point firstWrite{};
    Clock::time_point burstStart{};
    Clock::time_point lastWrite{};
    bool burstWrote = false;
    double burstSeconds = 0;
    std::int64_t burstBytes = 0;
    std::int64_t underruns = 0;

    std::int64_t level(Clock::time_point now) const {
        if (written == 0) return 0;
        const double played = std::chrono::duration<double>(now - firstWrite).count() * bytesPerSecond;
        return std::max<std::int64_t>(0, written - static_cast<std::int64_t>(played));
    }

    std::optional<test::TonraAnswer> answer(const test::TonraRequest& request) {
        std::lock_guard lock(mutex);
        const Clock::time_point now = Clock::now();
        if (request.is(1, 0) && request.ints.size() == 5) {
            bytesPerSecond = static_cast<double>(request.ints[1]) * request.ints[2] * request.ints[3] / 8;
            bufferSize = request.ints[4];
            return std::nullopt;
        }
        if (request.is(1, 3)) {
            if (burstWrote) burstSeconds += std::chrono::duration<double>(lastWrite - burstStart).count();
            burstWrote = false;
            burstStart = now;
            const std::int64_t held = level(now);
            if (written > 0 && held == 0) ++underruns;
            return test::TonraAnswer{test::TonraAnswer::kReply,
                                     {test::tonraInt(3, static_cast<std::int32_t>(bufferSize - held))}};
        }
        if (request.is(1, 4)) {
            if (written == 0) firstWrite = now;
            written += static_cast<std::int64_t>(request.block.size());
            burstBytes += static_cast<std::int64_t>(request.block.size());
            burstWrote = true;
            lastWrite = now;
            return test::TonraAnswer{test::TonraAnswer::kReply, {test::tonraBool(4, true)}};
        }
        return std::nullopt;
    }
};

void FeedAtRealTime(benchmark::State& state) {
    static const int port = [] {
        PlimoPlayer::startTonraServer(ignoreEvent, nullptr, nullptr, {"127.0.0.1", 0});
        return PlimoPlayer::tonraServerPort();
    }();
    const PlimoPlayer::AudioPlayerFormat format{static_cast<std::int32_t>(state.range(0)), 2,
                                                static_cast<std::int32_t>(state.range(1)), 0, 0};
    const auto seconds = std::chrono::seconds(3);
    for (auto _ : state) {
        auto device = std::make_shared<RealTimeDevice>();
        {
            test::FakeTonraDevice fake(port, [device](const test::TonraRequest& r) { return device->answer(r); });
            if (!test::waitUntil([] { return PlimoPlayer::TonraProxy::shared().connected(); })) {
                state.SkipWithError("the device did not connect");
                return;
            }
            PlimoPlayer::TonraPlayer player;
            player.init(nullptr, alwaysAudio, nullptr, &format);
            player.prepare();
            const Clock::time_point begin = Clock::now();
            player.start(false);
            std::this_thread::sleep_until(begin + seconds);
            player.stop();
            std::lock_guard lock(device->mutex);
            const double elapsed = std::chrono::duration<double>(device->lastWrite - device->firstWrite).count();
            state.counters["realtime_x"] =
                static_cast<double>(device->written - device->bufferSize) / (elapsed * device->bytesPerSecond);
            state.counters["burst_x"] =
                static_cast<double>(device->burstBytes) / (device->burstSeconds * device->bytesPerSecond);
            state.counters["underruns"] = static_cast<double>(device->underruns);
            fake.disconnect();
        }
        test::waitUntil([] { return !PlimoPlayer::TonraProxy::shared().connected(); });
    }
}

}  // namespace

BENCHMARK(FeedAtRealTime)
    ->ArgNames({"rate", "bits"})
    ->Args({44100, 16})
    ->Args({11289600, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
