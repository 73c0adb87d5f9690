#include "shell/startup/OpeningSoundProcedure.h"

#include "foundation/LogHelper.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/WavFile.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/Bundle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kModule = "OpeningSoundProcedure";
constexpr std::size_t kFramesPerBuffer = 4096;

// The queue plays what is enqueued once; played buffers are not refilled.
std::shared_ptr<plat::AudioQueue> play(const plat::WavSound& sound, float gain) {
    std::shared_ptr<plat::AudioQueue> queue =
        plat::AudioQueue::newOutput(sound.format, [](plat::AudioQueue&, plat::AudioQueueBuffer&) {});
    if (!queue) {
        PLIMO_LOG_ERROR(kModule, "no audio output for the start-up sound");
        return nullptr;
    }
    queue->setVolumeRampTime(0);
    queue->setVolume(gain);
    const std::size_t chunk = kFramesPerBuffer * static_cast<std::size_t>(sound.format.channels);
    for (std::size_t at = 0; at < sound.samples.size(); at += chunk) {
        const std::size_t count = std::min(chunk, sound.samples.size() - at);
        const auto bytes = static_cast<std::uint32_t>(count * sizeof(std::int16_t));
        plat::AudioQueueBuffer* buffer = queue->allocateBuffer(bytes);
        std::memcpy(buffer->audioData.data(), sound.samples.data() + at, bytes);
        buffer->audioDataByteSize = bytes;
        queue->enqueueBuffer(buffer);
    }
    queue->start();
    return queue;
}

}  // namespace

float OpeningSoundProcedure::gainOf(double playVolume) {
    if (!std::isfinite(playVolume)) return 1.0f;
    return static_cast<float>(std::clamp(playVolume, 0.0, 1.0));
}

void OpeningSoundProcedure::run() {
    bool playOpening = false;
    double volume = 1.0;
    // The hub is the main thread's.
    plat::DispatchQueue::main()->sync([&] {
        const auto& hub = AppNotifyCenter::shareManager();
        playOpening = hub.dataForSection("Base", "PlayOpening").toBool();
        volume = hub.dataForSection("Base", "PlayVolume").toDouble(1.0);
    });
    if (!playOpening) return;
    const auto file = plat::pathForResource("login", "wav");
    const auto sound = file ? plat::readWavFile(*file) : std::nullopt;
    if (!sound) return;
    auto queue = play(*sound, gainOf(volume));
    if (!queue) return;
    const double keep = std::trunc(sound->durationSeconds() + 10.0);
    ZQDispatch::background(ZQBlockObj::blockObj([queue]() mutable { queue.reset(); }), keep);
}
