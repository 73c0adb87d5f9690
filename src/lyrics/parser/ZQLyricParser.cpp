/*
 * Undoes the container's layers in order: drop the head, XOR the body, inflate it, check for
 * UTF-8.
 */
#include "lyrics/parser/ZQLyricParser.h"

#include "foundation/compress/ZlibInflate.h"
#include "platform/text/Utf16.h"

std::optional<std::string> ZQLyricParser::parseWithLyricContent(std::span<const std::uint8_t> content) {
    // Must come first, as the range below would otherwise start past the end.
    if (content.size() < kHeadLength) return std::nullopt;
    plat::Bytes body(content.begin() + kHeadLength, content.end());
    // The key repeats from the body's first byte, not from the head's.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] ^= kScrambleKey[i % kScrambleKey.size()];
    const std::optional<plat::Bytes> inflated = uncompressZippedData(body);
    if (!inflated) return std::nullopt;
    std::string text(inflated->begin(), inflated->end());
    if (!plat::isValidUtf8(text)) return std::nullopt;
    return text;
}

std::optional<plat::Bytes> ZQLyricParser::uncompressZippedData(std::span<const std::uint8_t> data) {
    return inflateZlibStream(data, kMaxInflatedLength);
}
