#pragma once

#include "platform/audio/AudioSink.h"

#include <chrono>
#include <cstddef>

namespace plat {

/// Makes a sink that has no device of its own take as long as its samples
/// would take to play: each `wait` returns once the frames written so far
/// are due. `restart` forgets the pacing (after a pause).
class RealtimePacer {
public:
    void setFormat(const AudioFormat& format) { format_ = format; }
    void wait(std::size_t samples);
    void restart() { paced_ = false; }

private:
    AudioFormat format_;
    bool paced_ = false;
    std::chrono::steady_clock::time_point playedUntil_;
};

}  // namespace plat
