/*
 * Compiles a pattern once and hands out ICU matchers over it, beside the conversions between UTF-8
 * and ICU's own strings. A failed compile leaves the pattern empty, and the searches turn that,
 * like an ICU error, into null or false instead of throwing.
 */
#include "lyrics/parser/IcuRegex.h"

#include <string>

IcuRegex::IcuRegex(std::string_view pattern, std::uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const icu::UnicodeString source = toIcu(pattern);
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_SUCCESS(status)) pattern_ = std::move(compiled);
}

std::unique_ptr<icu::RegexMatcher> IcuRegex::matcher(const icu::UnicodeString& text) const {
    if (!pattern_) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> result(pattern_->matcher(text, status));
    if (U_FAILURE(status)) return nullptr;
    return result;
}

bool IcuRegex::found(const icu::UnicodeString& text) const {
    const auto search = matcher(text);
    if (!search) return false;
    UErrorCode status = U_ZERO_ERROR;
    // The status is read after the search, so one that ICU gives up with an error counts as no
    // match.
    return search->find(0, status) && U_SUCCESS(status);
}

icu::UnicodeString toIcu(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}
