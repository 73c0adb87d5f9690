/*
 * Independent helpers for URL texts: escaping, splitting and reading JSON. The two encoders differ
 * in the bytes they hand to `percentEscape`, UTF-8 as given or GB18030. The splitters search for
 * separators without validating the URL or decoding escapes.
 */
#include "foundation/conveniences/URLString.h"

#include "foundation/LogHelper.h"
#include "platform/text/TextEncoding.h"
#include "platform/text/Utf16.h"
#include "platform/value/Json.h"

#include <algorithm>

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Escapes separators such as "/", "&" and "=" too, so it suits a single component and not a whole
// URL. A space becomes "%20".
std::string percentEscape(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Where `char` is signed, bytes from 0x80 up are negative, and the shift below would index
        // outside the table.
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace

std::string URLEncoding(std::string_view text) { return percentEscape(text); }

// "中" is converted to the bytes D6 D0 and gives "%D6%D0", where `URLEncoding` gives "%E4%B8%AD".
// Invalid UTF-8 is turned away before the conversion.
std::optional<std::string> gbEncoding(std::string_view text) {
    if (!plat::isValidUtf8(text)) return std::nullopt;
    const auto encoded = plat::convertEncoding(text, "UTF-8", "GB18030");
    if (!encoded) return std::nullopt;
    return percentEscape(*encoded);
}

std::string fitNSString(std::string_view text) {
    std::string out(text);
    std::erase(out, ' ');
    return out;
}

std::string findHost(std::string_view text) {
    if (text.find('/') == std::string_view::npos) return std::string(text);
    // The double slash is skipped first, or the search for the closing slash would stop at it.
    // "//host:80/a" gives "host:80", with the port kept.
    if (const auto scheme = text.find("//"); scheme != std::string_view::npos) text.remove_prefix(scheme + 2);
    return std::string(text.substr(0, text.find('/')));
}

plat::Dictionary takeGETURLParams(std::string_view text) {
    plat::Dictionary parameters;
    const auto question = text.find('?');
    if (question == std::string_view::npos) return parameters;
    std::string_view query = text.substr(question + 1);
    for (;;) {
        const auto amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        // Takes a piece with exactly one "=": from "?a=1&b&c=2=3" only `a` is kept. "a=" gives an
        // empty value.
        if (const auto equals = piece.find('=');
            equals != std::string_view::npos && piece.find('=', equals + 1) == std::string_view::npos) {
            parameters.set(std::string(piece.substr(0, equals)), plat::Value(piece.substr(equals + 1)));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return parameters;
}

plat::Value objectFromJSONString(std::string_view text) {
    // Empty text returns before the parser, so it is not logged as invalid JSON.
    if (text.empty()) return {};
    auto value = plat::json::parse(text);
    if (!value) {
        PLIMO_LOG_DEBUG("JSON", "objectFromJSONString: %zu bytes are not valid JSON", text.size());
        return {};
    }
    return std::move(*value);
}
