#pragma once

#include <string_view>
#include <vector>

/// The pieces of the text between the separators, empty ones included, as
/// many as there are separators plus one.
std::vector<std::string_view> splitText(std::string_view text, char separator);
