#pragma once

#include "platform/value/Value.h"

#include <optional>
#include <string>
#include <string_view>

// Percent-encoding, host extraction, query parsing and JSON reading of texts
// that hold URLs, query values and replies.

/// Percent-encoded UTF-8: every byte except the letters, digits and "-._~"
/// becomes "%" and two upper-case hex digits. So each of
/// "!*'();:@&=+$,/?%#[]", the blank and every character not allowed in a URL
/// is escaped.
std::string URLEncoding(std::string_view text);
inline std::string URLEncodedString(std::string_view text) { return URLEncoding(text); }
inline std::string utf8Encoding(std::string_view text) { return URLEncoding(text); }
inline std::string utf8EncodingWithoutSpace(std::string_view text) { return URLEncoding(text); }
/// The same escaping of the text's GB 18030 bytes; nothing when the text is
/// not valid UTF-8.
std::optional<std::string> gbEncoding(std::string_view text);

/// The text with every blank (U+0020) removed.
std::string fitNSString(std::string_view text);
/// For a text with "/": the part after the first "//" (when there is one), up
/// to the next "/", which for a URL is its host and port. A text without "/"
/// as it is.
std::string findHost(std::string_view text);
/// The query after the first "?", split at "&"; each piece with exactly one
/// "=" gives a key and its text value, a later key replacing an earlier one.
/// Other pieces are skipped and nothing is percent-decoded. A text without
/// "?" gives an empty dictionary.
plat::Dictionary takeGETURLParams(std::string_view text);
/// The JSON value of the text, or absent when it is not JSON.
plat::Value objectFromJSONString(std::string_view text);
