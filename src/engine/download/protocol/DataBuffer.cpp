#include "engine/download/protocol/DataBuffer.h"

#include <algorithm>
#include <memory_resource>

namespace engine {
namespace {

// Blocks come and go at the network's rate, each up to a few hundred KiB:
// fresh allocations of that size are mapped and unmapped every time, and
// every page of every block faults in. A pool hands the same pages back.
// Never destroyed: a block may be freed while static objects are torn down.
std::pmr::memory_resource& BlockMemory() {
    static auto* const pool = new std::pmr::synchronized_pool_resource(
        std::pmr::pool_options{.max_blocks_per_chunk = 0, .largest_required_pool_block = 1024 * 1024});
    return *pool;
}

}  // namespace

void DataBuffer::DataBufferDeleter::operator()(DataBuffer* buffer) const {
    if (buffer->data) BlockMemory().deallocate(buffer->data, buffer->allocated_);
    delete buffer;
}

std::shared_ptr<DataBuffer> DataBuffer::Make(std::int64_t offset, const std::uint8_t* bytes, std::int32_t length) {
    std::unique_ptr<DataBuffer, DataBufferDeleter> buffer(new DataBuffer);
    buffer->offset = offset;
    if (length > 0) {
        const auto size = static_cast<std::size_t>(length);
        buffer->data = static_cast<std::uint8_t*>(BlockMemory().allocate(size, 1));
        buffer->allocated_ = size;
        std::copy_n(bytes, length, buffer->data);
        buffer->length = length;
    }
    return std::shared_ptr<DataBuffer>(std::move(buffer));
}

}  // namespace engine
