#pragma once

#include <cstdint>
#include <vector>

/// The integer mean of the last `capacity` samples, used to smooth byte
/// counts per period into a speed. Once full it works as a ring: each new
/// sample replaces the oldest.
///
/// Thread contract: a plain value owned by one user at a time.
class SlidingAverage {
public:
    /// A capacity of 0 is taken as 1.
    explicit SlidingAverage(std::uint32_t capacity);

    void Add(std::uint64_t sample);
    /// The mean rounded toward zero; 0 while empty.
    std::uint64_t Average() const;
    bool IsFull() const;
    /// Drops every sample; the capacity stays.
    void Reset();

    std::uint32_t GetCapacity() const;
    /// Returns the old capacity (0 is taken as 1). The samples are put in
    /// time order first; when fewer fit, the oldest are the ones kept.
    std::uint32_t SetCapacity(std::uint32_t capacity);

private:
    std::uint32_t capacity_;
    std::vector<std::uint64_t> samples_;
    std::uint64_t sum_ = 0;
    std::int64_t index_ = -1;  ///< Slot of the newest sample; -1 while empty.
};
