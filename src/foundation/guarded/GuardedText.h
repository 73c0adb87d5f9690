#pragma once

#include "platform/value/Range.h"
#include "platform/value/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text operations that answer safely whatever index or input they are given.
// Texts are UTF-8; indices, lengths and ranges count UTF-16 code units, as
// pages and stored data count them. A missing text is nothing.

/// The C text, or nothing when it is missing or not UTF-8.
std::optional<std::string> stringWithUTF8String(const char* text);
/// The C text in the named encoding (an iconv name) as UTF-8, or nothing
/// when it is missing or does not convert.
std::optional<std::string> stringWithCString(const char* text, const char* encoding);
std::optional<std::string> initWithString(std::optional<std::string_view> text);
inline std::optional<std::string> initWithCString(const char* text, const char* encoding) {
    return stringWithCString(text, encoding);
}

/// The text followed by the other; a missing other gives the text itself.
std::string stringByAppendingString(std::string_view text, std::optional<std::string_view> other);
/// From the index to the end; nothing when the index is above the length.
std::optional<std::string> substringFromIndex(std::string_view text, std::size_t index);
/// Up to the index; the whole text when the index is above the length.
std::string substringToIndex(std::string_view text, std::size_t index);
/// The range's text; a range past the end is cut at the end, and one that
/// starts at or past the end gives nothing.
std::optional<std::string> substringWithRange(std::string_view text, plat::Range range);
/// The UTF-16 code unit at the index; 0 at or past the end.
char16_t characterAtIndex(std::string_view text, std::size_t index);

/// Appends a present text.
void appendString(std::string& text, std::optional<std::string_view> other);
/// Replaces the text with a present one.
void setString(std::string& text, std::optional<std::string_view> other);
/// Inserts a present text at an index up to the length (inclusive).
void insertString(std::string& text, std::optional<std::string_view> other, std::size_t index);
/// Deletes a range that ends within the text.
void deleteCharactersInRange(std::string& text, plat::Range range);
/// Appends the printf-style formatted text; a missing format is ignored.
void appendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- ZQSafe forms: a missing text counts as "", and ranges are never cut ----

std::string stringWithStringZQSafe(std::optional<std::string_view> text);
std::string initWithStringZQSafe(std::optional<std::string_view> text);
std::string stringByAppendingStringZQSafe(std::string_view text, std::optional<std::string_view> other);
/// Nothing when the index is above the length.
std::optional<std::string> substringFromIndexZQSafe(std::string_view text, std::size_t index);
std::optional<std::string> substringToIndexZQSafe(std::string_view text, std::size_t index);
/// Nothing when the range does not end within the text.
std::optional<std::string> substringWithRangeZQSafe(std::string_view text, plat::Range range);

/// Search options; they combine with `|`.
enum SearchOptions : unsigned {
    kDefaultSearch = 0,
    /// Letters A to Z match their lower case (other letters match only themselves).
    kCaseInsensitiveSearch = 1,
    /// The last occurrence rather than the first.
    kBackwardsSearch = 4,
    /// Only at the start (the end, with kBackwardsSearch).
    kAnchoredSearch = 8,
};

/// The first occurrence of the search text; a missing or empty search text,
/// like no occurrence, gives {plat::kNotFound, 0}.
plat::Range rangeOfStringZQSafe(std::string_view text, std::optional<std::string_view> search,
                                unsigned options = kDefaultSearch);

// ---- Conveniences ----

/// The property list of the bundle resource named by the text with the type
/// "plist", or absent when there is none or it is damaged.
plat::Value fileNameToDictionary(std::string_view name);
