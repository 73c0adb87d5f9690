/*
 * Plays a bundled sound once and keeps its audio queue alive until it has had time to finish. A
 * run counts itself in through RunScope, reads its settings from the hub on the main thread, fills
 * and starts a queue, and hands it to keep, which schedules the release. The Playing state,
 * guarded by its mutex, ties this to stop: stop bars new runs, waits for counted ones and takes
 * over whatever is still kept.
 */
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
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr const char* kOpeningSoundProcedureLogModule = "OpeningSoundProcedure";
constexpr std::size_t kFramesPerBuffer = 4096;

// The queue plays what is enqueued once; played buffers are not refilled.
std::shared_ptr<plat::AudioQueue> play(const plat::WavSound& sound, float gain) {
    std::shared_ptr<plat::AudioQueue> queue =
        plat::AudioQueue::newOutput(sound.format, [](plat::AudioQueue&, plat::AudioQueueBuffer&) {});
    if (!queue) {
        PLIMO_LOG_ERROR(kOpeningSoundProcedureLogModule, "no audio output for the start-up sound");
        return nullptr;
    }
    queue->setVolumeRampTime(0);
    queue->setVolume(gain);
    // Counts samples, not frames, since the channels share one array. In stereo a chunk is 8192
    // samples or 16384 bytes, so 20000 samples go out as 8192, 8192 and a last buffer of 3616.
    const std::size_t chunk = kFramesPerBuffer * static_cast<std::size_t>(sound.format.channels);
    for (std::size_t at = 0; at < sound.samples.size(); at += chunk) {
        const std::size_t count = std::min(chunk, sound.samples.size() - at);
        const auto bytes = static_cast<std::uint32_t>(count * sizeof(std::int16_t));
        plat::AudioQueueBuffer* buffer = queue->allocateBuffer(bytes);
        std::memcpy(buffer->audioData.data(), sound.samples.data() + at, bytes);
        buffer->audioDataByteSize = bytes;
        queue->enqueueBuffer(buffer);
    }
    // Started once the whole sound is enqueued, so playback cannot run ahead of the filling.
    queue->start();
    return queue;
}

// The runs in progress and the sound kept after them, so that the program's
// end can wait for the one and release the other. Never destroyed: a late
// release task may still reach it during exit.
struct Playing {
    std::mutex mutex;
    std::condition_variable runReturned;
    // Set by stop and not cleared again.
    bool stopped = false;
    int running = 0;
    // By the number its release task looks for.
    std::map<std::uint64_t, std::shared_ptr<plat::AudioQueue>> kept;
    // Grows with each kept sound, so a release task cannot hit a newer entry by mistake.
    std::uint64_t nextNumber = 0;
};

Playing& playing() {
    static Playing* const state = new Playing;
    return *state;
}

// Counts a run in progress for its scope; refused once the program ends.
class RunScope {
public:
    RunScope() {
        auto& state = playing();
        std::lock_guard lock(state.mutex);
        // Tested and counted under the lock that stop takes to set the flag: a run is either
        // counted before stop starts waiting, or refused.
        entered_ = !state.stopped;
        if (entered_) ++state.running;
    }
    ~RunScope() {
        // A refused run was not counted, so it must not lower the count either.
        if (!entered_) return;
        auto& state = playing();
        {
            std::lock_guard lock(state.mutex);
            --state.running;
        }
        state.runReturned.notify_all();
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    bool entered() const { return entered_; }

private:
    bool entered_ = false;
};

// The map owns the queue and the delayed task carries just its number. If stop has emptied the map
// in the meantime, the task finds nothing and returns.
void keep(std::shared_ptr<plat::AudioQueue> queue, double seconds) {
    auto& state = playing();
    std::uint64_t number = 0;
    {
        std::lock_guard lock(state.mutex);
        number = state.nextNumber++;
        state.kept.emplace(number, std::move(queue));
    }
    ZQDispatch::background(ZQBlockObj::blockObj([number] {
                               auto& state = playing();
                               // Declared before the lock, so it is destroyed after it and the
                               // audio queue is let go with the mutex already free.
                               std::shared_ptr<plat::AudioQueue> released;
                               std::lock_guard lock(state.mutex);
                               const auto found = state.kept.find(number);
                               if (found == state.kept.end()) return;
                               released = std::move(found->second);
                               state.kept.erase(found);
                           }),
                           seconds);
}

}  // namespace

float OpeningSoundProcedure::gainOf(double playVolume) {
    // NaN would pass through std::clamp unchanged, so it and the infinities give full gain. Finite
    // values are held to the range: 50 gives 1, -0.2 gives 0 and 0.3 stays.
    if (!std::isfinite(playVolume)) return 1.0f;
    return static_cast<float>(std::clamp(playVolume, 0.0, 1.0));
}

void OpeningSoundProcedure::run() {
    const RunScope scope;
    if (!scope.entered()) return;
    bool playOpening = false;
    double volume = 1.0;
    // The hub is the main thread's.
    plat::DispatchQueue::main()->sync([&] {
        const auto& hub = AppNotifyCenter::shared();
        playOpening = hub.dataForSection("Base", "PlayOpening").toBool();
        volume = hub.dataForSection("Base", "PlayVolume").toDouble(1.0);
    });
    if (!playOpening) return;
    const auto file = plat::pathForResource("login", "wav");
    const auto sound = file ? plat::readWavFile(*file) : std::nullopt;
    if (!sound) return;
    auto queue = play(*sound, gainOf(volume));
    if (!queue) return;
    // A sound of 3.7 s is kept for 13 s: 13.7 with the fraction dropped.
    keep(std::move(queue), std::trunc(sound->durationSeconds() + 10.0));
}

void OpeningSoundProcedure::stop() {
    auto& state = playing();
    std::map<std::uint64_t, std::shared_ptr<plat::AudioQueue>> released;
    {
        std::unique_lock lock(state.mutex);
        state.stopped = true;
        // The wait gives up the mutex, so runs can finish and count themselves out. With stopped
        // already set, the count can only fall.
        state.runReturned.wait(lock, [&] { return state.running == 0; });
        // The map swapped out lives outside the locked block, so the audio queues are released
        // after the mutex.
        released.swap(state.kept);
    }
}
