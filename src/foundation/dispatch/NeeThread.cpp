/*
 * Routes blocks to three queues held by one process-wide instance that is made on first use. The
 * static functions reach the queues through shared(), while the chain functions return closures
 * bound to the instance they are called on. Apart from the synchronous main-thread call, the
 * enqueueing functions return without waiting for the block.
 */
#include "foundation/dispatch/NeeThread.h"

#include "platform/runloop/RunLoop.h"

#include <chrono>

NeeThread::NeeThread()
    : foreQueue_(plat::DispatchQueue::main()),
      backQueue_(plat::DispatchQueue::serial("NeeThread.background")),
      queueGB_(plat::DispatchQueue::global()) {}

NeeThread& NeeThread::shared() {
    // Allocated once and never deleted, so a block that still uses it during process exit finds it
    // alive.
    static NeeThread* const instance = new NeeThread();
    return *instance;
}

void NeeThread::enqueueForeground(Block block) { shared().foreQueue_->async(std::move(block)); }

void NeeThread::enqueueBackground(Block block) { shared().backQueue_->async(std::move(block)); }

void NeeThread::enqueueForegroundGB(Block block) { shared().queueGB_->async(std::move(block)); }

void NeeThread::hdSyncSafeForeground(const Block& block) {
    if (!block) return;
    // Waiting on the main queue from the main thread itself would deadlock, so there the block is
    // called directly.
    if (plat::RunLoop::isMainThread()) {
        block();
    } else {
        shared().foreQueue_->sync(block);
    }
}

void NeeThread::enqueueForegroundWithDelay(long long milliseconds, Block block) {
    shared().foreQueue_->after(std::chrono::milliseconds(milliseconds), std::move(block));
}

void NeeThread::enqueueBackgroundWithDelay(long long milliseconds, Block block) {
    shared().backQueue_->after(std::chrono::milliseconds(milliseconds), std::move(block));
}

std::shared_ptr<plat::DispatchQueue> NeeThread::foreQueue() { return shared().foreQueue_; }

std::shared_ptr<plat::DispatchQueue> NeeThread::backQueue() { return shared().backQueue_; }

std::shared_ptr<plat::DispatchQueue> NeeThread::backQueue(const std::string& label) {
    return plat::DispatchQueue::serial(label);
}

void NeeThread::enqueueCustomBackgroundand(const std::string& label, Block block) {
    // Each call gets its own queue, so two blocks sent under the same label are not ordered
    // against each other.
    backQueue(label)->async(std::move(block));
}

NeeThread::Chain NeeThread::MAIN() {
    // MAIN()(a).FORK()(b) enqueues a and then b, but b does not wait for a to finish.
    return [this](Block block) -> NeeThread& {
        foreQueue_->async(std::move(block));
        return *this;
    };
}

NeeThread::Chain NeeThread::FORK() {
    return [this](Block block) -> NeeThread& {
        backQueue_->async(std::move(block));
        return *this;
    };
}
