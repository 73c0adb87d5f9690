#pragma once

#include "platform/dispatch/DispatchPriority.h"
#include "platform/dispatch/InlineTask.h"
#include "platform/primitive/RingQueue.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

/// The worker threads behind every dispatch queue but the main one. Workers
/// start on demand, up to a fixed bound, and take jobs of higher priority
/// first.
///
/// A pool of one's own stops and joins its workers when it goes. The
/// process-wide pool stops at exit without waiting for its running jobs: one
/// of them may wait for something that will never come, and the process
/// ends all the same. Jobs not yet started at either stop are dropped.
class WorkerPool {
public:
    /// Never destroyed, so that jobs still running at exit can finish into it.
    static WorkerPool& shared();

    explicit WorkerPool(std::size_t maxThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Thread-safe.
    void submit(DispatchPriority priority, InlineTask job);

    /// Drops the jobs not yet started, refuses new ones and waits up to
    /// `grace` for the running ones to return. Called as the process ends,
    /// before its static objects go, so that a job still running does not
    /// use them as they are destroyed. True when no job is left running.
    bool stopAndWait(std::chrono::milliseconds grace);

private:
    /// Drops the jobs not yet started and lets every worker leave once its
    /// running job, if any, returns. Does not wait.
    void stop();
    /// `stop`, and lets the workers go their own way, unjoined.
    void stopAndDetach();
    void work();

    const std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable jobReturned_;
    std::array<RingQueue<InlineTask>, kDispatchPriorityCount> jobs_;
    std::size_t pending_ = 0;
    std::size_t idle_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace plat
