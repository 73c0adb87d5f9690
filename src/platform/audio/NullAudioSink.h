/*
 * Stands in for a sound device by discarding samples, with a pacer as its clock. Opening gives the
 * pacer the format, timed writes wait on it, a pause restarts it, and the delay reported is the
 * pacer's backlog.
 */
#pragma once

#include "platform/audio/AudioSink.h"
#include "platform/audio/RealtimePacer.h"

namespace plat {

/// Discards samples, in real time or, untimed, as fast as they come.
class NullAudioSink final : public AudioSink {
public:
    explicit NullAudioSink(bool timed) : timed_(timed) {}
    bool open(const AudioFormat& format) override {
        pacer_.setFormat(format);
        return true;
    }
    bool write(std::span<const std::int16_t> samples) override;
    void pause() override { pacer_.restart(); }
    bool timed() const override { return timed_; }
    double delay() const override { return pacer_.backlog(); }
    std::string name() const override { return timed_ ? "null" : "null:untimed"; }

private:
    const bool timed_;
    RealtimePacer pacer_;
};

}  // namespace plat
