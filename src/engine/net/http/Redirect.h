#pragma once

#include <cstdint>
#include <string_view>

namespace communicate::detail {

/// A 3xx reply that names where to go: one the network follows itself
/// rather than hands to its caller.
inline bool IsRedirect(std::int32_t status, std::string_view location) {
    return status >= 300 && status <= 399 && !location.empty();
}

}  // namespace communicate::detail
