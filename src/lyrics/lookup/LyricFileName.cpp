/*
 * Turns arbitrary text into a single file name component and checks finished names before they are
 * used.
 */
#include "lyrics/lookup/LyricFileName.h"

#include <cstdio>

namespace {

// The longest file name the Linux file systems take (NAME_MAX).
constexpr std::size_t kMaxFileNameBytes = 255;

}  // namespace

std::string lyricFileComponent(std::string_view text) {
    std::string name;
    name.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Escaping "%" too keeps results distinct: "a/b" becomes "a%2Fb", while a literal "a%2Fb"
        // becomes "a%252Fb".
        if (c == '%' || c == '/' || c == '\\' || c == '\0' || (i == 0 && c == '.')) {
            // Room for "%", two hex digits and the closing NUL.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            name += escaped;
        } else {
            name += c;
        }
    }
    return name;
}

bool isPlainLyricFileName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxFileNameBytes && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}
