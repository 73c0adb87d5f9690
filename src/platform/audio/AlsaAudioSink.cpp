/*
 * Plays interleaved 16-bit samples through an ALSA playback device. A successful open has to come
 * first, because writing and pausing use the handle it stores. Each write pushes all its frames
 * into the device, then notes in two atomics how many frames the device holds and when that was
 * asked. The delay is worked out from those two numbers and the clock, without touching the
 * handle.
 */
#include "platform/audio/AlsaAudioSink.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <mutex>

namespace plat {
namespace {

// ALSA prints its own errors, several lines each, on standard error; a sink
// that cannot open says so once in its own words.
void quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void AlsaAudioSink::PcmCloser::operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }

bool AlsaAudioSink::open(const AudioFormat& format) {
    static std::once_flag silenced;
    std::call_once(silenced, [] { snd_lib_error_set_handler(&quiet); });
    format_ = format;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
    pcm_.reset(pcm);
    constexpr unsigned kLatencyMicroseconds = 100000;
    // The 1 lets ALSA resample when the device does not run at this rate.
    return snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                              static_cast<unsigned>(format.channels), static_cast<unsigned>(format.sampleRate), 1,
                              kLatencyMicroseconds) == 0;
}

bool AlsaAudioSink::write(std::span<const std::int16_t> samples) {
    auto frames = static_cast<snd_pcm_uframes_t>(samples.size() / static_cast<std::size_t>(format_.channels));
    const std::int16_t* data = samples.data();
    while (frames > 0) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_.get(), data, frames);
        if (written < 0) {
            // Recovery readies the device again after an underrun or a suspend, and the loop then
            // offers the same frames once more. Errors it cannot mend end the write.
            if (snd_pcm_recover(pcm_.get(), static_cast<int>(written), 1) < 0) return false;
            continue;
        }
        frames -= static_cast<snd_pcm_uframes_t>(written);
        // ALSA counts frames while the pointer moves by samples: 512 stereo frames advance it by
        // 1024.
        data += written * format_.channels;
    }
    snd_pcm_sframes_t held = 0;
    if (snd_pcm_delay(pcm_.get(), &held) < 0) held = 0;
    heldAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
    heldFrames_ = static_cast<long>(held);
    return true;
}

double AlsaAudioSink::delay() const {
    const long held = heldFrames_;
    const std::chrono::duration<double> since =
        std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(heldAt_.load());
    // With 4410 frames held at 44100 Hz, 0.04 s later 1764 have played and 2646 remain. The floor
    // keeps the answer at zero once the device has run dry.
    return std::max(0.0, static_cast<double>(held) - since.count() * format_.sampleRate);
}

void AlsaAudioSink::pause() {
    // Let what is queued in the device play out; the next write restarts it.
    snd_pcm_drain(pcm_.get());
    // Draining leaves the device in a state that takes no samples, so it is prepared here for the
    // next write.
    snd_pcm_prepare(pcm_.get());
    heldFrames_ = 0;
}

}  // namespace plat
