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
/// callback. A subscription may outlive the observable: its end then does
/// nothing (a view often outlives the controller whose value it follows).
template <class T>
class Observable {
public:
    enum Options : unsigned {
        kNew = 1u << 0,
        /// Call back once at once with the current value.
        kInitial = 1u << 1,
    };
    using Callback = std::function<void(const T& value)>;

    explicit Observable(T value = T{}) : state_(std::make_shared<State>(std::move(value))) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    T get() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    void set(T value) {
        std::vector<std::shared_ptr<Entry>> toCall;
        {
            std::lock_guard lock(state_->mutex);
            state_->value = std::move(value);
            for (const auto& [id, entry] : state_->observers) toCall.push_back(entry);
            value = state_->value;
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
            std::lock_guard lock(state_->mutex);
            id = state_->nextId++;
            state_->observers.emplace(id, entry);
            current = state_->value;
        }
        if (options & kInitial) entry->callback(current);
        return Subscription([weakState = std::weak_ptr<State>(state_), id] {
            const auto state = weakState.lock();
            if (!state) return;
            std::lock_guard lock(state->mutex);
            if (const auto it = state->observers.find(id); it != state->observers.end()) {
                it->second->active = false;
                state->observers.erase(it);
            }
        });
    }

private:
    struct Entry {
        explicit Entry(Callback cb) : callback(std::move(cb)) {}
        Callback callback;
        std::atomic<bool> active{true};
    };

    struct State {
        explicit State(T initial) : value(std::move(initial)) {}
        std::mutex mutex;
        T value;
        std::map<int, std::shared_ptr<Entry>> observers;
        int nextId = 0;
    };

    std::shared_ptr<State> state_;
};

}  // namespace plat
