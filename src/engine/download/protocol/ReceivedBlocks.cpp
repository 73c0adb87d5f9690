#include "engine/download/protocol/ReceivedBlocks.h"

#include <utility>

namespace engine {

bool ReceivedBlocks::Append(std::shared_ptr<DataBuffer> block) {
    const std::lock_guard lock(mutex_);
    const bool wasEmpty = blocks_.empty();
    blocks_.push_back(std::move(block));
    return wasEmpty;
}

std::int64_t ReceivedBlocks::TakeData(DataBufferList& blocks) {
    DataBufferList old;
    std::int64_t total = 0;
    {
        const std::lock_guard lock(mutex_);
        if (blocks_.empty()) return 0;
        for (const auto& block : blocks_) total += block->length;
        old.swap(blocks);
        blocks.swap(blocks_);
    }
    // The caller's old blocks are freed here, outside the lock.
    return total;
}

}  // namespace engine
