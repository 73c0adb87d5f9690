#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace common {

/// Owns one named thread that runs one function. The function ends on its
/// owner's stop flag; the wrapper has none of its own.
///
/// Thread contract: `Start`, `Stop` and `Join` are called by the owner, from
/// one thread at a time. `Start` is called only while no thread is held or
/// after the held one was joined. The destructor joins a thread still held,
/// so the owner must have told the function to end before destroying it.
class ThreadWrapper {
public:
    /// Linux names threads with at most 15 characters; a longer name is cut.
    explicit ThreadWrapper(std::string name);
    ~ThreadWrapper();
    ThreadWrapper(const ThreadWrapper&) = delete;
    ThreadWrapper& operator=(const ThreadWrapper&) = delete;

    /// Starts a new thread running `function`. False when the function is
    /// empty, a thread is held that was not joined, or the system cannot
    /// create a thread.
    bool Start(std::function<void()> function);
    /// Joins the thread when it is joinable, then drops the thread object;
    /// true when one was held. Always joins: a dropped thread that still ran
    /// would outlive the wrapper it calls into.
    bool Stop();
    /// Joins the held thread when it is joinable; the thread object is kept.
    bool Join();

private:
    void ThreadMain();

    std::optional<std::thread> thread_;
    std::function<void()> function_;
    std::string name_;
};

/// Names the calling thread, cut to the 15 characters Linux allows.
void SetCurrentThreadName(const std::string& name);

}  // namespace common
