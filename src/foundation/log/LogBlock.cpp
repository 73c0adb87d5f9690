/*
 * Packs a run of text into one compressed block behind a checksummed header, and turns a file's
 * bytes back into the text of the blocks that survived. Both directions share the header helpers,
 * so the order in which encoding writes the fields must match the offsets at which decoding reads
 * them. Decoding walks from the front: an intact block advances by its full size, anything else is
 * counted as damage up to the next magic.
 */
#include "foundation/log/LogBlock.h"

#include <zlib.h>

#include <array>
#include <cstdint>

namespace applog {
namespace {

constexpr std::string_view kMagic = "PLOG";
constexpr std::size_t kHeaderSize = 16;
// Far above any block the appender writes; a damaged length must not make
// the reader allocate without bound.
constexpr std::uint32_t kMaxTextLength = 16 * 1024 * 1024;

void putU32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint32_t getU32(std::string_view in) {
    std::uint32_t value = 0;
    // Going through unsigned char keeps bytes of 0x80 and above from sign-extending over the
    // higher ones. The bytes 10 01 00 00 (hex) give 0x10 | 0x01 << 8 = 272.
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return value;
}

std::uint32_t crcOf(std::string_view text) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

/// The text of the block at the start of `content` and the block's size.
std::optional<std::pair<std::string, std::size_t>> decodeBlockAt(std::string_view content) {
    if (content.size() < kHeaderSize || content.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    const std::uint32_t textLength = getU32(content.substr(4));
    const std::uint32_t compressedLength = getU32(content.substr(8));
    const std::uint32_t crc = getU32(content.substr(12));
    // The size check above keeps this subtraction from wrapping below zero.
    if (textLength > kMaxTextLength || compressedLength > content.size() - kHeaderSize) return std::nullopt;
    std::string text(textLength, '\0');
    // Both lengths go in and come out: `produced` enters as the room in `text` and returns as the
    // bytes written, `consumed` enters as the input size and returns as the bytes used.
    uLongf produced = textLength;
    uLong consumed = compressedLength;
    const int result = ::uncompress2(reinterpret_cast<Bytef*>(text.data()), &produced,
                                     reinterpret_cast<const Bytef*>(content.data() + kHeaderSize), &consumed);
    // A damaged length that reaches past the stream's end would otherwise
    // take the blocks after it along.
    if (result != Z_OK || consumed != compressedLength || produced != textLength || crcOf(text) != crc)
        return std::nullopt;
    return std::make_pair(std::move(text), kHeaderSize + compressedLength);
}

}  // namespace

std::optional<std::string> encodeLogBlock(std::string_view text) {
    if (text.size() > kMaxTextLength) return std::nullopt;
    uLongf compressedLength = ::compressBound(static_cast<uLong>(text.size()));
    std::string block;
    // Room for zlib's worst case; the block is trimmed once the real length is known.
    block.resize(kHeaderSize + compressedLength);
    if (::compress2(reinterpret_cast<Bytef*>(block.data() + kHeaderSize), &compressedLength,
                    reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                    Z_DEFAULT_COMPRESSION) != Z_OK)
        return std::nullopt;
    block.resize(kHeaderSize + compressedLength);
    std::string header(kMagic);
    putU32(header, static_cast<std::uint32_t>(text.size()));
    putU32(header, static_cast<std::uint32_t>(compressedLength));
    putU32(header, crcOf(text));
    // The magic and three u32 make exactly 16 bytes, so the compressed bytes behind them stay in
    // place.
    block.replace(0, kHeaderSize, header);
    return block;
}

DecodedLog decodeLogBlocks(std::string_view content) {
    DecodedLog result;
    std::size_t at = 0;
    while (at < content.size()) {
        if (auto block = decodeBlockAt(content.substr(at))) {
            result.text += block->first;
            at += block->second;
            continue;
        }
        // Resynchronise on the next block start after the damage.
        const std::size_t next = content.find(kMagic, at + 1);
        // The search starts one byte on, so a damaged block whose own magic is readable cannot be
        // found again and stall the loop. With such a block at 100 and the next magic at 140, 40
        // bytes are skipped.
        const std::size_t skipped = (next == std::string_view::npos ? content.size() : next) - at;
        result.damagedBytes += skipped;
        at += skipped;
    }
    return result;
}

}  // namespace applog
