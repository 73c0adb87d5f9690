/*
 * Runs queued jobs on threads that share one mutex. `submit` counts a job as pending and starts or
 * wakes a worker; `work` moves it to the running count and calls it unlocked. Stopping empties the
 * queues, after which workers leave and `submit` drops new jobs.
 */
#include "platform/dispatch/WorkerPool.h"

#include <pthread.h>

#include <algorithm>

namespace plat {

WorkerPool& WorkerPool::shared() {
    // Generous, because a job blocked in a synchronous call holds its worker.
    static WorkerPool* const pool = new WorkerPool(std::max<std::size_t>(64, 4 * std::thread::hardware_concurrency()));
    static const struct StopAtExit {
        ~StopAtExit() { pool->stopAndDetach(); }
    } stopAtExit;
    return *pool;
}

WorkerPool::WorkerPool(std::size_t maxThreads) : maxThreads_(maxThreads) {}

WorkerPool::~WorkerPool() {
    stop();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::stop() {
    std::array<RingQueue<InlineTask>, kDispatchPriorityCount> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
        pending_ = 0;
    }
    wake_.notify_all();
    // The dropped jobs' captures go here, outside the lock.
}

void WorkerPool::stopAndDetach() {
    stop();
    std::lock_guard lock(mutex_);
    for (auto& thread : threads_) thread.detach();
}

bool WorkerPool::stopAndWait(std::chrono::milliseconds grace) {
    stop();
    std::unique_lock lock(mutex_);
    return jobReturned_.wait_for(lock, grace, [this] { return running_ == 0; });
}

void WorkerPool::submit(DispatchPriority priority, InlineTask job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_[static_cast<std::size_t>(priority)].push_back(std::move(job));
    ++pending_;
    // A notified worker stays in `idle_` until it has the lock again, so the counts are compared.
    // With one idle worker, a first job wakes it (1 > 1 is false); a second arriving before it
    // resumes starts a thread (2 > 1).
    if (pending_ > idle_ && threads_.size() < maxThreads_) {
        threads_.emplace_back([this] { work(); });
    } else {
        wake_.notify_one();
    }
}

void WorkerPool::work() {
    pthread_setname_np(pthread_self(), "plat.worker");
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || pending_ > 0; });
        --idle_;
        if (stopping_) return;
        // `pending_` matches the queued jobs, so past the wait some queue is non-empty and the
        // iterator is valid.
        const auto queue = std::find_if(jobs_.begin(), jobs_.end(), [](const auto& q) { return !q.empty(); });
        InlineTask job = std::move(queue->front());
        queue->pop_front();
        --pending_;
        ++running_;
        lock.unlock();
        job();
        job.reset();  // release captures outside the lock
        lock.lock();
        // Counted down after the captures are gone, so `stopAndWait` waits for their destructors
        // too.
        if (--running_ == 0) jobReturned_.notify_all();
    }
}

}  // namespace plat
