#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

/// A synchronised first-in, first-out list. Elements compare with ==, so
/// shared pointers (blocks, tuples) compare by identity.
///
/// Every operation takes the list's lock and is safe from any thread; the
/// enumerations work on a copy taken under the lock.
template <class T>
class ZQQueue {
public:
    void enqueue(T object) {
        std::lock_guard lock(mutex_);
        objs_.push_back(std::move(object));
    }

    /// The first element, removed together with every element equal to it.
    std::optional<T> dequeue() {
        std::lock_guard lock(mutex_);
        if (objs_.empty()) return std::nullopt;
        T head = objs_.front();
        std::erase(objs_, head);
        return head;
    }

    /// The first element, left in place.
    std::optional<T> dequeueNotRemove() const {
        std::lock_guard lock(mutex_);
        if (objs_.empty()) return std::nullopt;
        return objs_.front();
    }

    /// Removes every element equal to `object`.
    void removeObj(const T& object) {
        std::lock_guard lock(mutex_);
        std::erase(objs_, object);
    }

    bool containsObject(const T& object) const {
        std::lock_guard lock(mutex_);
        return std::find(objs_.begin(), objs_.end(), object) != objs_.end();
    }

    std::size_t getCount() const {
        std::lock_guard lock(mutex_);
        return objs_.size();
    }

    /// The elements from first to last.
    std::vector<T> objs() const {
        std::lock_guard lock(mutex_);
        return objs_;
    }

    /// The elements from last to first.
    std::vector<T> reverseObjectEnumerator() const {
        std::lock_guard lock(mutex_);
        return {objs_.rbegin(), objs_.rend()};
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> objs_;
};
