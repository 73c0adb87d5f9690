#pragma once

#include "engine/download/stream/IStreamData.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace test {

/// A stream reader that counts the data notices it gets and keeps the last.
class CountingReader final : public engine::IStreamData {
public:
    void OnDataValid(engine::NetStreamBase* stream, std::int64_t offset, std::int64_t size) override {
        std::lock_guard lock(mutex_);
        ++count;
        lastStream = stream;
        lastOffset = offset;
        lastSize = size;
    }
    std::mutex mutex_;
    int count = 0;
    engine::NetStreamBase* lastStream = nullptr;
    std::int64_t lastOffset = -1;
    std::int64_t lastSize = -1;
};

/// Wakes a waiting reader on every notice, the way the player's stream
/// source does.
class WakeReader final : public engine::IStreamData {
public:
    void OnDataValid(engine::NetStreamBase*, std::int64_t, std::int64_t) override {
        std::lock_guard lock(mutex_);
        ++generation_;
        changed_.notify_all();
    }
    std::uint64_t Generation() {
        std::lock_guard lock(mutex_);
        return generation_;
    }
    /// False when no notice came after `seen` within the limit.
    bool WaitPast(std::uint64_t seen, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return generation_ != seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;
};

}  // namespace test
