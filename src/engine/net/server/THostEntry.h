#pragma once

#include <cstdint>
#include <string>

namespace communicate::detail {

/// One server of a list: a host name or a dotted address, and a port above 0.
struct THostEntry {
    std::string host;
    std::int32_t port = 0;

    bool operator==(const THostEntry&) const = default;
};

}  // namespace communicate::detail
