#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The text cut into composed character sequences (user-perceived
/// characters: a base with its combining marks, an emoji sequence), in
/// order; invalid UTF-8 is read with replacement characters.
std::vector<std::string> composedCharacterSequences(std::string_view text);
