/*
 * Manages contiguous storage whose used part is the first size_ bytes. Appending reserves room,
 * fills the tail and then commits, so size_ never covers unwritten bytes on that path.
 */
#include "engine/net/http/TStreamBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace communicate::detail {

void TStreamBuffer::Reserve(std::size_t count) {
    // With 1000 of 1024 bytes used, 100 more want 1100; doubling gives 2048, already a multiple of
    // kStep.
    const std::size_t wanted = size_ + count;
    if (wanted <= capacity_) return;
    // Doubling keeps a buffer that grows by reads from copying its bytes
    // again at every step.
    const std::size_t capacity = (std::max(wanted, capacity_ * 2) + kStep - 1) / kStep * kStep;
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

void TStreamBuffer::Append(const std::uint8_t* data, std::size_t count) {
    if (count == 0) return;
    std::memcpy(AppendSpace(count).data(), data, count);
    Commit(count);
}

std::span<std::uint8_t> TStreamBuffer::AppendSpace(std::size_t count) {
    Reserve(count);
    // The span is valid only until the storage is next replaced, by growth or a swap.
    return {bytes_.get() + size_, count};
}

void TStreamBuffer::Erase(std::size_t offset, std::size_t count) {
    if (offset >= size_) return;
    // Clamping against the remainder avoids overflow in offset + count when count is huge.
    const std::size_t end = offset + std::min(count, size_ - offset);
    std::memmove(bytes_.get() + offset, bytes_.get() + end, size_ - end);
    size_ -= end - offset;
}

void TStreamBuffer::MoveAppend(TStreamBuffer& from) {
    // Swaps only if that does not lose the larger allocation; otherwise the bytes are copied.
    if (size_ == 0 && capacity_ <= from.capacity_) {
        std::swap(bytes_, from.bytes_);
        std::swap(capacity_, from.capacity_);
        size_ = std::exchange(from.size_, 0);
    } else {
        Append(from.Data(), from.Size());
        from.Reset();
    }
}

}  // namespace communicate::detail
