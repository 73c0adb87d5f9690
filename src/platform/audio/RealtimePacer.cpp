#include "platform/audio/RealtimePacer.h"

#include <thread>

namespace plat {

void RealtimePacer::wait(std::size_t samples) {
    using namespace std::chrono;
    const double frames = static_cast<double>(samples) / format_.channels;
    const auto playTime = duration_cast<steady_clock::duration>(duration<double>(frames / format_.sampleRate));
    if (!paced_) {
        playedUntil_ = steady_clock::now();
        paced_ = true;
    }
    playedUntil_ += playTime;
    std::this_thread::sleep_until(playedUntil_);
}

}  // namespace plat
