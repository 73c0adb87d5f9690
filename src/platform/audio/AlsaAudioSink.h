#pragma once

#include "platform/audio/AudioSink.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

typedef struct _snd_pcm snd_pcm_t;

namespace plat {

/// Real sound through an ALSA device ("default" unless told otherwise).
/// `write` blocks while the device's buffer is full; an underrun (after a
/// pause) is recovered on the next write.
class AlsaAudioSink final : public AudioSink {
public:
    explicit AlsaAudioSink(std::string device = "default") : device_(std::move(device)) {}
    bool open(const AudioFormat& format) override;
    bool write(std::span<const std::int16_t> samples) override;
    void pause() override;
    /// What the device said it held after the last write, less the time
    /// since: asking the device itself would race the writing thread.
    double delay() const override;
    std::string name() const override { return "alsa:" + device_; }

private:
    struct PcmCloser {
        void operator()(snd_pcm_t* pcm) const;
    };

    const std::string device_;
    AudioFormat format_;
    std::unique_ptr<snd_pcm_t, PcmCloser> pcm_;
    std::atomic<long> heldFrames_{0};
    std::atomic<std::chrono::steady_clock::rep> heldAt_{0};
};

}  // namespace plat
