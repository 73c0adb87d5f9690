/*
 * Queues received blocks between the threads that append them and the one that takes them, and
 * signals when the reader should pause and resume. Passing the limit raises one flag, which the
 * next take clears and reports.
 */
#include "engine/download/protocol/ReceivedBlocks.h"

#include <limits>
#include <utility>

namespace engine {

bool ReceivedBlocks::Append(std::shared_ptr<DataBuffer> block) {
    // No byte count exceeds this limit, so this form never raises the flag.
    return Append(std::move(block), std::numeric_limits<std::int64_t>::max()).wasEmpty;
}

ReceivedBlocks::Appended ReceivedBlocks::Append(std::shared_ptr<DataBuffer> block, std::int64_t limit) {
    const std::lock_guard lock(mutex_);
    Appended appended;
    appended.wasEmpty = blocks_.empty();
    received_ += block->length;
    held_ += block->length;
    blocks_.push_back(std::move(block));
    if (held_ > limit && !overLimit_) {
        overLimit_ = true;
        appended.pause = true;
    }
    return appended;
}

bool ReceivedBlocks::IsOverLimit() const {
    const std::lock_guard lock(mutex_);
    return overLimit_;
}

ReceivedBlocks::Taken ReceivedBlocks::TakeData(DataBufferList& blocks) {
    DataBufferList old;
    Taken taken;
    {
        const std::lock_guard lock(mutex_);
        taken.received = received_;
        // Done before the empty check, so even a take that finds no blocks reports the received
        // count and lifts a pause.
        taken.resume = std::exchange(overLimit_, false);
        if (blocks_.empty()) return taken;
        held_ = 0;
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
