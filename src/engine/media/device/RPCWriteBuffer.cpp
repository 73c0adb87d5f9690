/*
 * Builds a message in a growing byte block. Integer writes are split into little-endian bytes and
 * pass through write_bytes, which places them at the position and tracks the highest end reached;
 * take_data finally hands over the block once.
 */
#include "engine/media/device/RPCWriteBuffer.h"

#include <algorithm>
#include <cstring>

namespace PlimoPlayer {

// Capacity reserves memory and limits seek only; writes may grow past it, so the sender has to
// compare length() with the packet size.
RPCWriteBuffer::RPCWriteBuffer(std::size_t capacity) : _mem_size(capacity) { _data.reserve(capacity); }

void RPCWriteBuffer::writeLittleEndian(std::uint64_t value, std::size_t size) {
    std::uint8_t bytes[8];
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    write_bytes(bytes, size);
}

void RPCWriteBuffer::write_int8(std::int8_t value) { writeLittleEndian(static_cast<std::uint8_t>(value), 1); }
void RPCWriteBuffer::write_int16(std::int16_t value) { writeLittleEndian(static_cast<std::uint16_t>(value), 2); }
void RPCWriteBuffer::write_int32(std::int32_t value) { writeLittleEndian(static_cast<std::uint32_t>(value), 4); }
void RPCWriteBuffer::write_int64(std::int64_t value) { writeLittleEndian(static_cast<std::uint64_t>(value), 8); }

void RPCWriteBuffer::write_bytes(const void* data, std::size_t size) {
    const std::size_t end = _pos + size;
    if (_data.size() < end) _data.resize(end, 0);
    // The check keeps a null pointer with size 0 away from memcpy.
    if (size > 0) std::memcpy(_data.data() + _pos, data, size);
    _pos = end;
    // Rewriting earlier bytes after a seek back does not shorten the message.
    _length = std::max(_length, end);
}

bool RPCWriteBuffer::seek(std::size_t pos) {
    if (pos >= _mem_size) return false;
    // Length is left alone, so a gap counts only once something is written after it: 4 bytes, seek
    // to 12, 4 more bytes make 16.
    if (_data.size() < pos) _data.resize(pos, 0);
    _pos = pos;
    return true;
}

std::vector<std::uint8_t> RPCWriteBuffer::take_data() {
    if (_taken) return {};
    _taken = true;
    _data.resize(_length);
    return std::move(_data);
}

}  // namespace PlimoPlayer
