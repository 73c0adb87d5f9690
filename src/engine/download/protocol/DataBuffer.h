#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

/// A block of received bytes at an offset of the file, with its own copy of
/// the bytes from a pool shared by all blocks. Lives only in a shared pointer
/// made by `Make`, whose deleter frees the copy and then the record.
struct DataBuffer {
    struct DataBufferDeleter {
        void operator()(DataBuffer* buffer) const;
    };

    /// Copies `length` bytes (none when `length` is 0 or below).
    static std::shared_ptr<DataBuffer> Make(std::int64_t offset, const std::uint8_t* bytes, std::int32_t length);

    std::int64_t offset = 0;
    std::uint8_t* data = nullptr;
    std::int32_t length = 0;

private:
    std::size_t allocated_ = 0;  // what `data` was allocated with

    DataBuffer() = default;
    ~DataBuffer() = default;
};

using DataBufferList = std::vector<std::shared_ptr<DataBuffer>>;

}  // namespace engine
