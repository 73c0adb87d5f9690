#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PlimoPlayer {

/// Reads little-endian values from a packet the device sent. The packet is
/// the peer's, so every read checks that the value lies inside it and
/// answers false (reading nothing) when it does not.
class RPCReadBuffer {
public:
    RPCReadBuffer(const std::uint8_t* data, std::size_t length) : _data(data), _len(length) {}

    bool read_char(std::int8_t& value);
    bool read_int16(std::int16_t& value);
    bool read_int32(std::int32_t& value);
    bool read_int64(std::int64_t& value);
    /// A copy of the next `length` bytes.
    bool read_bytes(std::size_t length, std::vector<std::uint8_t>& bytes);
    std::size_t remaining() const { return _len - _pos; }

private:
    bool readLittleEndian(std::size_t size, std::uint64_t& value);

    const std::uint8_t* _data;
    std::size_t _len;
    std::size_t _pos = 0;
};

}  // namespace PlimoPlayer
