#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace plat {

/// Signed 16-bit interleaved PCM at this rate and channel count.
struct AudioFormat {
    int sampleRate = 44100;
    int channels = 2;
    int bytesPerFrame() const { return 2 * channels; }
    bool operator==(const AudioFormat&) const = default;
};

/// Where an audio queue's played samples go. `write` is called on the
/// queue's device thread only; a timed sink blocks for about as long as the
/// samples take to play, an untimed one returns at once.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual bool open(const AudioFormat& format) = 0;
    virtual bool write(std::span<const std::int16_t> samples) = 0;
    /// Playback pauses, stops or resumes: a timed sink forgets its pacing.
    virtual void pause() {}
    /// Whether writes take the samples' playing time. An untimed sink
    /// stands for a recording: it should get the song and nothing else.
    virtual bool timed() const { return true; }
    /// Frames already written that are not yet heard: what a player subtracts
    /// from what it wrote to know what is heard now. Safe from any thread.
    virtual double delay() const { return 0; }
    virtual std::string name() const = 0;
};

/// The sink chosen by PLIMO_AUDIO_SINK: "alsa", "wav:PATH" (untimed),
/// "wav:PATH:realtime" (paced like a device), "null",
/// "null:untimed" or "manual" (the test drives the device, see
/// ManualAudioDevice). Unset, ALSA's default device, or, where there is no
/// sound device, the null sink after one line on standard error. Nothing
/// when the chosen sink cannot open.
std::unique_ptr<AudioSink> openConfiguredAudioSink(const AudioFormat& format, bool* manual);

}  // namespace plat
