#pragma once

#include <cstdint>

namespace engine {

/// A run of bytes of a file: [offset, offset + length).
struct ByteRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;

    bool operator==(const ByteRange&) const = default;
};

}  // namespace engine
