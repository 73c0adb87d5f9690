/*
 * Decodes integers and byte runs from a borrowed packet through one read position. Integer reads
 * go through a common little-endian routine that checks the bounds and then advances, so a failed
 * read leaves both the position and the caller's value as they were.
 */
#include "engine/media/device/RPCReadBuffer.h"

namespace PlimoPlayer {

bool RPCReadBuffer::readLittleEndian(std::size_t size, std::uint64_t& value) {
    // Comparing with what is left, and not adding size to the position, cannot overflow.
    if (remaining() < size) return false;
    value = 0;
    // Widened before the shift, since shifting an int by 32 or more is undefined. Bytes 34 12
    // (hex) give 0x1234.
    for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(_data[_pos + i]) << (8 * i);
    _pos += size;
    return true;
}

bool RPCReadBuffer::read_char(std::int8_t& value) {
    std::uint64_t raw = 0;
    if (!readLittleEndian(1, raw)) return false;
    value = static_cast<std::int8_t>(raw);
    return true;
}

bool RPCReadBuffer::read_int16(std::int16_t& value) {
    std::uint64_t raw = 0;
    if (!readLittleEndian(2, raw)) return false;
    // The narrowing restores the sign: bytes FF FF arrive as 65535 and become -1.
    value = static_cast<std::int16_t>(raw);
    return true;
}

bool RPCReadBuffer::read_int32(std::int32_t& value) {
    std::uint64_t raw = 0;
    if (!readLittleEndian(4, raw)) return false;
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool RPCReadBuffer::read_int64(std::int64_t& value) {
    std::uint64_t raw = 0;
    if (!readLittleEndian(8, raw)) return false;
    value = static_cast<std::int64_t>(raw);
    return true;
}

bool RPCReadBuffer::read_bytes(std::size_t length, std::vector<std::uint8_t>& bytes) {
    if (remaining() < length) return false;
    bytes.assign(_data + _pos, _data + _pos + length);
    _pos += length;
    return true;
}

}  // namespace PlimoPlayer
