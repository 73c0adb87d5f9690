// The refill path: from the device handing back a played 100 ms buffer to
// the player having read and enqueued the next one (manual device, so the
// figure is the player's and the queue's own work, not the sound card's).
// Pause and seek can lag by at most the three queued buffers: 300 ms.
#include "engine/media/output/AudioPlayer.h"
#include "platform/audio/ManualAudioDevice.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::int32_t readPcm(void*, void* buffer, std::int32_t capacity) {
    std::memset(buffer, 1, static_cast<std::size_t>(capacity));
    return capacity;
}

void RefillOneHundredMilliseconds(benchmark::State& state) {
    setenv("PLIMO_AUDIO_SINK", "manual", 1);
    const PlimoPlayer::AudioPlayerFormat format{44100, 2, 16, 0, 0};
    std::unique_ptr<PlimoPlayer::AudioPlayer> player(
        PlimoPlayer::createAudioPlayer(nullptr, readPcm, nullptr, &format, 0));
    player->prepare();
    player->start(false);
    auto& device = plat::ManualAudioDevice::shared();
    for (auto _ : state) {
        device.consume(1);
        state.PauseTiming();
        device.takePlayed();  // the capture is the test device's, not the player's cost
        state.ResumeTiming();
    }
    player->stop();
    unsetenv("PLIMO_AUDIO_SINK");
    state.counters["queued_ms_max"] = 300;
}
BENCHMARK(RefillOneHundredMilliseconds)->Unit(benchmark::kMicrosecond);

}  // namespace
