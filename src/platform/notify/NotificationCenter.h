#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/subscription/Subscription.h"
#include "platform/value/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

struct Notification {
    std::string name;
    Value object;  // the sender, often absent
    Value userInfo;
};

/// Named notifications within the process. Observers without a queue run
/// synchronously on the posting thread, in the order they were added; an
/// observer with a queue gets its block asynchronously on that queue.
/// Every operation is safe from any thread; an observer may remove itself,
/// or add others, from inside its block. Once its subscription is cancelled
/// an observer is not called again, except for a call already under way on
/// another thread or already queued.
class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();
    /// Stand-in for the system-wide centre through which the appearance
    /// change is announced; only this process posts to it.
    static NotificationCenter& distributedCenter();

    /// `name` empty: every name; `object` absent: every sender, else only
    /// notifications whose object equals it.
    [[nodiscard]] Subscription addObserver(std::string name, Value object, std::shared_ptr<DispatchQueue> queue,
                                           Block block);
    [[nodiscard]] Subscription addObserver(std::string name, Block block) {
        return addObserver(std::move(name), Value(), nullptr, std::move(block));
    }

    void post(std::string name, Value object = {}, Value userInfo = {});

private:
    struct Observer;
    void remove(const Observer* observer);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
};

}  // namespace plat
