#include "platform/audio/NullAudioSink.h"

#include <thread>

namespace plat {

bool NullAudioSink::write(std::span<const std::int16_t> samples) {
    if (!timed_) return true;
    using namespace std::chrono;
    const double frames = static_cast<double>(samples.size()) / format_.channels;
    const auto playTime = duration_cast<steady_clock::duration>(duration<double>(frames / format_.sampleRate));
    if (!paced_) {
        playedUntil_ = steady_clock::now();
        paced_ = true;
    }
    playedUntil_ += playTime;
    std::this_thread::sleep_until(playedUntil_);
    return true;
}

}  // namespace plat
