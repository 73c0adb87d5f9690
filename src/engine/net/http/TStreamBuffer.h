#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace communicate::detail {

/// A byte buffer that grows geometrically in 1024-byte steps and never
/// shrinks its capacity, so a connection that keeps receiving reuses one
/// allocation. A reader can receive straight into its free tail
/// (`AppendSpace`, then `Commit`), with no copy on the way.
///
/// Thread contract: none; the owner guards it.
class TStreamBuffer {
public:
    static constexpr std::size_t kStep = 1024;

    /// Makes room for `count` more bytes beyond the used size.
    void Reserve(std::size_t count);
    void Append(const std::uint8_t* data, std::size_t count);
    void Append(std::span<const std::uint8_t> bytes) { Append(bytes.data(), bytes.size()); }
    /// `count` writable bytes right after the used size; they count as used
    /// only once committed.
    std::span<std::uint8_t> AppendSpace(std::size_t count);
    /// Adds `count` bytes written into the space `AppendSpace` gave.
    void Commit(std::size_t count) { size_ += count; }
    /// Removes `count` bytes from `offset` on (clamped to the used size).
    void Erase(std::size_t offset, std::size_t count);
    void Reset() { size_ = 0; }
    /// Appends all of `from` and empties it; into an empty buffer the storage
    /// changes hands instead of being copied.
    void MoveAppend(TStreamBuffer& from);

    const std::uint8_t* Data() const { return bytes_.get(); }
    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }
    bool Empty() const { return size_ == 0; }
    std::span<const std::uint8_t> Bytes() const { return {bytes_.get(), size_}; }

private:
    // Left uninitialised: what is received or appended overwrites it anyway.
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace communicate::detail
