#pragma once

#include <cstddef>
#include <limits>

namespace PlimoPlayer {

/// The program-wide allocation rule: a request of `n` bytes asks the system
/// for `n` rounded up to a multiple of 4, plus 8 bytes of slack behind the
/// object. A request too large to round saturates, so the system refuses it
/// instead of handing out a short block.
constexpr std::size_t allocationSize(std::size_t n) {
    constexpr std::size_t largest = std::numeric_limits<std::size_t>::max() - 11;
    if (n > largest) return std::numeric_limits<std::size_t>::max();
    return ((n + 3) & ~std::size_t{3}) + 8;
}

/// The engine's release function: frees memory taken by the allocation rule
/// without running a destructor.
inline void engineRelease(void* memory) { ::operator delete(memory); }

}  // namespace PlimoPlayer
