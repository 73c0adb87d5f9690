#pragma once

#include "engine/core/Mutex.h"

#include <cstdint>
#include <memory>
#include <type_traits>

namespace PlimoPlayer {

/// One place of a `TQueue`: the item and the caller's two ints.
template <class T>
struct TQueueNode {
    T* item = nullptr;
    int length = 0;
    int stamp = 0;
};

/// A bounded first-in-first-out ring of owned items, each carried with two
/// ints of the caller's (a block's byte length and time, for instance).
/// A push into a full ring drops the oldest item, so the newest always gets
/// in; dropped and flushed items are destroyed with the ring's `Deleter`.
/// A deleter that takes the node (`TQueueNode<T>&`) rather than the item
/// also sees the item's two ints.
///
/// Thread contract: every public operation takes the ring's own mutex, so
/// any thread may use the ring. Callers that also hold a lock of their own
/// take it before the ring's.
template <class T, class Deleter = std::default_delete<T>>
class TQueue {
public:
    using Node = TQueueNode<T>;

    /// A capacity below 1 makes a ring that holds nothing.
    explicit TQueue(int capacity, Deleter deleter = Deleter())
        : capacity_(capacity > 0 ? capacity : 0), ring_(std::make_unique<Node[]>(capacity_)), deleter_(deleter) {}

    ~TQueue() { flush(); }
    TQueue(const TQueue&) = delete;
    TQueue& operator=(const TQueue&) = delete;

    int push(T* item) { return push(item, 0, 0); }

    /// Returns the number of queued items after the push: the capacity when
    /// the oldest one was dropped (0 for a ring that holds nothing).
    int push(T* item, int length, int stamp) {
        AutoMutex lock(&mutex_);
        if (capacity_ == 0) {
            Node node{item, length, stamp};
            destroy(node);
            return 0;
        }
        if (_size() == capacity_) _popup(true);
        ring_[writeCount_ % capacity_] = Node{item, length, stamp};
        ++writeCount_;
        return _size();
    }

    /// Takes the oldest item (the caller owns it now) with its two ints;
    /// null when the ring is empty. The out-arguments are cleared first.
    T* popup(int* length, int* stamp) {
        if (length != nullptr) *length = 0;
        if (stamp != nullptr) *stamp = 0;
        AutoMutex lock(&mutex_);
        Node* node = _popup(false);
        if (node == nullptr) return nullptr;
        if (length != nullptr) *length = node->length;
        if (stamp != nullptr) *stamp = node->stamp;
        return node->item;
    }

    T* popup() { return popup(nullptr, nullptr); }

    int size() {
        AutoMutex lock(&mutex_);
        return _size();
    }

    int capacity() const { return capacity_; }
    const Deleter& deleter() const { return deleter_; }

    /// Destroys every queued item.
    void flush() {
        AutoMutex lock(&mutex_);
        while (_popup(true) != nullptr) {
        }
    }

private:
    // The caller holds mutex_.
    void destroy(Node& node) {
        if constexpr (std::is_invocable_v<const Deleter&, Node&>) {
            deleter_(node);
        } else {
            deleter_(node.item);
        }
        node = Node{};
    }

    // The caller holds mutex_. With `release` the item is destroyed and the
    // node cleared; the returned node is then only a marker.
    Node* _popup(bool release) {
        if (_size() == 0) return nullptr;
        Node* node = &ring_[readCount_ % capacity_];
        ++readCount_;
        if (release) destroy(*node);
        return node;
    }

    int _size() const { return static_cast<int>(writeCount_ - readCount_); }

    const int capacity_;
    std::unique_ptr<Node[]> ring_;
    const Deleter deleter_;
    Mutex mutex_;
    // 64 bits, so the counts never wrap in a process's life.
    std::uint64_t writeCount_ = 0;
    std::uint64_t readCount_ = 0;
};

}  // namespace PlimoPlayer
