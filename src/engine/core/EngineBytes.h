#pragma once

#include "engine/core/Allocation.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace PlimoPlayer {

/// Releases an engine-allocated byte block with the engine's release.
struct EngineBytesRelease {
    void operator()(std::uint8_t* bytes) const { engineRelease(bytes); }
};

/// A byte block handed between engine parts (PCM, packets); whoever holds
/// it owns it. `release()` hands the raw block to code that frees it with
/// `engineRelease`.
using EngineBytes = std::unique_ptr<std::uint8_t, EngineBytesRelease>;

/// A new uninitialised block of `size` bytes, or null when memory is short.
inline EngineBytes allocateEngineBytes(std::size_t size) {
    return EngineBytes(static_cast<std::uint8_t*>(::operator new(size, std::nothrow)));
}

}  // namespace PlimoPlayer
