#pragma once

#include "platform/dispatch/DispatchPriority.h"
#include "platform/primitive/RingQueue.h"
#include "platform/runloop/Clock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace plat {

/// A queue of tasks: the main queue (run by the main run loop), serial queues
/// (one task at a time, in order), and concurrent queues (tasks in parallel,
/// with barrier tasks that run alone, after everything queued before them).
/// The global queues are concurrent queues by priority. Every operation is
/// safe from any thread.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind { Main, Serial, Concurrent };
    using Task = std::function<void()>;

    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global(DispatchPriority priority = DispatchPriority::Default);
    static std::shared_ptr<DispatchQueue> serial(std::string label,
                                                 DispatchPriority priority = DispatchPriority::Default);
    static std::shared_ptr<DispatchQueue> concurrent(std::string label,
                                                     DispatchPriority priority = DispatchPriority::Default);
    /// The queue whose task runs on the calling thread, if any.
    static std::shared_ptr<DispatchQueue> current();
    /// For the program's end, once its main loop has run for the last time:
    /// tasks still waiting for the main queue are dropped, and with them the
    /// waits of their `sync` callers; later tasks for it are dropped too.
    /// There is no reopening.
    static void closeMain();

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }

    void async(Task task);
    /// Runs the task on the queue and waits for it. Called from a task of the
    /// same serial queue, or on the main thread for the main queue, the task
    /// runs at once instead of waiting for itself forever. Once the main
    /// queue is closed, a task for it is dropped and `sync` returns at once.
    void sync(const Task& task);
    /// Queues the task once `delay` has passed on the current clock; never early.
    void after(Clock::Duration delay, Task task);
    /// On a concurrent queue the task waits for every earlier task and runs
    /// alone; elsewhere it is an ordinary task.
    void barrierAsync(Task task);
    void barrierSync(const Task& task);

    DispatchQueue(Kind kind, std::string label, DispatchPriority priority, bool barriersAllowed);

private:
    struct Item {
        Task task;
        bool barrier;
    };

    void enqueue(Task task, bool barrier);
    void syncEnqueue(const Task& task, bool barrier);
    void syncOnMain(const Task& task);
    bool tryRunInline(const Task& task, bool barrier);
    void pump();
    // Runs one task that the queue has already counted as running.
    void runItem(const Task& task, bool barrier);
    void drainSerial();

    const Kind kind_;
    const std::string label_;
    const DispatchPriority priority_;
    const bool barriersAllowed_;
    std::mutex mutex_;
    RingQueue<Item> items_;
    std::size_t running_ = 0;
    bool barrierRunning_ = false;
};

}  // namespace plat
