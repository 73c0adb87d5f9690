#pragma once

#include "platform/files/FileDescriptor.h"

#include <cstdint>
#include <memory>

namespace plat {

/// A descriptor that its owner and the spans it gave out hold together: a
/// span waiting to be sent keeps the file open after its owner has closed
/// or replaced it, without a descriptor of its own for every span.
using SharedFileDescriptor = std::shared_ptr<const FileDescriptor>;

/// `length` bytes of a file from `offset`, so they can be sent from the file
/// without being copied. A span without an open file holds nothing.
struct FileSpan {
    SharedFileDescriptor file;
    std::int64_t offset = 0;
    std::int64_t length = 0;

    bool valid() const { return file && file->valid(); }
    int descriptor() const { return valid() ? file->get() : -1; }
};

}  // namespace plat
