/*
 * Turns each block into a job on the shared worker pool, paired with an operation that carries its
 * cancel flag. The job holds the state by shared pointer, so it can outlive the queue. Closing,
 * cancelling and starting a block all take the state's mutex, which also guards the operation list
 * and the running count.
 */
#include "platform/dispatch/OperationQueue.h"

#include "platform/dispatch/WorkerPool.h"

#include <algorithm>

namespace plat {

namespace {

// The operation must still be listed, since erasing the end iterator is undefined; `run` calls
// this once on either path.
void forget(std::vector<std::shared_ptr<OperationQueue::Operation>>& operations,
            const std::shared_ptr<OperationQueue::Operation>& operation) {
    operations.erase(std::find(operations.begin(), operations.end(), operation));
}

}  // namespace

OperationQueue::OperationQueue() {
    // Made first, the shared workers are destroyed after any queue that a
    // static object owns, so such a queue can still wait for its blocks.
    WorkerPool::shared();
}

OperationQueue::~OperationQueue() {
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    state_->idle.wait(lock, [this] { return state_->running == 0; });
}

void OperationQueue::addOperationWithBlock(Block block) {
    auto operation = std::make_shared<Operation>();
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;
        state_->operations.push_back(operation);
    }
    WorkerPool::shared().submit(DispatchPriority::Default, [state = state_, operation, block = std::move(block)] {
        run(state, operation, block);
    });
}

void OperationQueue::cancelAllOperations() {
    std::lock_guard lock(state_->mutex);
    for (const auto& operation : state_->operations) operation->cancelled_.store(true, std::memory_order_release);
}

void OperationQueue::run(const std::shared_ptr<State>& state, const std::shared_ptr<Operation>& operation,
                         const Block& block) {
    {
        // Checking and counting under one lock leaves the destructor no gap: either it sees this
        // block in `running`, or the block sees `closed`.
        std::lock_guard lock(state->mutex);
        if (state->closed || operation->isCancelled()) {
            forget(state->operations, operation);
            return;
        }
        ++state->running;
    }
    block(*operation);
    {
        std::lock_guard lock(state->mutex);
        forget(state->operations, operation);
        --state->running;
    }
    state->idle.notify_all();
}

}  // namespace plat
