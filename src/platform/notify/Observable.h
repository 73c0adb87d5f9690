#pragma once

#include "platform/subscription/Subscription.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

/// A property whose changes can be followed. A change is announced on the
/// setter's thread, after the new value is stored, to every observer at the
/// time of the set. Thread-safe; observers may unsubscribe from their own
/// callback. The owner must outlive the subscriptions (they refer to it).
template <class T>
class Observable {
public:
    enum Options : unsigned {
        kNew = 1u << 0,
        /// Call back once at once with the current value.
        kInitial = 1u << 1,
    };
    using Callback = std::function<void(const T& value)>;

    explicit Observable(T value = T{}) : value_(std::move(value)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        std::vector<std::shared_ptr<Entry>> toCall;
        {
            std::lock_guard lock(mutex_);
            value_ = std::move(value);
            for (const auto& [id, entry] : observers_) toCall.push_back(entry);
            value = value_;
        }
        for (const auto& entry : toCall) {
            if (entry->active) entry->callback(value);
        }
    }

    [[nodiscard]] Subscription observe(unsigned options, Callback callback) {
        auto entry = std::make_shared<Entry>(std::move(callback));
        int id;
        T current;
        {
            std::lock_guard lock(mutex_);
            id = nextId_++;
            observers_.emplace(id, entry);
            current = value_;
        }
        if (options & kInitial) entry->callback(current);
        return Subscription([this, id] {
            std::lock_guard lock(mutex_);
            if (const auto it = observers_.find(id); it != observers_.end()) {
                it->second->active = false;
                observers_.erase(it);
            }
        });
    }

private:
    struct Entry {
        explicit Entry(Callback cb) : callback(std::move(cb)) {}
        Callback callback;
        std::atomic<bool> active{true};
    };

    mutable std::mutex mutex_;
    T value_;
    std::map<int, std::shared_ptr<Entry>> observers_;
    int nextId_ = 0;
};

}  // namespace plat
