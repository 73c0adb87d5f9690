#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace plat {

/// A first-in, first-out queue in one circular buffer that keeps its room
/// when it empties: once it has held its most, a push allocates nothing,
/// where a deque takes a new block every few pushes and frees the old one as
/// it empties. For the queues that run all the time, such as the dispatch
/// queues behind every main-loop turn. Not thread-safe: its owner guards it.
template <typename T>
class RingQueue {
public:
    RingQueue() = default;
    RingQueue(RingQueue&& other) noexcept
        : slots_(std::move(other.slots_)), head_(std::exchange(other.head_, 0)), size_(std::exchange(other.size_, 0)) {
        other.slots_.clear();
    }
    RingQueue& operator=(RingQueue&& other) noexcept {
        if (this != &other) {
            slots_ = std::move(other.slots_);
            other.slots_.clear();
            head_ = std::exchange(other.head_, 0);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    RingQueue(const RingQueue&) = delete;
    RingQueue& operator=(const RingQueue&) = delete;

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    T& front() { return slots_[head_]; }
    const T& front() const { return slots_[head_]; }

    void push_back(T value) {
        if (size_ == slots_.size()) grow();
        slots_[(head_ + size_) % slots_.size()] = std::move(value);
        ++size_;
    }
    /// Leaves an empty value in the slot, so that what the element held
    /// goes now, not when the slot is next used.
    void pop_front() {
        slots_[head_] = T{};
        head_ = (head_ + 1) % slots_.size();
        --size_;
    }

private:
    // Called when full: the live elements, wrapped or not, move to the
    // front of a buffer twice the size, in order.
    void grow() {
        std::vector<T> bigger(std::max<std::size_t>(8, slots_.size() * 2));
        for (std::size_t i = 0; i < size_; ++i) bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_ = std::move(bigger);
        head_ = 0;
    }

    std::vector<T> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace plat
