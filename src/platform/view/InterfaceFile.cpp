/*
 * Parses interface text into a flat list in which depth alone tells who is whose parent. The outer
 * loop cuts lines, skips blanks and comments and numbers the rest of its messages; `item` checks
 * one line and builds its entry. The depth of the last entry limits that of the next, and the
 * first fault discards the whole list.
 */
#include "platform/view/InterfaceFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace plat {

namespace {

// Plain ASCII ranges do not depend on the locale and refuse every byte of a multi-byte UTF-8
// character.
bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::vector<std::string_view> spaceSeparatedFields(std::string_view line) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        // The last field has no space after it; `min` turns `npos` into the end of the line.
        const auto end = std::min(line.find(' ', start), line.size());
        found.push_back(line.substr(start, end - start));
        at = end;
    }
    return found;
}

std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be used up, so "12px" fails at the "p". `from_chars` also accepts "inf"
    // and "nan", which the finite check refuses.
    if (failure != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The item of one line that is neither blank nor a comment; `why` on a fault.
std::optional<InterfaceItem> item(std::string_view line, int deepestAllowed, std::string& why) {
    // The caller passes only lines with some visible character, so this is never `npos` and can
    // index the line.
    const auto indent = line.find_first_not_of(' ');
    if (line[indent] == '\t') {
        why = "tab in the indentation";
        return std::nullopt;
    }
    // Below an item at depth 1, four spaces (depth 2) pass, six are too deep and three are odd.
    if (indent % 2 != 0 || static_cast<int>(indent / 2) > deepestAllowed) {
        why = "indentation is not two spaces deeper than the view above at most";
        return std::nullopt;
    }
    const auto parts = spaceSeparatedFields(line);
    if (parts.size() != 5) {
        why = "expected: ClassName x y width height";
        return std::nullopt;
    }
    if (!std::all_of(parts[0].begin(), parts[0].end(), isNameCharacter)) {
        why = "class name has characters other than letters, digits and '_'";
        return std::nullopt;
    }
    double values[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto value = number(parts[i + 1]);
        if (!value) {
            why = "not a number: " + std::string(parts[i + 1]);
            return std::nullopt;
        }
        values[i] = *value;
    }
    if (values[2] < 0 || values[3] < 0) {
        why = "negative width or height";
        return std::nullopt;
    }
    return InterfaceItem{
        std::string(parts[0]), {values[0], values[1], values[2], values[3]}, static_cast<int>(indent / 2)};
}

}  // namespace

std::optional<std::vector<InterfaceItem>> parseInterfaceFile(std::string_view text, std::string* error) {
    std::vector<InterfaceItem> items;
    // Counts skipped lines too, so that a message gives the line's place in the file.
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // Steps over the newline; the cap matters for a last line without one, where `end + 1`
        // would pass the end of the text.
        text.remove_prefix(std::min(end + 1, text.size()));
        // Accepts files with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Tabs count as blank here, so a comment indented by tabs is skipped, while a view
        // indented so reaches `item` and is refused.
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;

        // The first item must be at depth 0.
        const int deepestAllowed = items.empty() ? 0 : items.back().depth + 1;
        std::string why;
        auto parsed = item(line, deepestAllowed, why);
        if (!parsed) {
            if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
            return std::nullopt;
        }
        items.push_back(std::move(*parsed));
    }
    return items;
}

}  // namespace plat
