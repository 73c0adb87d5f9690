/*
 * Moves a bounded cursor over memory that the caller owns and must keep alive. Reads go through
 * one helper that clips the count, advances the position and records a shortfall; writes do their
 * own clipping and also grow the size. The error flag is sticky, and the string, blob and
 * reference reads refuse to go on once it is set, whereas the integer and raw reads still take
 * what is left.
 */
#include "engine/net/common/ByteBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace common {

void ByteBuffer::InitWriter(std::uint8_t* memory, std::int32_t capacity, std::int32_t size) {
    memory_ = memory;
    reading_ = false;
    error_ = false;
    capacity_ = capacity;
    size_ = size;
    position_ = 0;
}

void ByteBuffer::InitReader(const std::uint8_t* memory, std::int32_t length) {
    // A reader never writes through the pointer.
    memory_ = const_cast<std::uint8_t*>(memory);
    reading_ = true;
    error_ = false;
    capacity_ = length;
    size_ = length;
    position_ = 0;
}

// The limit is the capacity, not the size. A position that was set out of range gives 0 here
// instead of an invalid pointer.
std::int32_t ByteBuffer::Left() const { return position_ >= 0 && position_ < capacity_ ? capacity_ - position_ : 0; }

// `n` must be positive, which the callers check or guarantee by a constant. When nothing is left,
// `data` is not set, so callers look at the count first.
std::int32_t ByteBuffer::Take(std::int32_t n, const std::uint8_t*& data) {
    const std::int32_t left = Left();
    if (left == 0) {
        error_ = true;
        return 0;
    }
    const std::int32_t count = std::min(n, left);
    if (count < n) error_ = true;
    data = memory_ + position_;
    position_ += count;
    return count;
}

std::uint8_t ByteBuffer::ReadU8() {
    const std::uint8_t* data = nullptr;
    return Take(1, data) == 1 ? data[0] : 0;
}

std::uint16_t ByteBuffer::ReadU16() {
    const std::uint8_t* data = nullptr;
    switch (Take(2, data)) {
        case 2: return static_cast<std::uint16_t>(data[0] | (data[1] << 8));
        case 1: return data[0];
        default: return 0;
    }
}

std::int32_t ByteBuffer::Read(void* destination, std::int32_t n) {
    if (n <= 0) return 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::uint8_t* data = nullptr;
    const std::int32_t count = Take(n, data);
    if (count > 0) std::memcpy(out, data, static_cast<std::size_t>(count));
    // Fills the remainder with zeros so that the destination is fully defined even after a short
    // read.
    std::memset(out + count, 0, static_cast<std::size_t>(n - count));
    return count;
}

std::int32_t ByteBuffer::Skip(std::int32_t n) {
    if (n <= 0) return 0;
    const std::uint8_t* data = nullptr;
    return Take(n, data);
}

std::int32_t ByteBuffer::Write(const void* source, std::int32_t n) {
    if (position_ < 0 || position_ >= capacity_) {
        error_ = true;
        return 0;
    }
    // With size 4, position 6 and capacity 8, writing 3 bytes zeroes bytes 4 and 5, copies 2
    // bytes, sets the error flag and ends with size 8.
    if (position_ > size_) {
        const std::int32_t gapStart = std::max(size_, 0);
        std::memset(memory_ + gapStart, 0, static_cast<std::size_t>(position_ - gapStart));
    }
    const std::int32_t wanted = std::max(n, 0);
    const std::int32_t count = std::min(wanted, capacity_ - position_);
    if (count < wanted) error_ = true;
    if (count > 0) std::memcpy(memory_ + position_, source, static_cast<std::size_t>(count));
    position_ += count;
    // Overwriting earlier bytes never shrinks the size.
    size_ = std::max(size_, position_);
    return count;
}

std::string ByteBuffer::ReadString(std::int32_t n) {
    if (n <= 0 || error_) return {};
    const std::uint8_t* data = nullptr;
    // A text cut short still returns the bytes that were there; the flag set now makes the next
    // call return an empty one.
    const std::int32_t count = Take(n, data);
    return count > 0 ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count))
                     : std::string();
}

std::vector<std::uint8_t> ByteBuffer::ReadBlob(std::int32_t n) {
    if (n <= 0 || error_) return {};
    const std::uint8_t* data = nullptr;
    const std::int32_t count = Take(n, data);
    return count > 0 ? std::vector<std::uint8_t>(data, data + count) : std::vector<std::uint8_t>();
}

// `data` points into the caller's memory and is valid only as long as that memory is.
bool ByteBuffer::ReadRef(std::int32_t n, const std::uint8_t*& data, std::int32_t& count) {
    if (n <= 0 || error_) return false;
    count = Take(n, data);
    return count > 0;
}

std::int32_t ByteBuffer::Seek(std::int32_t offset, int origin) {
    std::int64_t target = -1;
    switch (origin) {
        case 0: target = offset; break;
        // The sum is made in 64 bits so that it cannot overflow before the range check.
        case 1: target = std::int64_t{position_} + offset; break;
        case 2: target = std::int64_t{size_} + offset; break;
        default: break;
    }
    const bool fits =
        target >= std::numeric_limits<std::int32_t>::min() && target <= std::numeric_limits<std::int32_t>::max();
    // Positions outside the buffer are stored too and no error is set here; the next read or write
    // that needs bytes reports it.
    position_ = fits ? static_cast<std::int32_t>(target) : -1;
    return position_;
}

}  // namespace common
