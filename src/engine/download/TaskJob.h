#pragma once

#include "engine/download/EngineLock.h"
#include "engine/net/common/ThreadPool.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace engine {

using TaskPool = common::ThreadPool<std::function<void()>>;

/// Defers a call into a download task: `operation` (with the copies of its
/// arguments bound in) runs on a pool worker under the engine lock, with the
/// task kept alive for the call. A task that is gone by then is left alone,
/// so a stream or protocol may post for a task that is being destroyed.
/// The engine lock is released before the task's reference is dropped, so a
/// task destroyed by that drop is destroyed outside the lock.
///
/// The lock must outlive the pool's jobs (the engine owns both).
template <class Task, class Operation>
void PostTaskJob(TaskPool& pool, EngineLock& lock, std::weak_ptr<Task> task, Operation operation) {
    pool.Post([&lock, task = std::move(task), operation = std::move(operation)]() mutable {
        const std::shared_ptr<Task> alive = task.lock();
        if (!alive) return;
        std::lock_guard guard(lock);
        operation(*alive);
    });
}

}  // namespace engine
