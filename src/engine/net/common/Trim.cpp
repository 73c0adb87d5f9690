/*
 * Cuts blanks off both ends; a text that is empty or all blanks gives an empty string.
 */
#include "engine/net/common/Trim.h"

std::string Trim(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}
