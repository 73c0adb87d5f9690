#pragma once

#include "engine/core/Allocation.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace PlimoPlayer {

class BlockPool;

/// Hands a block back to the pool it came from (defined with `BlockPool`).
void returnToPool(BlockPool& pool, std::uint8_t* bytes) noexcept;

/// Releases an engine byte block: back to its pool when it came from one,
/// else with the engine's release.
struct EngineBytesRelease {
    BlockPool* pool = nullptr;

    void operator()(std::uint8_t* bytes) const {
        if (pool != nullptr) {
            returnToPool(*pool, bytes);
        } else {
            engineRelease(bytes);
        }
    }
};

/// A byte block handed between engine parts (PCM, packets); whoever holds
/// it owns it. `release()` hands the raw block to code that frees it with
/// `engineRelease`, which a pooled block (non-null `get_deleter().pool`)
/// never may.
using EngineBytes = std::unique_ptr<std::uint8_t, EngineBytesRelease>;

/// A new uninitialised block of `size` bytes, or null when memory is short.
inline EngineBytes allocateEngineBytes(std::size_t size) {
    return EngineBytes(static_cast<std::uint8_t*>(::operator new(size, std::nothrow)));
}

}  // namespace PlimoPlayer
