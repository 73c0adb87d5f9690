/*
 * Turns the PLIMO_AUDIO_SINK setting into an opened sink. Explicit choices share a helper that
 * reports a sink that cannot open and returns nothing. With no setting, the default ALSA device is
 * tried first and a timed null sink takes over when it fails. That failure is remembered for the
 * whole process.
 */
#include "platform/audio/AudioSink.h"

#include "platform/audio/AlsaAudioSink.h"
#include "platform/audio/ManualAudioDevice.h"
#include "platform/audio/NullAudioSink.h"
#include "platform/audio/WavAudioSink.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace plat {
namespace {

// Takes ownership, so a sink that fails to open is destroyed on return.
std::unique_ptr<AudioSink> opened(std::unique_ptr<AudioSink> sink, const AudioFormat& format) {
    if (!sink->open(format)) {
        std::fprintf(stderr, "audio: cannot open the sink %s\n", sink->name().c_str());
        return nullptr;
    }
    return sink;
}

}  // namespace

std::unique_ptr<AudioSink> openConfiguredAudioSink(const AudioFormat& format, bool* manual) {
    *manual = false;
    const char* setting = std::getenv("PLIMO_AUDIO_SINK");
    // An empty setting counts as unset.
    const std::string_view choice = setting ? setting : "";
    if (choice.empty()) {
        // A machine without sound stays without: asked once per process,
        // with one line, instead of at every song.
        static std::atomic<bool> noDevice{false};
        if (!noDevice) {
            auto alsa = std::make_unique<AlsaAudioSink>();
            if (alsa->open(format)) return alsa;
            // Two threads can fail at the same time; the exchange lets just the first print.
            if (!noDevice.exchange(true)) {
                std::fprintf(stderr, "audio: no sound device could be opened; playing to the null sink\n");
            }
        }
        return opened(std::make_unique<NullAudioSink>(true), format);
    }
    if (choice == "alsa") return opened(std::make_unique<AlsaAudioSink>(), format);
    // Only the prefix is cut off, so "alsa:hw:0" opens the device "hw:0".
    if (choice.starts_with("alsa:"))
        return opened(std::make_unique<AlsaAudioSink>(std::string(choice.substr(5))), format);
    if (choice.starts_with("wav:")) {
        constexpr std::string_view kRealtime = ":realtime";
        const bool realtime = choice.ends_with(kRealtime);
        // For "wav:/tmp/a.wav:realtime", 23 characters less 4 for the prefix and 9 for the suffix
        // leave the 10 of "/tmp/a.wav".
        const std::string_view path = choice.substr(4, choice.size() - 4 - (realtime ? kRealtime.size() : 0));
        return opened(std::make_unique<WavAudioSink>(std::string(path), realtime), format);
    }
    if (choice == "null") return opened(std::make_unique<NullAudioSink>(true), format);
    if (choice == "null:untimed") return opened(std::make_unique<NullAudioSink>(false), format);
    if (choice == "manual") {
        *manual = true;
        return opened(std::make_unique<ManualAudioSink>(), format);
    }
    // An unknown choice gives no sink; the null sink does not step in. The precision is needed
    // because a string_view carries its own length.
    std::fprintf(stderr, "audio: unknown PLIMO_AUDIO_SINK \"%.*s\"\n", static_cast<int>(choice.size()), choice.data());
    return nullptr;
}

}  // namespace plat
