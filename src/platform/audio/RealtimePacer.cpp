/*
 * Paces a writer by keeping one deadline, the steady-clock time at which the frames handed over so
 * far would finish playing.
 */
#include "platform/audio/RealtimePacer.h"

#include <algorithm>
#include <thread>

namespace plat {

void RealtimePacer::wait(std::size_t samples) {
    using namespace std::chrono;
    const double frames = static_cast<double>(samples) / format_.channels;
    const auto playTime = duration_cast<steady_clock::duration>(duration<double>(frames / format_.sampleRate));
    const auto now = steady_clock::now();
    auto until = steady_clock::time_point(steady_clock::duration(playedUntil_.load()));
    if (playedUntil_ == kUnpaced) until = now;
    std::this_thread::sleep_until(until);
    // Counting from the later of the two keeps a late writer from catching up: 50 ms past the
    // deadline, the new frames are timed from now.
    playedUntil_ = (std::max(until, now) + playTime).time_since_epoch().count();
}

double RealtimePacer::backlog() const {
    using namespace std::chrono;
    const auto until = playedUntil_.load();
    if (until == kUnpaced) return 0;
    const duration<double> ahead = steady_clock::duration(until) - steady_clock::now().time_since_epoch();
    return std::max(0.0, ahead.count() * format_.sampleRate);
}

}  // namespace plat
