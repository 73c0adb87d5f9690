/*
 * Appends packet fields through a ByteBuffer laid over the caller's memory, which must live as
 * long as the writer. Variable parts are limited before their count is written, and Bytes finally
 * copies the result out, so the memory can then be reused.
 */
#include "engine/p2p/packet/PacketWriter.h"

#include <algorithm>

namespace mobilep2p::push {

namespace {

constexpr std::size_t kShortTextMax = 255;
constexpr std::size_t kLongTextMax = 65535;
constexpr std::size_t kBlockNumbersMax = 255;

}  // namespace

PacketWriter::PacketWriter(std::span<std::uint8_t> memory) : memory_(memory) {
    buffer_.InitWriter(memory_.data(), static_cast<std::int32_t>(memory_.size()), 0);
}

void PacketWriter::PutHash(common::HashBytes hash) {
    buffer_.Write(hash.data(), static_cast<std::int32_t>(hash.size()));
}

void PacketWriter::PutIPv4(const communicate::TInAddr& addr) { buffer_.Write(addr.address.data(), 4); }

void PacketWriter::PutShortText(std::string_view text) {
    // The cut counts bytes, not characters, so it may split a multi-byte character at the end.
    const std::size_t length = std::min(text.size(), kShortTextMax);
    Put(static_cast<std::uint8_t>(length));
    PutRaw(text.substr(0, length));
}

void PacketWriter::PutLongText(std::string_view text) {
    const std::size_t length = std::min(text.size(), kLongTextMax);
    Put(static_cast<std::uint16_t>(length));
    PutRaw(text.substr(0, length));
}

void PacketWriter::PutRaw(std::string_view bytes) {
    // An empty write at the capacity would count as an overflow.
    if (!bytes.empty()) buffer_.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// A block has the same layout as a long text, so it shares that code and its limit of 65,535
// bytes.
void PacketWriter::PutBlock(std::span<const std::uint8_t> bytes) {
    PutLongText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void PacketWriter::PutBlockNumbers(std::span<const std::uint32_t> blocks) {
    const std::size_t count = std::min(blocks.size(), kBlockNumbersMax);
    Put(static_cast<std::uint8_t>(count));
    for (const std::uint32_t block : blocks.first(count)) Put(block);
}

std::vector<std::uint8_t> PacketWriter::Bytes() const {
    // The clamp keeps the copy within the memory whatever position the buffer reports. An overflow
    // is not signalled here; Overflowed tells it.
    const auto written = static_cast<std::size_t>(std::clamp(buffer_.GetPosition(), 0, buffer_.GetCapacity()));
    return {memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(written)};
}

}  // namespace mobilep2p::push
