#include "engine/download/protocol/ReceivedBlocks.h"

#include <utility>

namespace engine {

bool ReceivedBlocks::Append(std::shared_ptr<DataBuffer> block) {
    const std::lock_guard lock(mutex_);
    const bool wasEmpty = blocks_.empty();
    received_ += block->length;
    blocks_.push_back(std::move(block));
    return wasEmpty;
}

ReceivedBlocks::Taken ReceivedBlocks::TakeData(DataBufferList& blocks) {
    DataBufferList old;
    Taken taken;
    {
        const std::lock_guard lock(mutex_);
        taken.received = received_;
        if (blocks_.empty()) return taken;
        for (const auto& block : blocks_) taken.bytes += block->length;
        old.swap(blocks);
        blocks.swap(blocks_);
    }
    // The caller's old blocks are freed here, outside the lock.
    return taken;
}

void ReceivedBlocks::ForgetReceived() {
    const std::lock_guard lock(mutex_);
    received_ = 0;
}

}  // namespace engine
