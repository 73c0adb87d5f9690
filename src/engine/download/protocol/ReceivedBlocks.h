#pragma once

#include "engine/download/protocol/DataBuffer.h"

#include <cstdint>
#include <mutex>

namespace engine {

/// The blocks a protocol received and the task has not taken yet, and the
/// bytes received in all.
///
/// Thread contract: `Append` comes from the network's or the peer-to-peer
/// manager's threads, `TakeData` and `ForgetReceived` from the executor; one
/// mutex guards the list and the count and nothing is called out while it
/// is held.
class ReceivedBlocks {
public:
    /// What one take handed over.
    struct Taken {
        /// In the blocks taken now.
        std::int64_t bytes = 0;
        /// Appended since the last `ForgetReceived`, the blocks taken now
        /// included. Read under the same lock as the list: a count kept
        /// apart could lag a block already taken, and a take of the last
        /// block would not see the file complete.
        std::int64_t received = 0;
        /// The list had held more than its limit: the reader may go on.
        bool resume = false;
    };
    /// What one bounded append did.
    struct Appended {
        /// The task needs a data-ready event.
        bool wasEmpty = false;
        /// The list holds more than the limit for the first time since the
        /// last take: the reader should pause until the next take.
        bool pause = false;
    };

    /// True when the list was empty before: the task then needs a data-ready
    /// event.
    bool Append(std::shared_ptr<DataBuffer> block);
    /// `Append` that also flags the list as over `limit` bytes; the flag and
    /// the count change under one lock with the take, so a pause is always
    /// followed by a take that lifts it.
    Appended Append(std::shared_ptr<DataBuffer> block, std::int64_t limit);
    /// Whether the list is over its limit and not taken since.
    bool IsOverLimit() const;
    /// Swaps the list into `blocks` (their old content is freed); an empty
    /// list takes no bytes and leaves `blocks` alone.
    Taken TakeData(DataBufferList& blocks);
    /// Starts the received count over; the blocks not taken stay.
    void ForgetReceived();

private:
    mutable std::mutex mutex_;
    DataBufferList blocks_;
    std::int64_t received_ = 0;
    std::int64_t held_ = 0;  // in `blocks_`
    bool overLimit_ = false;
};

}  // namespace engine
