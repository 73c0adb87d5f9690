#pragma once

#include <cstdint>

namespace plimo_p2p::detail {

/// A byte range the engine reads from; the file fills it first.
struct ReadRange {
    std::int64_t offset = 0;
    /// Negative: to the end of the file.
    std::int64_t length = 0;
    /// Some block in it is still missing.
    bool active = false;
};

}  // namespace plimo_p2p::detail
