#pragma once

#include "engine/download/protocol/DataBuffer.h"

#include <cstdint>
#include <mutex>

namespace engine {

/// The blocks a protocol received and the task has not taken yet.
///
/// Thread contract: `Append` comes from the network's or the peer-to-peer
/// manager's threads, `TakeData` from the executor; one mutex
/// guards the list and nothing is called out while it is held.
class ReceivedBlocks {
public:
    /// True when the list was empty before: the task then needs a data-ready
    /// event.
    bool Append(std::shared_ptr<DataBuffer> block);
    /// Swaps the list into `blocks` (their old content is freed) and returns
    /// the byte total; an empty list returns 0 and leaves `blocks` alone.
    std::int64_t TakeData(DataBufferList& blocks);

private:
    std::mutex mutex_;
    DataBufferList blocks_;
};

}  // namespace engine
