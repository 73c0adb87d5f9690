#pragma once

#include "platform/DispatchPriority.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

/// The worker threads behind every dispatch queue but the main one. Workers
/// start on demand, up to a fixed bound, and take jobs of higher priority
/// first. The process-wide pool stops and joins its workers at exit; jobs not
/// yet started then are dropped.
class WorkerPool {
public:
    static WorkerPool& shared();

    explicit WorkerPool(std::size_t maxThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Thread-safe.
    void submit(DispatchPriority priority, std::function<void()> job);

private:
    void work();

    const std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::array<std::deque<std::function<void()>>, kDispatchPriorityCount> jobs_;
    std::size_t pending_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace plat
