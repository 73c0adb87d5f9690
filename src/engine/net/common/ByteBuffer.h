#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace common {

/// A cursor over caller-owned memory for building and parsing packets and
/// records. Integers travel in the host's (little-endian) order: callers pass
/// a value's own bytes. The buffer never allocates; reads and writes are
/// bounded by the capacity and an operation cut short at an end sets the
/// error flag, which only a new initialisation clears. A position outside
/// 0..capacity counts as having no bytes left.
///
/// Thread contract: used by one thread at a time; not locked.
class ByteBuffer {
public:
    /// A writer over `capacity` bytes; `size` marks bytes already present
    /// (writing still starts at position 0).
    void InitWriter(std::uint8_t* memory, std::int32_t capacity, std::int32_t size);
    /// A reader over `length` bytes.
    void InitReader(const std::uint8_t* memory, std::int32_t length);

    std::uint8_t ReadU8();
    /// Little-endian; with one byte left gives that byte, consumes it and sets
    /// the error flag.
    std::uint16_t ReadU16();
    /// Copies up to `n` bytes; the part of `destination` that could not be
    /// filled is zeroed. The count copied.
    std::int32_t Read(void* destination, std::int32_t n);
    /// The count skipped; n <= 0 does nothing.
    std::int32_t Skip(std::int32_t n);
    /// Zero-fills any gap between the size and the position, then writes up
    /// to `n` bytes. The count written.
    std::int32_t Write(const void* source, std::int32_t n);
    /// Empty when n <= 0 or the error flag is set.
    std::string ReadString(std::int32_t n);
    std::vector<std::uint8_t> ReadBlob(std::int32_t n);
    /// Points at up to `n` bytes inside the buffer without copying and
    /// advances; false when nothing is available.
    bool ReadRef(std::int32_t n, const std::uint8_t*& data, std::int32_t& count);

    std::int32_t GetPosition() const { return position_; }
    void SetPosition(std::int32_t position) { position_ = position; }
    /// `origin` 0 start, 1 position, 2 size; the new position, or -1 (which
    /// also becomes the position) for another origin or a position beyond
    /// 32 bits.
    std::int32_t Seek(std::int32_t offset, int origin);

    bool HasError() const { return error_; }
    bool IsReading() const { return reading_; }
    std::int32_t GetSize() const { return size_; }
    std::int32_t GetCapacity() const { return capacity_; }

private:
    std::int32_t Left() const;
    // Takes up to `n` bytes at the position for reading: their start and count.
    std::int32_t Take(std::int32_t n, const std::uint8_t*& data);

    std::uint8_t* memory_ = nullptr;
    bool reading_ = false;
    bool error_ = false;
    std::int32_t capacity_ = 0;
    std::int32_t size_ = 0;
    std::int32_t position_ = 0;
};

}  // namespace common
