#pragma once

#include <atomic>
#include <cstdint>

namespace plat {

/// A number no earlier call returned, on any thread: an identity that,
/// unlike an address, no later object takes over.
inline std::uint64_t nextSerial() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace plat
