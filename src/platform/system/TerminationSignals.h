#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace plat {

/// Turns SIGINT and SIGTERM into a call of `onSignal` on a thread of its
/// own, so that the program can end in order instead of being killed.
///
/// Make it before any other thread starts: it blocks the two signals in the
/// calling thread, and threads started later inherit that mask, so no other
/// thread can take them. The destructor stops and joins the watching thread
/// and restores the caller's mask.
///
/// Threads: constructed and destroyed on the same thread; `onSignal` runs on
/// the watching thread.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void watch();

    const std::function<void(int)> onSignal_;
    sigset_t signals_;
    sigset_t previousMask_;
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
};

}  // namespace plat
