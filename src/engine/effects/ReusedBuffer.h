#pragma once

#include <memory>

namespace PlimoPlayer {

/// Scratch storage that only grows, so per-block work allocates only when a
/// block is larger than any before. Every operation that may grow it
/// returns the storage, null when it has none (an allocation failure leaves
/// it empty). Thread contract: none; its owner serialises the calls.
class ReusedBuffer {
public:
    ReusedBuffer() = default;
    ReusedBuffer(const ReusedBuffer&) = delete;
    ReusedBuffer& operator=(const ReusedBuffer&) = delete;

    void release();
    /// Makes at least `len` bytes available; the contents are not kept when
    /// it grows.
    char* reserve(int len);
    /// As `reserve`, then zeroes the whole storage, which may exceed `len`.
    char* zeroFill(int len);
    /// As `reserve`, then copies `len` bytes from `src`, or writes `len`
    /// zeros when `src` is null.
    char* assign(const char* src, int len);

    char* data() const { return data_.get(); }
    int size() const { return size_; }

private:
    std::unique_ptr<char[]> data_;
    int size_ = 0;
};

}  // namespace PlimoPlayer
