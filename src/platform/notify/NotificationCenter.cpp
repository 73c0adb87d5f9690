/*
 * Keeps observers in a list guarded by a mutex and hands each posted notification to those whose
 * name and object match. Posting copies the matching observers under the lock and calls them after
 * releasing it, so a block may add or remove observers without deadlock. The list, a running post
 * and queued blocks share ownership of an observer, and its active flag tells the later holders
 * that it was removed.
 */
#include "platform/notify/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace plat {

struct NotificationCenter::Observer {
    std::string name;
    Value object;
    std::shared_ptr<DispatchQueue> queue;
    Block block;
    std::atomic<bool> active{true};

    bool matches(const Notification& n) const {
        return (name.empty() || name == n.name) && (object.isAbsent() || object == n.object);
    }
};

// The shared centres are never destroyed: subscriptions held by other
// long-lived objects may end during the process's exit.
NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* const center = new NotificationCenter();
    return *center;
}

NotificationCenter& NotificationCenter::distributedCenter() {
    static auto* const center = new NotificationCenter();
    return *center;
}

Subscription NotificationCenter::addObserver(std::string name, Value object, std::shared_ptr<DispatchQueue> queue,
                                             Block block) {
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->object = std::move(object);
    observer->queue = std::move(queue);
    observer->block = std::move(block);
    // Taken before the shared pointer is moved into the list. It serves as an identity for the
    // lookup in remove, which never dereferences it.
    const Observer* key = observer.get();
    {
        std::lock_guard lock(mutex_);
        observers_.push_back(std::move(observer));
    }
    return Subscription([this, key] { remove(key); });
}

void NotificationCenter::remove(const Observer* observer) {
    std::lock_guard lock(mutex_);
    const auto it =
        std::find_if(observers_.begin(), observers_.end(), [observer](const auto& o) { return o.get() == observer; });
    if (it == observers_.end()) return;
    (*it)->active = false;
    observers_.erase(it);
}

void NotificationCenter::post(std::string name, Value object, Value userInfo) {
    const auto notification =
        std::make_shared<const Notification>(Notification{std::move(name), std::move(object), std::move(userInfo)});
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& observer : observers_) {
            if (observer->matches(*notification)) matching.push_back(observer);
        }
    }
    for (const auto& observer : matching) {
        // An earlier block in this same loop may have removed this observer after the copy was
        // made.
        if (!observer->active) continue;
        if (observer->queue) {
            observer->queue->async([observer, notification] {
                // Checked again on the queue, since the observer can be removed between the post
                // and this run.
                if (observer->active) observer->block(*notification);
            });
        } else {
            observer->block(*notification);
        }
    }
}

}  // namespace plat
