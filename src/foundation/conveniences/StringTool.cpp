/*
 * Tests for blank text and strips bracketed parts from file names. The blank test works on UTF-16
 * units, while the brackets are searched as UTF-8 byte sequences.
 */
#include "foundation/conveniences/StringTool.h"

#include "platform/text/Utf16.h"

#include <algorithm>

namespace {

// Unicode white space and line ends (all of them lie in the BMP).
bool isWhiteSpaceOrLineEnd(char16_t unit) {
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 || unit == 0xA0 || unit == 0x1680 ||
           (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x205F ||
           unit == 0x3000;
}

// Removes non-overlapping occurrences from left to right in one pass. `part` must not be empty, or
// the search would stay at the same position forever.
void removeEvery(std::string& text, std::string_view part) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(part, start)) != std::string::npos; start = at + part.size()) {
        out.append(text, start, at - start);
    }
    out.append(text, start);
    text = std::move(out);
}

}  // namespace

bool StringTool::isEmptyStr(const plat::Value& value) {
    if (!value.isString()) return true;
    const std::u16string units = plat::toUtf16(value.stringRef());
    // Text trimmed at both ends is empty exactly when all its units are white space; an empty text
    // passes as well.
    return std::all_of(units.begin(), units.end(), isWhiteSpaceOrLineEnd);
}

std::string StringTool::fileNameByDeleteBracketWithFileName(std::string_view text) {
    static constexpr std::string_view kOpen = "【";
    static constexpr std::string_view kClose = "】";
    std::string name(text);
    for (;;) {
        const auto open = name.find(kOpen);
        const auto close = name.find(kClose);
        if (open == std::string::npos || close == std::string::npos || close < open) return name;
        // "a【x】b【x】【y】" becomes "ab【y】" and then "ab". Each pass takes out at least one "】", so
        // the loop ends. Nested brackets leave a rest: "【a【b】c】" becomes "c】".
        removeEvery(name, name.substr(open, close + kClose.size() - open));
    }
}
