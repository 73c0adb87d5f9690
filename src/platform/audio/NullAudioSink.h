#pragma once

#include "platform/audio/AudioSink.h"

#include <chrono>

namespace plat {

/// Discards samples, in real time or, untimed, as fast as they come.
class NullAudioSink final : public AudioSink {
public:
    explicit NullAudioSink(bool timed) : timed_(timed) {}
    bool open(const AudioFormat& format) override {
        format_ = format;
        return true;
    }
    bool write(std::span<const std::int16_t> samples) override;
    void pause() override { paced_ = false; }
    std::string name() const override { return timed_ ? "null" : "null:untimed"; }

private:
    const bool timed_;
    AudioFormat format_;
    bool paced_ = false;
    std::chrono::steady_clock::time_point playedUntil_;
};

}  // namespace plat
