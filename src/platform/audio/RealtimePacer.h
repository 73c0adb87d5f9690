#pragma once

#include "platform/audio/AudioSink.h"

#include <atomic>
#include <chrono>
#include <cstddef>

namespace plat {

/// Makes a sink that has no device of its own take as long as its samples
/// would take to play. Like a device's buffer it holds one write: each
/// `wait` returns once the frames written before it are due, and the
/// backlog then drains in real time. `restart` forgets the pacing (after a
/// pause). `wait` and `restart` come from the writing thread; `backlog`
/// from any thread.
class RealtimePacer {
public:
    void setFormat(const AudioFormat& format) { format_ = format; }
    void wait(std::size_t samples);
    void restart() { playedUntil_ = kUnpaced; }
    /// Frames written that are not yet due.
    double backlog() const;

private:
    static constexpr std::chrono::steady_clock::rep kUnpaced = 0;

    AudioFormat format_;
    // Ticks of the steady clock, kUnpaced when nothing is held.
    std::atomic<std::chrono::steady_clock::rep> playedUntil_{kUnpaced};
};

}  // namespace plat
