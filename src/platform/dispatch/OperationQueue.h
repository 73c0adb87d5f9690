#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

/// Runs block operations on the dispatch workers, several at once. A block
/// is handed its own operation so that it can ask whether it was cancelled.
///
/// Thread contract: every operation from any thread. The destructor must
/// not run inside one of the queue's own blocks: it waits for them.
class OperationQueue {
public:
    /// What a running block knows of its operation.
    class Operation {
    public:
        bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

    private:
        friend class OperationQueue;
        std::atomic<bool> cancelled_{false};
    };
    using Block = std::function<void(const Operation&)>;

    OperationQueue();
    /// Operations that have not started yet never will; waits for the
    /// running ones to end.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperationWithBlock(Block block);
    /// Marks every waiting and running operation cancelled. A waiting one
    /// then ends without running its block; a running one sees it through
    /// `isCancelled` and ends when its block returns.
    void cancelAllOperations();

private:
    // Shared with the jobs on the workers, which may start after the queue
    // is gone and must then find it closed.
    struct State {
        std::mutex mutex;
        std::condition_variable idle;
        std::vector<std::shared_ptr<Operation>> operations;
        std::size_t running = 0;
        bool closed = false;
    };

    static void run(const std::shared_ptr<State>& state, const std::shared_ptr<Operation>& operation,
                    const Block& block);

    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace plat
