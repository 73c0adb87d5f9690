#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

/// A regular expression compiled once and searched with ICU's matcher, whose
/// backtracking lives on the heap within a fixed limit, so a long line from
/// the network cannot overflow the stack. The compiled pattern is shared
/// read-only, so one object may serve every thread.
class IcuRegex {
public:
    /// An invalid pattern gives an object that matches nothing.
    explicit IcuRegex(std::string_view pattern, std::uint32_t flags = 0);

    bool valid() const { return pattern_ != nullptr; }
    /// A matcher over `text`, which must outlive it; nothing when the pattern
    /// is invalid.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& text) const;
    /// Whether the pattern matches anywhere in the text.
    bool found(const icu::UnicodeString& text) const;

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

/// UTF-8 text as ICU text; malformed sequences become U+FFFD.
icu::UnicodeString toIcu(std::string_view utf8);
/// The UTF-8 form of a piece of ICU text.
std::string toUtf8(const icu::UnicodeString& text);
