#pragma once

#include <glib.h>

#include <functional>
#include <thread>

namespace plat {

/// A GLib main context of its own, run by a loop on a thread of its own.
/// Sources are attached to it (bus signals, exported objects) while it is
/// the thread default inside `attach`; `start` then runs it until `stop`.
///
/// Thread contract: `attach`, `start`, `stop` and the destructor from one
/// owning thread; the context's callbacks run on the loop's thread.
class GLibLoopThread {
public:
    GLibLoopThread();
    /// Stops the loop first.
    ~GLibLoopThread();
    GLibLoopThread(const GLibLoopThread&) = delete;
    GLibLoopThread& operator=(const GLibLoopThread&) = delete;

    GMainContext* context() const { return context_; }
    /// Runs `body` with the context as the calling thread's default, so
    /// that what it subscribes or registers is dispatched on the loop.
    void attach(const std::function<void()>& body);
    /// Starts the loop's thread; once only.
    void start();
    /// Quits the loop and joins its thread; nothing when it is not running.
    /// A stop that comes before the loop has begun to run is not lost.
    void stop();
    bool running() const { return thread_.joinable(); }

private:
    GMainContext* const context_;
    GMainLoop* const loop_;
    std::thread thread_;
};

}  // namespace plat
