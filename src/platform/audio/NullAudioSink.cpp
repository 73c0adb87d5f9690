/*
 * Drops samples, first waiting on the pacer when timed.
 */
#include "platform/audio/NullAudioSink.h"

namespace plat {

bool NullAudioSink::write(std::span<const std::int16_t> samples) {
    if (timed_) pacer_.wait(samples.size());
    return true;
}

}  // namespace plat
