#include "engine/net/http/TStreamBuffer.h"

#include <algorithm>

namespace communicate::detail {

void TStreamBuffer::Reserve(std::size_t count) {
    const std::size_t wanted = bytes_.size() + count;
    if (wanted <= bytes_.capacity()) return;
    bytes_.reserve((wanted + kStep - 1) / kStep * kStep);
}

void TStreamBuffer::Append(const std::uint8_t* data, std::size_t count) {
    if (count == 0) return;
    Reserve(count);
    bytes_.insert(bytes_.end(), data, data + count);
}

void TStreamBuffer::Erase(std::size_t offset, std::size_t count) {
    if (offset >= bytes_.size()) return;
    const std::size_t end = offset + std::min(count, bytes_.size() - offset);
    bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes_.begin() + static_cast<std::ptrdiff_t>(end));
}

void TStreamBuffer::MoveAppend(TStreamBuffer& from) {
    if (bytes_.empty() && bytes_.capacity() <= from.bytes_.capacity()) {
        bytes_.swap(from.bytes_);
    } else {
        Append(from.Data(), from.Size());
    }
    from.Reset();
}

}  // namespace communicate::detail
