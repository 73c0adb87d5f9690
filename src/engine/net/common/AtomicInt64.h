#pragma once

#include <atomic>
#include <cstdint>

namespace common {

/// One signed 64-bit value changed with lock-free atomic instructions; safe
/// from any thread.
class AtomicInt64 {
public:
    explicit AtomicInt64(std::int64_t initial = 0) : value_(initial) {}
    AtomicInt64(const AtomicInt64&) = delete;
    AtomicInt64& operator=(const AtomicInt64&) = delete;

    std::int64_t AddAndGet(std::int64_t n) { return value_.fetch_add(n) + n; }
    std::int64_t SubAndGet(std::int64_t n) { return value_.fetch_sub(n) - n; }
    std::int64_t Load() const {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return value_.load();
    }
    /// The old value.
    std::int64_t Exchange(std::int64_t v) { return value_.exchange(v); }

private:
    std::atomic<std::int64_t> value_;
};

static_assert(std::atomic<std::int64_t>::is_always_lock_free);

}  // namespace common
