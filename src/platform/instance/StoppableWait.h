#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace plat {

/// Waits `time` unless `stop` is asked for first; false when it was.
inline bool waitUnlessStopped(std::stop_token stop, std::chrono::milliseconds time) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    return !wakeUp.wait_for(lock, stop, time, [] { return false; }) && !stop.stop_requested();
}

}  // namespace plat
