/*
 * Encodes and decodes lengths of up to 31 bits in one to six bytes, with the byte count given by
 * the leading one bits of the first byte and six value bits in each byte after it.
 */
#include "engine/p2p/packet/ExtensionLength.h"

namespace mobilep2p::push {

namespace {

// Continuation bytes after a lead byte, or -1 for a byte that cannot lead.
int ContinuationCount(std::uint8_t lead) {
    if (lead < 0x80) return 0;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start an overlong form.
    if (lead < 0xC2) return -1;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    if (lead < 0xFE) return 5;
    return -1;
}

std::optional<std::uint32_t> Reject(common::ByteBuffer& reader) {
    // From the end, the skip is sure to overrun, and later reads find no bytes to misread.
    reader.SetPosition(reader.GetSize());
    reader.Skip(1);  // sets the error flag
    return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> EncodeExtensionLength(std::uint32_t value) {
    // The top bit is dropped, not refused: 0x80000000 is encoded as 0.
    value &= 0x7FFFFFFF;
    if (value < 0x80) return {static_cast<std::uint8_t>(value)};
    // With n continuation bytes, 5n + 6 bits fit: 11, 16, 21, 26 and 31.
    int continuations = 1;
    while (continuations < 5 && (value >> (5 * continuations + 6)) != 0) ++continuations;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(continuations + 1));
    for (int i = continuations; i > 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
        value >>= 6;
    }
    // For 300 (0x12C) the loop stores 0xAC and leaves 4; the mark is 0xC0, giving C4 AC.
    const auto leadMark = static_cast<std::uint8_t>(0xFF00 >> (continuations + 1));
    bytes[0] = static_cast<std::uint8_t>(leadMark | value);
    return bytes;
}

std::optional<std::uint32_t> ReadExtensionLength(common::ByteBuffer& reader) {
    const std::uint8_t lead = reader.ReadU8();
    if (reader.HasError()) return Reject(reader);
    const int continuations = ContinuationCount(lead);
    if (continuations < 0) return Reject(reader);
    if (continuations == 0) return lead;
    std::uint32_t value = lead & (0x3Fu >> continuations);
    for (int i = 0; i < continuations; ++i) {
        const std::uint8_t next = reader.ReadU8();
        if (reader.HasError() || (next & 0xC0) != 0x80) return Reject(reader);
        value = (value << 6) | (next & 0x3Fu);
    }
    // Refuses values a shorter form could hold, such as anything below 0x800 in three bytes.
    if ((value >> (5 * continuations + 1)) == 0) return Reject(reader);
    return value;
}

}  // namespace mobilep2p::push
