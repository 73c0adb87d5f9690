/*
 * Keeps a running sum beside the samples, so a mean costs one division. While filling, samples are
 * appended and index_ follows the last slot; once full, index_ walks round and Add overwrites the
 * slot it reaches. SetCapacity restores time order, since appending relies on it.
 */
#include "engine/net/common/SlidingAverage.h"

#include <algorithm>
#include <numeric>

SlidingAverage::SlidingAverage(std::uint32_t capacity) : capacity_(std::max<std::uint32_t>(capacity, 1)) {
    samples_.reserve(capacity_);
}

void SlidingAverage::Add(std::uint64_t sample) {
    if (!IsFull()) {
        samples_.push_back(sample);
        sum_ += sample;
        ++index_;
        return;
    }
    // With capacity 3 and samples 10, 20, 30, adding 40 moves index_ from 2 to 0 and replaces 10;
    // the sum goes from 60 to 90.
    index_ = (index_ + 1) % static_cast<std::int64_t>(capacity_);
    std::uint64_t& slot = samples_[static_cast<std::size_t>(index_)];
    sum_ = sum_ - slot + sample;
    slot = sample;
}

std::uint64_t SlidingAverage::Average() const { return samples_.empty() ? 0 : sum_ / samples_.size(); }

bool SlidingAverage::IsFull() const { return samples_.size() >= capacity_; }

void SlidingAverage::Reset() {
    samples_.clear();
    sum_ = 0;
    index_ = -1;
}

std::uint32_t SlidingAverage::GetCapacity() const { return capacity_; }

std::uint32_t SlidingAverage::SetCapacity(std::uint32_t capacity) {
    const std::uint32_t old = capacity_;
    capacity = std::max<std::uint32_t>(capacity, 1);
    if (capacity == old) return old;
    // Only a full ring can hold its newest sample anywhere but the last slot.
    if (!samples_.empty()) {
        // In a full ring the slot after the newest holds the oldest, which becomes the front;
        // before that this moves nothing.
        std::rotate(samples_.begin(), samples_.begin() + index_ + 1, samples_.end());
        index_ = static_cast<std::int64_t>(samples_.size()) - 1;
    }
    if (capacity > old) samples_.reserve(capacity);
    if (capacity < samples_.size()) {
        samples_.resize(capacity);
        index_ = static_cast<std::int64_t>(capacity) - 1;
    }
    sum_ = std::accumulate(samples_.begin(), samples_.end(), std::uint64_t{0});
    capacity_ = capacity;
    return old;
}
