#pragma once

#include "platform/files/FileDescriptor.h"

#include <cstdint>

namespace plat {

/// `length` bytes of a file from `offset`, through a descriptor of their
/// own, so they can be sent from the file without being copied. A span
/// without a valid descriptor holds nothing.
struct FileSpan {
    FileDescriptor file;
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

}  // namespace plat
