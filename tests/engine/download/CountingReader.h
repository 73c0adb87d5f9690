#pragma once

#include "engine/download/stream/IStreamData.h"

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

}  // namespace test
