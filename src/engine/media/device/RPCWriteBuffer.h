#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// A growable block that device messages are written into, little-endian,
/// at a write position. The block is zero-filled as it grows, so what a
/// message does not write is padding of zero bytes.
class RPCWriteBuffer {
public:
    explicit RPCWriteBuffer(std::size_t capacity);

    void write_int8(std::int8_t value);
    void write_int16(std::int16_t value);
    void write_int32(std::int32_t value);
    void write_int64(std::int64_t value);
    void write_bytes(const void* data, std::size_t size);
    /// Moves the write position; false (and no move) unless 0 <= pos < capacity.
    bool seek(std::size_t pos);

    /// The highest position written so far.
    std::size_t length() const { return _length; }
    /// Hands the block over, `length` bytes long; the buffer is empty after.
    std::vector<std::uint8_t> take_data();

private:
    void writeLittleEndian(std::uint64_t value, std::size_t size);

    std::size_t _mem_size;
    std::vector<std::uint8_t> _data;
    std::size_t _length = 0;
    bool _taken = false;
    std::size_t _pos = 0;
};

}  // namespace PlimoPlayer
