#pragma once

#include "engine/core/EngineBytes.h"
#include "engine/core/Mutex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// Byte blocks that come back here when their `EngineBytes` releases them,
/// so that a producer handing one block per frame to another thread stops
/// allocating once the pool holds as many blocks as are ever in flight. A
/// block keeps its capacity and serves any request that fits it.
///
/// Thread contract: any thread takes and releases blocks. The pool must
/// outlive every block it handed out.
class BlockPool {
public:
    BlockPool() = default;
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    /// An uninitialised block of at least `size` bytes, or null when memory
    /// is short.
    EngineBytes take(std::size_t size);

private:
    friend void returnToPool(BlockPool& pool, std::uint8_t* bytes) noexcept;
    void give(std::uint8_t* bytes) noexcept;

    Mutex mutex_;
    std::vector<std::uint8_t*> kept_;  // under mutex_; blocks by their headers
};

}  // namespace PlimoPlayer
