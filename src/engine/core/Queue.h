#pragma once

#include "engine/core/TQueue.h"

namespace PlimoPlayer {

using QueueNode = TQueueNode<void>;

/// The bounded hand-over ring for effect parameters: a `TQueue` of untyped
/// items, given back through a release function, which gets the item, the
/// queue and the node. A push into a full ring releases the oldest item
/// first.
///
/// Thread contract: every operation holds the ring's own mutex; the release
/// function runs under it and must not use the queue.
class Queue {
public:
    using Release = void (*)(void* item, Queue* queue, QueueNode* node);

    /// `release` may be null: dropped items are then simply forgotten.
    /// A capacity below 1 makes a ring that holds nothing.
    Queue(int capacity, Release release) : ring_(capacity, ReleaseCall{release, this}) {}
    // The ring's release call holds this queue's address.
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    int push(void* item) { return ring_.push(item); }
    /// Returns the count after the push: the capacity when the oldest item
    /// was dropped.
    int push(void* item, int a, int b) { return ring_.push(item, a, b); }
    /// Takes the oldest item without releasing it; null when empty. The
    /// out-arguments (either may be null) are cleared first.
    void* popup(int* a, int* b) { return ring_.popup(a, b); }
    int size() { return ring_.size(); }

private:
    struct ReleaseCall {
        Release release;
        Queue* queue;

        void operator()(QueueNode& node) const {
            if (release != nullptr) release(node.item, queue, &node);
        }
    };

    // Its destructor releases every remaining item.
    TQueue<void, ReleaseCall> ring_;
};

}  // namespace PlimoPlayer
