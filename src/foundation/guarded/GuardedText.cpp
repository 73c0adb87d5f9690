/*
 * Reads and edits UTF-8 text by UTF-16 position without throwing on a bad index. Each function
 * that takes an index or range converts the whole text to UTF-16, checks the position against that
 * length, works on the units and converts back, so its cost grows with the whole text and not with
 * the part asked for. A position that does not fit gives nothing, a shortened result or an
 * unchanged text, depending on the function. The ZQSafe forms reuse the plain ones where the two
 * agree and have their own bodies where they are stricter.
 */
#include "foundation/guarded/GuardedText.h"

#include "platform/files/Bundle.h"
#include "platform/files/PropertyListFile.h"
#include "platform/text/TextEncoding.h"
#include "platform/text/Utf16.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

using plat::Range;

namespace {

// Shifts only A to Z, so 'C' becomes 'c' while 'É' stays as it is, whatever the locale.
char16_t foldCase(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

}  // namespace

std::optional<std::string> stringWithUTF8String(const char* text) {
    if (!text || !plat::isValidUtf8(text)) return std::nullopt;
    return std::string(text);
}

std::optional<std::string> stringWithCString(const char* text, const char* encoding) {
    if (!text || !encoding) return std::nullopt;
    return plat::convertEncoding(text, encoding, "UTF-8");
}

// Absent and empty stay apart: no text gives nothing, "" gives "". Unlike stringWithUTF8String,
// this does not check the encoding.
std::optional<std::string> initWithString(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::string stringByAppendingString(std::string_view text, std::optional<std::string_view> other) {
    std::string result(text);
    if (other) result += *other;
    return result;
}

std::optional<std::string> substringFromIndex(std::string_view text, std::size_t index) {
    const std::u16string units = plat::toUtf16(text);
    // An index equal to the length is allowed: "abc" from 3 gives "", from 4 gives nothing.
    // Without the check substr would throw for 4.
    if (index > units.size()) return std::nullopt;
    return plat::fromUtf16(std::u16string_view(units).substr(index));
}

std::string substringToIndex(std::string_view text, std::size_t index) { return plat::utf16Substring(text, 0, index); }

std::optional<std::string> substringWithRange(std::string_view text, Range range) {
    const std::u16string units = plat::toUtf16(text);
    // Only the start has to lie within the text, because substr cuts a length that runs too far:
    // "hello" with {3, 10} gives "lo".
    if (!plat::rangeFits(range, units.size()) && range.location >= units.size()) return std::nullopt;
    return plat::fromUtf16(std::u16string_view(units).substr(range.location, range.length));
}

char16_t characterAtIndex(std::string_view text, std::size_t index) {
    const std::u16string units = plat::toUtf16(text);
    // Characters outside the basic plane take two units, so the result can be half of a pair: for
    // U+1F600, index 0 gives 0xD83D. A 0 may also be a real NUL in the text.
    return index < units.size() ? units[index] : u'\0';
}

void appendString(std::string& text, std::optional<std::string_view> other) {
    if (other) text += *other;
}

void setString(std::string& text, std::optional<std::string_view> other) {
    if (other) text = *other;
}

void insertString(std::string& text, std::optional<std::string_view> other, std::size_t index) {
    if (!other) return;
    std::u16string units = plat::toUtf16(text);
    if (index > units.size()) return;
    units.insert(index, plat::toUtf16(*other));
    text = plat::fromUtf16(units);
}

void deleteCharactersInRange(std::string& text, Range range) {
    std::u16string units = plat::toUtf16(text);
    // A range that runs past the end is refused here, not cut: on "abcde", {3, 5} changes nothing
    // and {3, 2} leaves "abc".
    if (!plat::rangeFits(range, units.size())) return;
    units.erase(range.location, range.length);
    text = plat::fromUtf16(units);
}

void appendFormat(std::string& text, const char* format, ...) {
    if (!format) return;
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measuring;
    // vsnprintf uses up the argument list it is given, so the measuring pass works on a copy and
    // the original is left for the writing pass.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    // A negative length reports a formatting error and 0 an empty result; both leave the text as
    // it was.
    if (length > 0) {
        // The extra byte holds the terminating NUL, which is not appended: "%d" with 42 measures
        // 2, needs 3 bytes and appends 2.
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        text.append(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(arguments);
}

std::string stringWithStringZQSafe(std::optional<std::string_view> text) { return std::string(text.value_or("")); }

std::string initWithStringZQSafe(std::optional<std::string_view> text) { return stringWithStringZQSafe(text); }

std::string stringByAppendingStringZQSafe(std::string_view text, std::optional<std::string_view> other) {
    return stringByAppendingString(text, other);
}

std::optional<std::string> substringFromIndexZQSafe(std::string_view text, std::size_t index) {
    return substringFromIndex(text, index);
}

std::optional<std::string> substringToIndexZQSafe(std::string_view text, std::size_t index) {
    const std::u16string units = plat::toUtf16(text);
    // Stricter than substringToIndex: for "abc", index 5 gives nothing here and the whole text
    // there.
    if (index > units.size()) return std::nullopt;
    return plat::fromUtf16(std::u16string_view(units).substr(0, index));
}

std::optional<std::string> substringWithRangeZQSafe(std::string_view text, Range range) {
    const std::u16string units = plat::toUtf16(text);
    if (!plat::rangeFits(range, units.size())) return std::nullopt;
    return plat::fromUtf16(std::u16string_view(units).substr(range.location, range.length));
}

Range rangeOfStringZQSafe(std::string_view text, std::optional<std::string_view> search, unsigned options) {
    const Range notFound{plat::kNotFound, 0};
    if (!search || search->empty()) return notFound;
    const std::u16string haystack = plat::toUtf16(text);
    const std::u16string needle = plat::toUtf16(*search);
    // Must come before the subtraction below, which is unsigned and would wrap for a longer
    // needle.
    if (needle.size() > haystack.size()) return notFound;

    const bool caseless = options & kCaseInsensitiveSearch;
    // Reads needle.size() units from the position without a bounds check, so callers must pass a
    // position no greater than last.
    const auto matchesAt = [&](std::size_t at) {
        return std::equal(
            needle.begin(), needle.end(), haystack.begin() + static_cast<std::ptrdiff_t>(at),
            [caseless](char16_t a, char16_t b) { return caseless ? foldCase(a) == foldCase(b) : a == b; });
    };
    // The last position where the needle still fits: 5 - 2 = 3 for "lo" in "hello".
    const std::size_t last = haystack.size() - needle.size();
    const bool backwards = options & kBackwardsSearch;
    if (options & kAnchoredSearch) {
        const std::size_t at = backwards ? last : 0;
        return matchesAt(at) ? Range{at, needle.size()} : notFound;
    }
    for (std::size_t i = 0; i <= last; ++i) {
        // Counting i upwards and mirroring it lets the backward search stop at 0 without an
        // unsigned index going below it: with last 3 it tries 3, 2, 1, 0.
        const std::size_t at = backwards ? last - i : i;
        if (matchesAt(at)) return Range{at, needle.size()};
    }
    return notFound;
}

plat::Value fileNameToDictionary(std::string_view name) {
    const auto path = plat::pathForResource(name, "plist");
    if (!path) return {};
    return plat::plist::readFile(*path).value_or(plat::Value());
}
