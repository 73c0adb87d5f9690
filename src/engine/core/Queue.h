#pragma once

#include "engine/core/Mutex.h"

#include <cstdint>
#include <memory>

namespace PlimoPlayer {

struct QueueNode {
    void* item = nullptr;
    int a = 0;
    int b = 0;
};

/// The bounded hand-over ring for effect parameters: like `TQueue`, but its
/// items are untyped and given back through a release function, which gets
/// the item, the queue and the node. A push into a full ring releases the
/// oldest item first.
///
/// Thread contract: every operation holds the ring's own mutex; the release
/// function runs under it and must not use the queue.
class Queue {
public:
    using Release = void (*)(void* item, Queue* queue, QueueNode* node);

    /// `release` may be null: dropped items are then simply forgotten.
    /// A capacity below 1 makes a ring that holds nothing.
    Queue(int capacity, Release release);
    /// Releases every remaining item.
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    int push(void* item) { return push(item, 0, 0); }
    /// Returns the count after the push: the capacity when the oldest item
    /// was dropped.
    int push(void* item, int a, int b);
    /// Takes the oldest item without releasing it; null when empty. The
    /// out-arguments (either may be null) are cleared first.
    void* popup(int* a, int* b);
    int size();

private:
    // The caller holds mutex_.
    void releaseNode(QueueNode* node);
    int count() const { return static_cast<int>(writeCount_ - readCount_); }

    const int capacity_;
    std::unique_ptr<QueueNode[]> nodes_;
    const Release release_;
    Mutex mutex_;
    std::uint64_t writeCount_ = 0;
    std::uint64_t readCount_ = 0;
};

}  // namespace PlimoPlayer
