#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace communicate::detail {

/// A byte buffer that grows in 1024-byte steps and never shrinks its
/// capacity, so a connection that keeps receiving reuses one allocation.
///
/// Thread contract: none; the owner guards it.
class TStreamBuffer {
public:
    static constexpr std::size_t kStep = 1024;

    /// Makes room for `count` more bytes beyond the used size.
    void Reserve(std::size_t count);
    void Append(const std::uint8_t* data, std::size_t count);
    void Append(std::span<const std::uint8_t> bytes) { Append(bytes.data(), bytes.size()); }
    /// Removes `count` bytes from `offset` on (clamped to the used size).
    void Erase(std::size_t offset, std::size_t count);
    void Reset() { bytes_.clear(); }
    /// Appends all of `from` and empties it; into an empty buffer the storage
    /// changes hands instead of being copied.
    void MoveAppend(TStreamBuffer& from);

    const std::uint8_t* Data() const { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    std::size_t Capacity() const { return bytes_.capacity(); }
    bool Empty() const { return bytes_.empty(); }
    std::span<const std::uint8_t> Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace communicate::detail
