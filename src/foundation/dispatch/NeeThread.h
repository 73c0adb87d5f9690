#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <functional>
#include <memory>
#include <string>

/// A second queue helper: the main queue, a private serial queue and the
/// default global queue, with millisecond delays and a main-thread call that
/// is safe from any thread. Every operation may be called from any thread.
class NeeThread {
public:
    using Block = std::function<void()>;
    /// Enqueues a block and gives the helper back, so calls can be chained.
    using Chain = std::function<NeeThread&(Block)>;

    static NeeThread& shared();

    static void enqueueForeground(Block block);
    static void enqueueBackground(Block block);
    static void enqueueForegroundGB(Block block);
    /// On the main thread the block runs at once; elsewhere the caller waits
    /// while it runs on the main queue.
    static void hdSyncSafeForeground(const Block& block);
    static void enqueueForegroundWithDelay(long long milliseconds, Block block);
    static void enqueueBackgroundWithDelay(long long milliseconds, Block block);

    static std::shared_ptr<plat::DispatchQueue> foreQueue();
    static std::shared_ptr<plat::DispatchQueue> backQueue();
    /// A new serial queue for each call.
    static std::shared_ptr<plat::DispatchQueue> backQueue(const std::string& label);
    static void enqueueCustomBackgroundand(const std::string& label, Block block);

    Chain MAIN();
    Chain FORK();

private:
    NeeThread();

    const std::shared_ptr<plat::DispatchQueue> foreQueue_;
    const std::shared_ptr<plat::DispatchQueue> backQueue_;
    const std::shared_ptr<plat::DispatchQueue> queueGB_;
};
