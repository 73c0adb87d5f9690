/*
 * Implements a bounded ring whose two running counts, taken modulo the capacity, select the slots.
 */
#include "engine/core/Queue.h"

namespace PlimoPlayer {

Queue::Queue(int capacity, Release release)
    : capacity_(capacity > 0 ? capacity : 0), nodes_(std::make_unique<QueueNode[]>(capacity_)), release_(release) {}

Queue::~Queue() {
    AutoMutex lock(&mutex_);
    while (count() > 0) releaseNode(&nodes_[readCount_++ % capacity_]);
}

int Queue::push(void* item, int a, int b) {
    AutoMutex lock(&mutex_);
    // Without this branch the modulo below would divide by zero; the item is released at once.
    if (capacity_ == 0) {
        QueueNode node{item, a, b};
        releaseNode(&node);
        return 0;
    }
    // At capacity 3 with counts 4 and 7, slot 1 is released and then refilled, since 4 and 7 both
    // map to it.
    if (count() == capacity_) releaseNode(&nodes_[readCount_++ % capacity_]);
    nodes_[writeCount_++ % capacity_] = QueueNode{item, a, b};
    return count();
}

void* Queue::popup(int* a, int* b) {
    if (a != nullptr) *a = 0;
    if (b != nullptr) *b = 0;
    AutoMutex lock(&mutex_);
    if (count() == 0) return nullptr;
    QueueNode& node = nodes_[readCount_++ % capacity_];
    if (a != nullptr) *a = node.a;
    if (b != nullptr) *b = node.b;
    void* item = node.item;
    // Clears the slot only after its fields are copied out, because node is a reference into the
    // ring.
    node = QueueNode{};
    return item;
}

int Queue::size() {
    AutoMutex lock(&mutex_);
    return count();
}

void Queue::releaseNode(QueueNode* node) {
    if (release_ != nullptr) release_(node->item, this, node);
    *node = QueueNode{};
}

}  // namespace PlimoPlayer
