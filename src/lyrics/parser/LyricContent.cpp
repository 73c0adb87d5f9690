/*
 * Turns the stored content of a lyric record into a dictionary, choosing the decoding and the
 * parser by content type. Each path gets UTF-8 text first and gives nothing when that fails.
 */
#include "lyrics/parser/LyricContent.h"

#include "foundation/crypto/Base64Decoded.h"
#include "lyrics/parser/ParseStringToArray.h"
#include "lyrics/parser/ZQLyricParser.h"
#include "platform/text/Base64.h"
#include "platform/text/Utf16.h"

#include <cstdint>
#include <span>
#include <string>

namespace {

std::optional<std::string> strictText(std::string_view content) {
    const std::optional<plat::Bytes> bytes = plat::base64Decode(content);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    // Checked before parsing, because Base64 can carry arbitrary bytes.
    if (!plat::isValidUtf8(text)) return std::nullopt;
    return text;
}

}  // namespace

std::optional<LyricDictionary> lyricDictionaryFromContent(int contentType, std::string_view content) {
    switch (contentType) {
        case static_cast<int>(LyricContentType::Zql): {
            const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(content.data()),
                                                    content.size());
            // This content is binary under its Base64, so it is unscrambled and inflated before
            // there is text to parse.
            const std::optional<std::string> text = ZQLyricParser::parseWithLyricContent(base64Decoded(raw));
            if (!text) return std::nullopt;
            return zqlParseToDictionary(*text);
        }
        case static_cast<int>(LyricContentType::Lrc): {
            const std::optional<std::string> text = strictText(content);
            if (!text) return std::nullopt;
            return lrcParseToDictionary(*text);
        }
        case static_cast<int>(LyricContentType::Text): {
            const std::optional<std::string> text = strictText(content);
            if (!text) return std::nullopt;
            return textParseToDictionary(*text);
        }
        // The type arrives as a plain int, so a number outside the enum ends here.
        default: return std::nullopt;
    }
}
