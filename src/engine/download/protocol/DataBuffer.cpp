#include "engine/download/protocol/DataBuffer.h"

#include <algorithm>

namespace engine {

void DataBuffer::DataBufferDeleter::operator()(DataBuffer* buffer) const {
    delete[] buffer->data;
    delete buffer;
}

std::shared_ptr<DataBuffer> DataBuffer::Make(std::int64_t offset, const std::uint8_t* bytes, std::int32_t length) {
    std::unique_ptr<DataBuffer, DataBufferDeleter> buffer(new DataBuffer);
    buffer->offset = offset;
    if (length > 0) {
        buffer->data = new std::uint8_t[static_cast<std::size_t>(length)];
        std::copy_n(bytes, length, buffer->data);
        buffer->length = length;
    }
    return std::shared_ptr<DataBuffer>(std::move(buffer));
}

}  // namespace engine
